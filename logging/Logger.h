#pragma once

#include <cstdint>

#include "logging/ILogger.h"

// The one ILogger of the programs. Its constructor sets up the logging library for the whole
// process: a rotating log file in the working directory and the console (std::clog), both in
// the line format "[%TimeStamp%] [%ThreadID%] [%Severity%]: %Message%". A log file that
// cannot be written is no failure of a call: the record still reaches the console.
class Logger : public Ormide8::ILogger {
 public:
  explicit Logger(int threshold);

  Ormide8::IContract* queryContract(const char* name) const override;
  Ormide8::IContract* queryContract(const char* name) override;
  int level() override;
  void log(int level, const char* file, std::uint32_t line, const char* function,
           const char* message) override;
  void log(int level, const char* message) override;

 private:
  int threshold;
};
