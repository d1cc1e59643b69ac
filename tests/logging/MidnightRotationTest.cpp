#include <gtest/gtest.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "LoggerSandbox.h"

namespace {

using Messages = std::vector<std::string>;

// The day rotation cannot be waited for, so the probe runs with libfaketime's clock started two
// seconds before a midnight, in UTC.
class LoggerDayRotation : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string(RADAR_FAKETIME_LIBRARY).empty()) GTEST_SKIP() << "libfaketime is not installed";
  }

  ::testing::AssertionResult runProbe(std::vector<const char*> steps) {
    steps.insert(steps.begin(), RADAR_MIDNIGHT_PROBE);
    steps.push_back(nullptr);
    return sandbox.run([&steps](std::ostream&) {
      // A sanitizer run time wants to be loaded first; here it comes second.
      const char* environment[] = {"LD_PRELOAD=" RADAR_FAKETIME_LIBRARY,
                                   "FAKETIME=@2024-03-09 23:59:58", "TZ=UTC",
                                   "ASAN_OPTIONS=verify_asan_link_order=0", nullptr};
      ::execve(steps[0], const_cast<char**>(steps.data()), const_cast<char**>(environment));
      throw std::runtime_error("cannot start " RADAR_MIDNIGHT_PROBE);
    });
  }

  // The messages of one file, each line checked to carry that file's day.
  Messages messagesOfDay(const std::string& file, const std::string& day) {
    const std::string text = sandbox.read(file);
    for (const std::string& line : splitLines(text)) EXPECT_EQ(line.substr(1, 10), day) << line;
    return messagesOf(text);
  }

  LoggerSandbox sandbox;
};

TEST_F(LoggerDayRotation, TheFirstRecordAfterMidnightBeginsANewFile) {
  ASSERT_TRUE(runProbe({"before", "wait", "after 1", "after 2"}));

  const std::vector<std::string> files = sandbox.logFiles();
  ASSERT_EQ(files.size(), 2u);
  EXPECT_TRUE(
      std::regex_match(files[0], std::regex(R"(radar\.\[2024-03-09\]\.\[23-59-5\d\]\.\[0\]\.log)")))
      << files[0];
  EXPECT_TRUE(std::regex_match(files[1],
                               std::regex(R"(radar\.\[2024-03-10\]\.\[00-00-\d\d\]\.\[1\]\.log)")))
      << files[1];
  EXPECT_EQ(messagesOfDay(files[0], "2024-03-09"), Messages{" [] : [0] : [] before"});
  EXPECT_EQ(messagesOfDay(files[1], "2024-03-10"),
            (Messages{" [] : [0] : [] after 1", " [] : [0] : [] after 2"}));
}

TEST_F(LoggerDayRotation, AMidnightBeforeTheFirstRecordBeginsNoSecondFile) {
  ASSERT_TRUE(runProbe({"wait", "after 1", "after 2"}));

  const std::vector<std::string> files = sandbox.logFiles();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(messagesOfDay(files[0], "2024-03-10"),
            (Messages{" [] : [0] : [] after 1", " [] : [0] : [] after 2"}));
}

}  // namespace
