// Takes its arguments as steps: "wait" waits until the local date changes, any other is logged.
// Run under a faked clock shortly before midnight, so that the day rotation of the log file can
// be seen.
#include <chrono>
#include <ctime>
#include <string>
#include <thread>

#include "logging/Logger.h"

namespace {

constexpr std::chrono::seconds kWaitLimit{20};

int localDay() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  localtime_r(&now, &parts);
  return parts.tm_mday;
}

bool waitForTheDayAfter(int day) {
  const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
  while (localDay() == day) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Logger logger(0);
  const int day = localDay();
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) != "wait") {
      logger.log(1, argv[i]);
    } else if (!waitForTheDayAfter(day)) {
      return 1;
    }
  }
  return 0;
}
