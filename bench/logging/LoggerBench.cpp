// Prints what a Logger call costs: a call below the threshold, against a bare integer test and
// against the logging library's own filter rejecting a record; and a written record to the log
// file and the console (sent to /dev/null), against the bare library with the same sinks and
// against a bare file sink alone, all flushed per record.
//
// The library's core is global, so the runs follow each other in this process, each with the
// sinks of its own in a fresh temporary directory; written rates are the best of a few rounds.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <boost/log/core.hpp>
#include <boost/log/expressions.hpp>
#include <boost/log/keywords/auto_flush.hpp>
#include <boost/log/keywords/auto_newline_mode.hpp>
#include <boost/log/keywords/file_name.hpp>
#include <boost/log/keywords/format.hpp>
#include <boost/log/keywords/open_mode.hpp>
#include <boost/log/keywords/rotation_size.hpp>
#include <boost/log/keywords/time_based_rotation.hpp>
#include <boost/log/sinks/auto_newline_mode.hpp>
#include <boost/log/sinks/text_file_backend.hpp>
#include <boost/log/sources/record_ostream.hpp>
#include <boost/log/sources/severity_logger.hpp>
#include <boost/log/trivial.hpp>
#include <boost/log/utility/setup/common_attributes.hpp>
#include <boost/log/utility/setup/console.hpp>
#include <boost/log/utility/setup/file.hpp>
#include <boost/log/utility/setup/formatter_parser.hpp>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <ios>
#include <iostream>
#include <stdexcept>
#include <string>

#include "logging/Logger.h"

namespace {

namespace logging = boost::log;
namespace keywords = boost::log::keywords;
namespace sinks = boost::log::sinks;
using Severity = boost::log::trivial::severity_level;

constexpr long kDroppedCalls = 200'000'000;
constexpr long kRejectedRecords = 5'000'000;
constexpr long kWrittenRecords = 50'000;
constexpr int kRounds = 5;
constexpr const char* kFrameDump = "SENT: 64 41 06 02 00 00 00 00 00 3C 91";
constexpr const char* kLineFormat = "[%TimeStamp%] [%ThreadID%] [%Severity%]: %Message%";

// Hides a value from the optimiser, so that a loop over it is not folded away.
template <typename T>
inline void opaque(T& value) {
  asm volatile("" : "+r"(value) : : "memory");
}

double secondsOf(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A temporary working directory for one run, removed with everything in it afterwards.
class RunDirectory {
 public:
  explicit RunDirectory(const std::filesystem::path& base) {
    std::string pattern = (base / "run-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path = pattern;
    std::filesystem::current_path(path);
  }
  ~RunDirectory() {
    logging::core::get()->remove_all_sinks();
    std::filesystem::current_path(path.parent_path());
    std::filesystem::remove_all(path);
  }

 private:
  std::filesystem::path path;
};

void addBareFileSink() {
  logging::add_file_log(
      keywords::file_name = "bare.[%Y-%m-%d].[%H-%M-%S].[%N].log",
      keywords::rotation_size = 10485760,
      keywords::time_based_rotation = sinks::file::rotation_at_time_point(0, 0, 0),
      keywords::format = kLineFormat, keywords::open_mode = std::ios_base::out | std::ios_base::app,
      keywords::auto_flush = true, keywords::auto_newline_mode = sinks::always_insert);
}

void addBareConsoleSink() {
  logging::add_console_log(std::clog, keywords::format = kLineFormat, keywords::auto_flush = true,
                           keywords::auto_newline_mode = sinks::always_insert);
}

void setUpBareCore() {
  logging::register_simple_formatter_factory<Severity, char>("Severity");
  logging::core::get()->set_filter(logging::trivial::severity >= logging::trivial::trace);
  logging::add_common_attributes();
}

// Records per second through a Logger's short form, as the device driver writes a frame dump.
double loggerRate(const std::filesystem::path& base) {
  RunDirectory run(base);
  Logger logger(0);
  Ormide8::ILogger* log = &logger;
  opaque(log);
  return kWrittenRecords / secondsOf([log] {
           for (long i = 0; i < kWrittenRecords; ++i) log->log(0, kFrameDump);
         });
}

// Records per second through one long-lived logger of the library, with the message composed
// beforehand, into the sinks that add() sets up.
double bareRate(const std::filesystem::path& base, const std::function<void()>& add) {
  RunDirectory run(base);
  setUpBareCore();
  add();
  const std::string text = std::string(" [] : [0] : [] ") + kFrameDump;
  logging::sources::severity_logger<Severity> source;
  return kWrittenRecords / secondsOf([&source, &text] {
           for (long i = 0; i < kWrittenRecords; ++i)
             BOOST_LOG_SEV(source, logging::trivial::debug) << text;
         });
}

double droppedCallNs(const std::filesystem::path& base) {
  RunDirectory run(base);
  Logger logger(4);
  Ormide8::ILogger* log = &logger;
  opaque(log);
  const double seconds = secondsOf([log]() mutable {
    for (long i = 0; i < kDroppedCalls; ++i) {
      log->log(0, kFrameDump);
      opaque(log);
    }
  });
  return seconds * 1e9 / kDroppedCalls;
}

double bareIntegerTestNs() {
  int threshold = 4;
  long written = 0;
  const double seconds = secondsOf([&threshold, &written] {
    for (long i = 0; i < kDroppedCalls; ++i) {
      int level = 0;
      opaque(level);
      opaque(threshold);
      if (static_cast<std::uint32_t>(level) >= static_cast<std::uint32_t>(threshold)) ++written;
    }
  });
  opaque(written);
  return seconds * 1e9 / kDroppedCalls;
}

double libraryRejectionNs(const std::filesystem::path& base) {
  RunDirectory run(base);
  setUpBareCore();
  addBareFileSink();
  logging::core::get()->set_filter(logging::trivial::severity >= logging::trivial::warning);
  logging::sources::severity_logger<Severity> source;
  const double seconds = secondsOf([&source] {
    for (long i = 0; i < kRejectedRecords; ++i) {
      BOOST_LOG_SEV(source, logging::trivial::debug) << kFrameDump;
    }
  });
  return seconds * 1e9 / kRejectedRecords;
}

}  // namespace

int main() {
  // The console sink writes to std::clog, that is the standard error: send it to /dev/null.
  const int realError = ::dup(STDERR_FILENO);
  const int devNull = ::open("/dev/null", O_WRONLY);
  if (realError < 0 || devNull < 0 || ::dup2(devNull, STDERR_FILENO) < 0) {
    std::perror("cannot send the standard error to /dev/null");
    return 1;
  }
  ::close(devNull);

  std::string pattern = (std::filesystem::temp_directory_path() / "logger-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::filesystem::path base = pattern;
  const std::filesystem::path start = std::filesystem::current_path();

  const double dropped = droppedCallNs(base);
  const double integerTest = bareIntegerTestNs();
  const double rejection = libraryRejectionNs(base);

  double logger = 0;
  double bareBoth = 0;
  double bareFile = 0;
  for (int round = 0; round < kRounds; ++round) {
    logger = std::max(logger, loggerRate(base));
    bareBoth = std::max(bareBoth, bareRate(base, [] {
                          addBareFileSink();
                          addBareConsoleSink();
                        }));
    bareFile = std::max(bareFile, bareRate(base, addBareFileSink));
  }

  std::filesystem::current_path(start);
  std::filesystem::remove_all(base);
  ::dup2(realError, STDERR_FILENO);
  ::close(realError);

  std::printf("call below the threshold, Logger              %8.2f ns/call (goal: under 5)\n",
              dropped);
  std::printf("  bare integer test                           %8.2f ns\n", integerTest);
  std::printf("  the library's filter rejecting a record     %8.2f ns\n", rejection);
  std::printf("written record, file and console, Logger      %8.0f records/s\n", logger);
  std::printf(
      "  bare library, the same two sinks            %8.0f records/s (Logger: %.2f of it, "
      "goal: at least 0.8)\n",
      bareBoth, logger / bareBoth);
  std::printf(
      "  bare library, the file sink alone           %8.0f records/s (Logger: %.2f of it)\n",
      bareFile, logger / bareFile);
  return 0;
}
