/*
 * Runs a Logger in a forked child for each scenario and judges it afterwards by what the child
 * left in its directory: the log files, the console text and the report. Changes the child makes
 * to variables never reach the parent, so whatever a test needs from inside the scenario goes
 * through the report stream. The tests cover the line format, the threshold, the order of records,
 * the global trivial logger, and the naming, rotation and continuing of files.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <boost/log/trivial.hpp>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <ios>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include "LoggerSandbox.h"
#include "logging/Logger.h"

namespace {

// 10 * 1024 * 1024 bytes, the size a log file may reach before the next one is begun.
constexpr std::uintmax_t kRotationSize = 10485760;

// The line of the whole text, which must hold exactly one.
LogLine onlyLine(const std::string& text) {
  const std::vector<std::string> lines = splitLines(text);
  if (lines.size() != 1) {
    ADD_FAILURE() << "expected one line, got " << lines.size() << ":\n" << text;
    // An empty LogLine keeps the caller going without reading a line that is not there; the
    // failure is already recorded.
    return {};
  }
  const std::optional<LogLine> parsed = parseLine(lines[0]);
  if (!parsed) {
    ADD_FAILURE() << "not in the line format: " << lines[0];
    return {};
  }
  return *parsed;
}

// --- The line format ---------------------------------------------------------------------

struct LineCase {
  const char* label;
  // Chooses the overload to call. When false, file, line and function are not passed on.
  bool longForm;
  int level;
  const char* file;
  std::uint32_t line;
  const char* function;
  const char* message;
  const char* severity;
  const char* text;  // the Message field
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.label; }

class LoggerLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(LoggerLineTest, BothSinksWriteOneLineInTheFormat) {
  const LineCase& c = GetParam();
  LoggerSandbox sandbox;
  // Taken before the fork and again after the child has ended, so the record's time must lie
  // between the two.
  const std::string before = localTimeNow();
  ASSERT_TRUE(sandbox.run([&c](std::ostream&) {
    Logger logger(0);
    Ormide8::ILogger& log = logger;
    if (c.longForm) {
      log.log(c.level, c.file, c.line, c.function, c.message);
    } else {
      log.log(c.level, c.message);
    }
  }));
  const std::string after = localTimeNow();

  const std::vector<std::string> files = sandbox.logFiles();
  ASSERT_EQ(files.size(), 1u);
  const std::string fileText = sandbox.read(files[0]);
  // The two sinks must agree byte for byte, time stamp and thread included, so it is enough to
  // parse one of them below.
  EXPECT_EQ(sandbox.console(), fileText);

  const LogLine line = onlyLine(fileText);
  EXPECT_EQ(line.severity, c.severity);
  EXPECT_EQ(line.message, c.text);
  // The first 19 characters are the date and time down to the second. With the microseconds left
  // on, a stamp such as "12:00:05.250000" would compare greater than an end time of "12:00:05" and
  // fail the upper check.
  EXPECT_GE(line.timeStamp.substr(0, 19), before);
  EXPECT_LE(line.timeStamp.substr(0, 19), after);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, LoggerLineTest,
    ::testing::Values(LineCase{"ShortFormTimeout", false, 3, "", 0, "", "Timeout expired", "error",
                               " [] : [0] : [] Timeout expired"},
                      LineCase{"ShortFormFrameDump", false, 0, "", 0, "",
                               "SENT: 64 41 06 02 00 00 00 00 00", "debug",
                               " [] : [0] : [] SENT: 64 41 06 02 00 00 00 00 00"},
                      LineCase{"LongForm", true, 1, "Radar.cpp", 117, "receiveFrame", "RECV: 64 41",
                               "info", " [Radar.cpp] : [117] : [receiveFrame] RECV: 64 41"},
                      LineCase{"LongFormLargestLine", true, 2, "a.cpp", 4294967295u, "f", "m",
                               "warning", " [a.cpp] : [4294967295] : [f] m"},
                      LineCase{"EmptyMessage", false, 1, "", 0, "", "", "info", " [] : [0] : [] "}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return info.param.label; });

// --- The threshold -----------------------------------------------------------------------

struct ThresholdCase {
  int threshold;
  int level;
  bool written;
  const char* severity;  // when written
};

void PrintTo(const ThresholdCase& c, std::ostream* os) {
  *os << "threshold " << c.threshold << ", level " << c.level;
}

// GoogleTest does not allow a minus sign in a test name, so -1 becomes "Minus1"; threshold -1 with
// level -2 gives "ThresholdMinus1LevelMinus2".
std::string signedName(int value) {
  return value < 0 ? "Minus" + std::to_string(-value) : std::to_string(value);
}

class LoggerThresholdTest : public ::testing::TestWithParam<ThresholdCase> {};

// A record of the global trivial logger follows the call, so that a dropped call is told apart
// from sinks that write nothing.
TEST_P(LoggerThresholdTest, WritesWhatPassesAtItsSeverity) {
  const ThresholdCase& c = GetParam();
  LoggerSandbox sandbox;
  ASSERT_TRUE(sandbox.run([&c](std::ostream& report) {
    Logger logger(c.threshold);
    report << logger.level();
    logger.log(c.level, "probe");
    // This record is expected at every threshold in the table. It also brings about the log file
    // when the probe is dropped, since no file is made before the first record.
    BOOST_LOG_TRIVIAL(info) << "marker";
  }));
  EXPECT_EQ(sandbox.report(), std::to_string(c.threshold));

  const std::vector<std::string> files = sandbox.logFiles();
  ASSERT_EQ(files.size(), 1u);
  const std::string fileText = sandbox.read(files[0]);
  EXPECT_EQ(sandbox.console(), fileText);

  // Two lines when the probe passes, otherwise the marker alone. Comparing the whole list also
  // catches a probe written twice or after the marker.
  std::vector<std::string> expected;
  if (c.written) expected.push_back(std::string("[") + c.severity + "]:  [] : [0] : [] probe");
  expected.push_back("[info]: marker");
  std::vector<std::string> actual;
  for (const std::string& text : splitLines(fileText)) {
    const std::optional<LogLine> line = parseLine(text);
    ASSERT_TRUE(line) << text;
    actual.push_back("[" + line->severity + "]: " + line->message);
  }
  EXPECT_EQ(actual, expected);
}

// Level -1 is written as fatal at every threshold listed. Levels 0 to 4 pass a threshold of 0 or
// more when they are not below it, so 3 lets 3 and 4 through and 7 lets none of them through.
// Threshold -1 is no lower bound: 0 to 4 are dropped there although they are greater, and so is
// -2.
INSTANTIATE_TEST_SUITE_P(
    Levels, LoggerThresholdTest,
    ::testing::Values(ThresholdCase{0, -1, true, "fatal"}, ThresholdCase{0, 0, true, "debug"},
                      ThresholdCase{0, 1, true, "info"}, ThresholdCase{0, 2, true, "warning"},
                      ThresholdCase{0, 3, true, "error"}, ThresholdCase{0, 4, true, "fatal"},

                      ThresholdCase{3, -1, true, "fatal"}, ThresholdCase{3, 0, false, ""},
                      ThresholdCase{3, 1, false, ""}, ThresholdCase{3, 2, false, ""},
                      ThresholdCase{3, 3, true, "error"}, ThresholdCase{3, 4, true, "fatal"},

                      ThresholdCase{4, -1, true, "fatal"}, ThresholdCase{4, 0, false, ""},
                      ThresholdCase{4, 1, false, ""}, ThresholdCase{4, 2, false, ""},
                      ThresholdCase{4, 3, false, ""}, ThresholdCase{4, 4, true, "fatal"},

                      ThresholdCase{7, -1, true, "fatal"}, ThresholdCase{7, 0, false, ""},
                      ThresholdCase{7, 1, false, ""}, ThresholdCase{7, 2, false, ""},
                      ThresholdCase{7, 3, false, ""}, ThresholdCase{7, 4, false, ""},

                      ThresholdCase{-1, -1, true, "fatal"}, ThresholdCase{-1, 0, false, ""},
                      ThresholdCase{-1, 1, false, ""}, ThresholdCase{-1, 2, false, ""},
                      ThresholdCase{-1, 3, false, ""}, ThresholdCase{-1, 4, false, ""},
                      ThresholdCase{-1, -2, false, ""}),
    [](const ::testing::TestParamInfo<ThresholdCase>& info) {
      return "Threshold" + signedName(info.param.threshold) + "Level" +
             signedName(info.param.level);
    });

TEST(LoggerThreshold, IsTakenThroughTheVirtualLevel) {
  // The base is built with threshold 0 while the override answers 3. Were the stored value used
  // for filtering, the level 2 record would be written too and the expected list would not match.
  struct ErrorsOnly : Logger {
    ErrorsOnly() : Logger(0) {}
    int level() override { return 3; }
  };
  LoggerSandbox sandbox;
  ASSERT_TRUE(sandbox.run([](std::ostream&) {
    ErrorsOnly logger;
    logger.log(2, "dropped");
    logger.log(3, "written");
  }));
  EXPECT_EQ(messagesOf(sandbox.console()), std::vector<std::string>{" [] : [0] : [] written"});
}

// --- The two forms and the contract ------------------------------------------------------

TEST(LoggerForms, ShortFormWritesWhatTheLongFormWritesWithNoPosition) {
  LoggerSandbox sandbox;
  ASSERT_TRUE(sandbox.run([](std::ostream&) {
    Logger logger(0);
    Ormide8::ILogger& log = logger;
    log.log(2, "same");
    log.log(2, "", 0, "", "same");
  }));
  const std::vector<std::string> files = sandbox.logFiles();
  ASSERT_EQ(files.size(), 1u);
  const std::vector<std::string> lines = splitLines(sandbox.read(files[0]));
  ASSERT_EQ(lines.size(), 2u);
  const std::optional<LogLine> shortForm = parseLine(lines[0]);
  const std::optional<LogLine> longForm = parseLine(lines[1]);
  // Both lines must have parsed before the optionals are dereferenced below. The time stamps are
  // left out of the comparison, as the two calls are made at different moments.
  ASSERT_TRUE(shortForm && longForm);
  EXPECT_EQ(shortForm->severity, longForm->severity);
  EXPECT_EQ(shortForm->threadId, longForm->threadId);
  EXPECT_EQ(shortForm->message, longForm->message);
}

TEST(LoggerForms, QueryContractFindsTheContractInBothForms) {
  LoggerSandbox sandbox;
  ASSERT_TRUE(sandbox.run([](std::ostream& report) {
    Logger logger(0);
    Ormide8::IContract* contract = &logger;
    const Ormide8::IContract* constContract = &logger;
    const std::string names[] = {typeid(Ormide8::IContract).name(), typeid(Ormide8::ILogger).name(),
                                 typeid(Logger).name()};
    for (const std::string& name : names) {
      // Three digits for each name: found through the non-const form, found through the const
      // form, and null from the non-const form. A match gives "110" and a miss "001".
      report << (contract->queryContract(name.c_str()) == contract)
             << (constContract->queryContract(name.c_str()) == contract)
             << (contract->queryContract(name.c_str()) == nullptr) << ' ';
    }
    report << (contract->queryContract(nullptr) == nullptr)
           << (constContract->queryContract(nullptr) == nullptr);
  }));
  // Found for the contract's own name only; null for every other name and for a null pointer.
  EXPECT_EQ(sandbox.report(), "110 001 001 11");
}

// --- Order and whole lines ---------------------------------------------------------------

TEST(LoggerOrder, CallsKeepTheirOrderInBothSinks) {
  constexpr int kCalls = 300;
  LoggerSandbox sandbox;
  ASSERT_TRUE(sandbox.run([](std::ostream&) {
    Logger logger(0);
    for (int i = 0; i < kCalls; ++i) {
      // The level runs through 0 to 3 again and again, so the order must hold across severities
      // and not just within one.
      logger.log(i % 4, ("call " + std::to_string(i)).c_str());
    }
  }));
  std::vector<std::string> expected;
  for (int i = 0; i < kCalls; ++i) expected.push_back(" [] : [0] : [] call " + std::to_string(i));

  const std::vector<std::string> files = sandbox.logFiles();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(messagesOf(sandbox.read(files[0])), expected);
  EXPECT_EQ(messagesOf(sandbox.console()), expected);
}

TEST(LoggerOrder, CallsFromSeveralThreadsWriteWholeLines) {
  constexpr int kThreads = 4;
  constexpr int kCallsPerThread = 1000;
  LoggerSandbox sandbox;
  ASSERT_TRUE(sandbox.run([](std::ostream&) {
    Logger logger(0);
    // Long messages make it likelier that a line torn by another thread's output shows up. The
    // 4000 lines still come to little more than 1 MB, so no rotation splits them over two files.
    const std::string padding(200, 'p');
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      // The thread number is captured by value because the loop goes on changing t while the
      // threads run.
      threads.emplace_back([&logger, &padding, t] {
        for (int i = 0; i < kCallsPerThread; ++i) {
          const std::string message = std::to_string(t) + " " + std::to_string(i) + " " + padding;
          logger.log(1, message.c_str());
        }
      });
    }
    // The threads use the Logger and the padding by reference, so they must be finished before
    // either goes out of scope.
    for (std::thread& thread : threads) thread.join();
  }));

  const std::vector<std::string> files = sandbox.logFiles();
  ASSERT_EQ(files.size(), 1u);
  for (const std::string& text : {sandbox.read(files[0]), sandbox.console()}) {
    const std::regex message(R"( \[\] : \[0\] : \[\] (\d+) (\d+) p{200})");
    // The number expected next from each thread, starting at 0 when the thread is first met. Lines
    // of different threads may mix freely, but each thread's own must come as 0, 1, 2 and so on;
    // together with the line count this shows that none is lost or doubled.
    std::map<int, int> nextOfThread;
    std::set<std::string> threadIds;
    const std::vector<std::string> lines = splitLines(text);
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kCallsPerThread));
    for (const std::string& lineText : lines) {
      const std::optional<LogLine> line = parseLine(lineText);
      std::smatch match;
      ASSERT_TRUE(line && std::regex_match(line->message, match, message)) << lineText;
      const int thread = std::stoi(match[1]);
      EXPECT_EQ(std::stoi(match[2]), nextOfThread[thread]++) << "out of order: " << lineText;
      threadIds.insert(line->threadId);
    }
    EXPECT_EQ(threadIds.size(), static_cast<std::size_t>(kThreads));
  }
}

// --- The global trivial logger -----------------------------------------------------------

class LoggerStatusRecordTest : public ::testing::TestWithParam<int> {};

TEST_P(LoggerStatusRecordTest, ReachesBothSinksAsInfoFollowedByAnEmptyLine) {
  const int threshold = GetParam();
  LoggerSandbox sandbox;
  ASSERT_TRUE(sandbox.run([threshold](std::ostream&) {
    Logger logger(threshold);
    // The message carries a line end of its own and the sink adds another, so the text is
    // "status:32data:7", a line end and an empty line. splitLines keeps that empty line, which
    // makes two.
    BOOST_LOG_TRIVIAL(info) << "status:" << 32 << "data:" << 7 << "\n";
  }));
  const std::vector<std::string> files = sandbox.logFiles();
  ASSERT_EQ(files.size(), 1u);
  for (const std::string& text : {sandbox.read(files[0]), sandbox.console()}) {
    const std::vector<std::string> lines = splitLines(text);
    ASSERT_EQ(lines.size(), 2u) << text;
    const std::optional<LogLine> line = parseLine(lines[0]);
    ASSERT_TRUE(line) << lines[0];
    EXPECT_EQ(line->severity, "info");
    EXPECT_EQ(line->message, "status:32data:7");
    EXPECT_EQ(lines[1], "");
  }
}

// At 3, 4 and -1 a Logger call at level 1 would be dropped, so these cases show that the threshold
// does not hold back the global logger's records.
INSTANTIATE_TEST_SUITE_P(Thresholds, LoggerStatusRecordTest, ::testing::Values(0, 3, 4, -1),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return "Threshold" + signedName(info.param);
                         });

// --- Log files ---------------------------------------------------------------------------

TEST(LoggerFiles, FirstFileIsNumberedZeroAndNamedWhenTheFirstRecordComes) {
  LoggerSandbox sandbox;
  ASSERT_TRUE(sandbox.run([&sandbox](std::ostream& report) {
    Logger logger(0);
    // Counted while the scenario runs. The report and console files already lie in the same
    // directory, but logFiles() passes over them by name.
    report << sandbox.logFiles().size() << '\n';
    // The name must carry the time of the first record, not that of the set-up.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    report << localTimeNow() << '\n';
    logger.log(1, "first");
    report << localTimeNow() << '\n';
  }));
  const std::vector<std::string> report = splitLines(sandbox.report());
  ASSERT_EQ(report.size(), 3u);
  EXPECT_EQ(report[0], "0") << "a file was made before the first record";

  const std::vector<std::string> files = sandbox.logFiles();
  ASSERT_EQ(files.size(), 1u);
  const auto [time, counter] = timeAndCounterOf(files[0]);
  EXPECT_EQ(counter, "0");
  // File names tell time in whole seconds, and the pause is longer than one. With a set-up at
  // 12:00:00.95 the record comes no earlier than 12:00:02.05, so a name bearing the set-up's
  // second fails here.
  EXPECT_GE(time, report[1]);
  EXPECT_LE(time, report[2]);
}

TEST(LoggerFiles, WritingPastTheRotationSizeBeginsFileOne) {
  // About 10.5 MiB of records.
  constexpr int kRecords = 11000;
  LoggerSandbox sandbox;
  ASSERT_TRUE(sandbox.run([](std::ostream&) {
    Logger logger(0);
    // The padding alone adds up to 11,000,000 bytes, more than one file may hold and, even with
    // the rest of each line, well under two files' worth.
    const std::string padding(1000, 'r');
    for (int i = 0; i < kRecords; ++i) {
      logger.log(1, (std::to_string(i) + " " + padding).c_str());
    }
  }));
  const std::vector<std::string> files = sandbox.logFiles();
  // The names sort by date, time and then counter, so files[0] is the earlier file even when both
  // were begun within the same second.
  ASSERT_EQ(files.size(), 2u);
  const auto [firstTime, firstCounter] = timeAndCounterOf(files[0]);
  const auto [secondTime, secondCounter] = timeAndCounterOf(files[1]);
  EXPECT_EQ(firstCounter, "0");
  EXPECT_EQ(secondCounter, "1");
  EXPECT_LE(firstTime, secondTime);

  const std::string first = sandbox.read(files[0]);
  const std::string second = sandbox.read(files[1]);
  // The first file is full: it holds no more than the rotation size, and the line that went to
  // the second file would have taken it past.
  EXPECT_LE(first.size(), kRotationSize);
  EXPECT_GT(first.size() + second.find('\n') + 1, kRotationSize);

  std::vector<std::string> expected;
  const std::string padding(1000, 'r');
  for (int i = 0; i < kRecords; ++i) {
    expected.push_back(" [] : [0] : [] " + std::to_string(i) + " " + padding);
  }
  // Read one after the other, the two files must give every record once and in order, so none was
  // lost, repeated or cut at the change of file. The console does not rotate and holds them all by
  // itself.
  EXPECT_EQ(messagesOf(first + second), expected);
  EXPECT_EQ(messagesOf(sandbox.console()), expected);
}

TEST(LoggerFiles, AnExistingFileOfTheSameNameIsContinued) {
  // The first file's name is known only to the second, so files are laid for every second that
  // the first record can fall in.
  constexpr int kSeconds = 5;
  // This line is deliberately not in the log's line format, so it has to be cut off before the
  // rest goes to messagesOf().
  const std::string old = "[old] a line of an earlier process\n";
  LoggerSandbox sandbox;
  ASSERT_TRUE(sandbox.run([&old](std::ostream&) {
    const std::time_t now = std::time(nullptr);
    for (int s = 0; s < kSeconds; ++s) {
      const std::time_t then = now + s;
      std::tm parts{};
      ::localtime_r(&then, &parts);
      char name[64];
      // Must follow the Logger's naming scheme exactly, counter 0 included; with any other name
      // the Logger would begin a file of its own and the count of files below would be off.
      std::strftime(name, sizeof name, "radar.[%Y-%m-%d].[%H-%M-%S].[0].log", &parts);
      // The temporary stream is closed at the end of this statement, so the old line is on file
      // before the Logger starts.
      std::ofstream(name, std::ios::binary) << old;
    }
    Logger logger(0);
    logger.log(1, "new");
  }));
  const std::vector<std::string> files = sandbox.logFiles();
  ASSERT_EQ(files.size(), static_cast<std::size_t>(kSeconds));
  int continued = 0;
  for (const std::string& name : files) {
    const std::string text = sandbox.read(name);
    // The old line must still stand at the front of each file: the Logger has to append, not
    // truncate.
    ASSERT_EQ(text.substr(0, old.size()), old) << name;
    if (text.size() == old.size()) continue;
    ++continued;
    EXPECT_EQ(messagesOf(text.substr(old.size())), std::vector<std::string>{" [] : [0] : [] new"});
  }
  // One record was logged, so one of the five files has grown and the other four are as they were
  // laid.
  EXPECT_EQ(continued, 1);
}

// The programs end only by being killed, so a record must be on its way out when the call
// returns.
TEST(LoggerFiles, ALineIsWrittenOutWhenTheCallReturns) {
  LoggerSandbox sandbox;
  ASSERT_TRUE(sandbox.runUntilKilled([&sandbox](std::ostream& report) {
    // Gives std::clog a buffer of its own, as it may have on other systems, instead of the
    // unbuffered standard error of the C library.
    std::ios_base::sync_with_stdio(false);
    Logger logger(0);
    logger.log(1, "first");
    const std::vector<std::string> files = sandbox.logFiles();
    // SIGKILL lets no destructor run, so the report must be flushed here or it would be lost with
    // the child. The three numbers are the log files, the lines in the first file and the lines on
    // the console, all read while the Logger is still alive.
    report << files.size() << ' ' << splitLines(sandbox.read(files.at(0))).size() << ' '
           << splitLines(sandbox.console()).size() << std::flush;
    // Nothing in the child follows this call but the kill, so the parent finds the record only if
    // both sinks had handed it to the system by the time the call returned.
    logger.log(3, "last");
    ::kill(::getpid(), SIGKILL);
  }));
  EXPECT_EQ(sandbox.report(), "1 1 1");
  const std::vector<std::string> files = sandbox.logFiles();
  ASSERT_EQ(files.size(), 1u);
  const std::vector<std::string> expected{" [] : [0] : [] first", " [] : [0] : [] last"};
  EXPECT_EQ(messagesOf(sandbox.read(files[0])), expected);
  EXPECT_EQ(messagesOf(sandbox.console()), expected);
}

}  // namespace
