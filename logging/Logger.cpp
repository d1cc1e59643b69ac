#include "logging/Logger.h"

#include <boost/config.hpp>
#include <boost/log/core.hpp>
#include <boost/log/expressions.hpp>
#include <boost/log/keywords/auto_flush.hpp>
#include <boost/log/keywords/auto_newline_mode.hpp>
#include <boost/log/keywords/file_name.hpp>
#include <boost/log/keywords/format.hpp>
#include <boost/log/keywords/open_mode.hpp>
#include <boost/log/keywords/rotation_size.hpp>
#include <boost/log/keywords/severity.hpp>
#include <boost/log/sinks/auto_newline_mode.hpp>
#include <boost/log/sinks/text_file_backend.hpp>
#include <boost/log/sources/record_ostream.hpp>
#include <boost/log/sources/severity_logger.hpp>
#include <boost/log/trivial.hpp>
#include <boost/log/utility/setup/common_attributes.hpp>
#include <boost/log/utility/setup/console.hpp>
#include <boost/log/utility/setup/file.hpp>
#include <boost/log/utility/setup/formatter_parser.hpp>
#include <cstdint>
#include <ios>
#include <iostream>
#include <sstream>
#include <string>
#include <utility>

#include "logging/LogFileKeeper.h"

namespace {

namespace logging = boost::log;
namespace keywords = boost::log::keywords;
namespace sinks = boost::log::sinks;
using Severity = boost::log::trivial::severity_level;

constexpr const char* kFileNamePattern = "radar.[%Y-%m-%d].[%H-%M-%S].[%N].log";
constexpr const char* kLineFormat = "[%TimeStamp%] [%ThreadID%] [%Severity%]: %Message%";
constexpr std::uintmax_t kRotationSize = 10485760;

Severity severityOf(int level) {
  switch (level) {
    case 0:
      return logging::trivial::debug;
    case 1:
      return logging::trivial::info;
    case 2:
      return logging::trivial::warning;
    case 3:
      return logging::trivial::error;
    default:
      return logging::trivial::fatal;
  }
}

// Out of line, so that a dropped call does not pay for setting up the stream and the logger of
// a written one.
BOOST_NOINLINE void writeRecord(int level, const char* file, std::uint32_t line,
                                const char* function, const char* message) {
  std::ostringstream text;
  text << " [" << file << "] : [" << line << "] : [" << function << "] " << message;

  logging::sources::severity_logger<Severity> source;
  logging::record record = source.open_record(keywords::severity = severityOf(level));
  if (!record) return;
  logging::record_ostream stream(record);
  stream << text.str();
  stream.flush();
  source.push_record(std::move(record));
}

}  // namespace

Logger::Logger(int threshold) : threshold(threshold) {
  // The format parser writes no severity_level by itself, and each sink parses its format when
  // it is made, so the formatter must be known first.
  logging::register_simple_formatter_factory<Severity, char>("Severity");

  // Every record is flushed: these programs end only by being killed, which would lose whatever
  // a stream buffer still held. Append mode continues a file of the same name (two processes
  // started in one second in one folder) instead of truncating it. Every record gets a line end
  // of its own, also one that already ends in "\n".
  const auto fileSink = logging::add_file_log(
      keywords::file_name = kFileNamePattern, keywords::rotation_size = kRotationSize,
      keywords::format = kLineFormat, keywords::open_mode = std::ios_base::out | std::ios_base::app,
      keywords::auto_flush = true, keywords::auto_newline_mode = sinks::always_insert);
  // Adds the rotation at midnight, and keeps the file's failures from the callers.
  LogFileKeeper::attach(*fileSink, kFileNamePattern);
  logging::add_console_log(std::clog, keywords::format = kLineFormat, keywords::auto_flush = true,
                           keywords::auto_newline_mode = sinks::always_insert);

  logging::core::get()->set_filter(logging::trivial::severity >= logging::trivial::trace);
  logging::add_common_attributes();
}

Ormide8::IContract* Logger::queryContract(const char* name) const {
  return const_cast<Logger*>(this)->queryContract(name);
}

Ormide8::IContract* Logger::queryContract(const char* name) {
  return Ormide8::isContractName(name) ? this : nullptr;
}

int Logger::level() { return threshold; }

void Logger::log(int level, const char* file, std::uint32_t line, const char* function,
                 const char* message) {
  // Unsigned, so that a negative level always passes and a negative threshold drops 0 to 3.
  if (static_cast<std::uint32_t>(level) < static_cast<std::uint32_t>(this->level())) return;
  writeRecord(level, file, line, function, message);
}

void Logger::log(int level, const char* message) { log(level, "", 0, "", message); }
