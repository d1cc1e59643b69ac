// Logs two records, waits until the local date changes, and logs two more. Run under a faked
// clock shortly before midnight, so that the day rotation of the log file can be seen.
#include <chrono>
#include <ctime>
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

}  // namespace

int main() {
  Logger logger(0);
  const int day = localDay();
  // Two records: the file sink starts the clock of its day rotation only at the second record.
  logger.log(1, "before midnight 1");
  logger.log(1, "before midnight 2");
  const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
  while (localDay() == day) {
    if (std::chrono::steady_clock::now() > deadline) return 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  logger.log(1, "after midnight 1");
  logger.log(1, "after midnight 2");
  return 0;
}
