#pragma once

#include <cstdint>

#include "logging/IContract.h"

namespace Ormide8 {

// The logging interface the device driver and the workers write through.
// Levels: 0 debug, 1 info, 2 warning, 3 error.
struct ILogger : public IContract {
  // The threshold, fixed when the logger is made.
  virtual int level() = 0;
  // Writes one record with the source position when the level passes the threshold.
  virtual void log(int level, const char* file, std::uint32_t line, const char* function,
                   const char* message) = 0;
  // The long form with an empty file, line 0 and an empty function.
  virtual void log(int level, const char* message) = 0;
};

}  // namespace Ormide8
