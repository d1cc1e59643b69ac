// The Logger while its file cannot be made or written, and afterwards.

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <boost/log/trivial.hpp>
#include <filesystem>
#include <iostream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "LoggerSandbox.h"
#include "logging/Logger.h"

namespace {

using Lines = std::vector<std::string>;

// File modes count for root only without its capabilities; another user has none to lose.
void dropCapabilities() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct none[_LINUX_CAPABILITY_U32S_3] = {};
  if (::syscall(SYS_capset, &header, none) != 0) throw std::runtime_error("capset failed");
}

void setFolderWritable(bool writable) {
  using std::filesystem::perms;
  std::filesystem::permissions(".",
                               writable ? perms::owner_all : perms::owner_read | perms::owner_exec);
}

// As on a full disk, files can be made but none can grow.
void setDiskFull(bool full) {
  ::signal(SIGXFSZ, SIG_IGN);
  rlimit limit{};
  ::getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = full ? 0 : limit.rlim_max;
  if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) throw std::runtime_error("setrlimit failed");
}

// A console or a log file in short: of a record its last word, of the notice about an outage
// "notice: " and its cause.
Lines outline(const std::string& text) {
  static const std::regex notice(R"(The log file cannot be written \(/.*/radar\..*\.log: (.*)\); )"
                                 R"(going on with the console only\.)");
  Lines lines;
  for (const std::string& line : splitLines(text)) {
    std::smatch match;
    lines.push_back(std::regex_match(line, match, notice) ? "notice: " + match[1].str()
                                                          : line.substr(line.rfind(' ') + 1));
  }
  return lines;
}

TEST(LogFileOutage, AnUnwritableFolderIsToldOncePerOutageAndTheFileLogResumes) {
  LoggerSandbox sandbox;
  ASSERT_TRUE(sandbox.run([](std::ostream&) {
    dropCapabilities();
    setFolderWritable(false);
    Logger logger(0);
    logger.log(1, "a");
    BOOST_LOG_TRIVIAL(info) << "b";
    logger.log(3, "c");
    setFolderWritable(true);
    logger.log(1, "d");
    logger.log(1, "e");

    // The second outage strikes at a rotation, which this record's size brings on.
    setFolderWritable(false);
    logger.log(1, (std::string(10485760, '-') + " f").c_str());
    logger.log(1, "g");
    setFolderWritable(true);
    logger.log(1, "h");
  }));

  const std::string notice = "notice: Permission denied";
  EXPECT_EQ(outline(sandbox.console()),
            (Lines{notice, "a", "b", "c", "d", "e", notice, "f", "g", "h"}));
  const Lines files = sandbox.logFiles();
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(outline(sandbox.read(files[0])), (Lines{"d", "e"}));
  EXPECT_EQ(outline(sandbox.read(files[1])), Lines{"h"});
  // A gap in the numbers would look like missing files.
  EXPECT_EQ(timeAndCounterOf(files[0]).second, "0");
  EXPECT_EQ(timeAndCounterOf(files[1]).second, "1");
}

TEST(LogFileOutage, AFullDiskIsToldOnceAndLeavesNoFloodOfFiles) {
  constexpr int kRecordsWhileFull = 20;
  LoggerSandbox sandbox;
  ASSERT_TRUE(sandbox.run([](std::ostream& report) {
    // The sandbox's console is a file, which would be full too.
    std::ostringstream console;
    std::clog.rdbuf(console.rdbuf());
    std::cerr.rdbuf(console.rdbuf());
    Logger logger(0);
    logger.log(1, "before");
    setDiskFull(true);
    for (int i = 0; i < kRecordsWhileFull; ++i) logger.log(1, "full");
    setDiskFull(false);
    logger.log(1, "after");
    report << console.str();
  }));

  // The failed write comes to light with the record after it.
  Lines console{"before", "full", "notice: File too large"};
  console.insert(console.end(), kRecordsWhileFull - 1, "full");
  console.push_back("after");
  EXPECT_EQ(outline(sandbox.report()), console);

  const Lines files = sandbox.logFiles();
  ASSERT_LE(files.size(), 3u);
  ASSERT_GE(files.size(), 2u);
  EXPECT_EQ(outline(sandbox.read(files.front())), Lines{"before"});
  const Lines resumed = outline(sandbox.read(files.back()));
  ASSERT_FALSE(resumed.empty());
  EXPECT_EQ(resumed.back(), "after");
  EXPECT_EQ(timeAndCounterOf(files.back()).second, std::to_string(files.size() - 1));
}

}  // namespace
