#pragma once

#include <stdexcept>
#include <string>

// Raised by SerialPort::read when the read time-out runs out before the buffer is full.
// Callers catch it as std::runtime_error.
class timeout_exception : public std::runtime_error {
 public:
  explicit timeout_exception(const std::string& message) : std::runtime_error(message) {}
};
