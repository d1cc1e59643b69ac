#include <gtest/gtest.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "LoggerSandbox.h"

namespace {

// The day rotation cannot be waited for, so the probe runs with libfaketime's clock started two
// seconds before a midnight, in UTC.
TEST(LoggerDayRotation, TheFirstRecordAfterMidnightBeginsANewFile) {
  const std::string faketime = RADAR_FAKETIME_LIBRARY;
  if (faketime.empty()) GTEST_SKIP() << "libfaketime is not installed";
  LoggerSandbox sandbox;
  ASSERT_TRUE(sandbox.run([&faketime](std::ostream&) {
    const std::string preload = "LD_PRELOAD=" + faketime;
    // A sanitizer run time wants to be loaded first; here it comes second.
    char* const environment[] = {
        const_cast<char*>(preload.c_str()), const_cast<char*>("FAKETIME=@2024-03-09 23:59:58"),
        const_cast<char*>("TZ=UTC"), const_cast<char*>("ASAN_OPTIONS=verify_asan_link_order=0"),
        nullptr};
    char* const arguments[] = {const_cast<char*>(RADAR_MIDNIGHT_PROBE), nullptr};
    ::execve(RADAR_MIDNIGHT_PROBE, arguments, environment);
    throw std::runtime_error("cannot start " RADAR_MIDNIGHT_PROBE);
  }));

  const std::vector<std::string> files = sandbox.logFiles();
  ASSERT_EQ(files.size(), 2u);
  EXPECT_TRUE(
      std::regex_match(files[0], std::regex(R"(radar\.\[2024-03-09\]\.\[23-59-5\d\]\.\[0\]\.log)")))
      << files[0];
  EXPECT_TRUE(std::regex_match(files[1],
                               std::regex(R"(radar\.\[2024-03-10\]\.\[00-00-\d\d\]\.\[1\]\.log)")))
      << files[1];

  // The messages of one file, each line checked to carry that file's day.
  const auto messagesOf = [&sandbox](const std::string& file, const std::string& day) {
    std::vector<std::string> messages;
    for (const std::string& line : splitLines(sandbox.read(file))) {
      const std::optional<LogLine> parsed = parseLine(line);
      EXPECT_TRUE(parsed) << line;
      if (!parsed) continue;
      EXPECT_EQ(parsed->timeStamp.substr(0, 10), day) << line;
      messages.push_back(parsed->message);
    }
    return messages;
  };
  EXPECT_EQ(messagesOf(files[0], "2024-03-09"),
            (std::vector<std::string>{" [] : [0] : [] before midnight 1",
                                      " [] : [0] : [] before midnight 2"}));
  EXPECT_EQ(messagesOf(files[1], "2024-03-10"),
            (std::vector<std::string>{" [] : [0] : [] after midnight 1",
                                      " [] : [0] : [] after midnight 2"}));
}

}  // namespace
