#pragma once

#include <boost/asio/deadline_timer.hpp>
#include <boost/asio/io_service.hpp>
#include <boost/asio/serial_port.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/system/error_code.hpp>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "serial/timeout_exception.h"

// A serial line with a blocking write and a blocking read that gives up after a time-out.
//
// The port owns a private event loop that runs only inside read(), on the calling thread.
// A read starts an asynchronous read of the whole buffer, arms a deadline timer, and runs the
// loop one handler at a time until the first completion has decided readResult. The loser is
// then cancelled and the loop drained, so that no completion of this read can reach the next
// one and the caller may free the buffer as soon as read() leaves.
class SerialPort {
 public:
  SerialPort(const std::string& device, unsigned int baudRate,
             boost::asio::serial_port_base::parity parity,
             boost::asio::serial_port_base::character_size characterSize,
             boost::asio::serial_port_base::flow_control flowControl,
             boost::asio::serial_port_base::stop_bits stopBits);
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  // Opens the device (closing it first when open) and applies the five settings in order.
  void open(const std::string& device, unsigned int baudRate,
            boost::asio::serial_port_base::parity parity,
            boost::asio::serial_port_base::character_size characterSize,
            boost::asio::serial_port_base::flow_control flowControl,
            boost::asio::serial_port_base::stop_bits stopBits);
  bool isOpen() const;
  // Zero means no time-out. Takes effect from the next read.
  void setTimeout(const boost::posix_time::time_duration& timeout);
  // Writes every byte; blocks until done; no time-out applies.
  void write(const std::vector<unsigned char>& data);
  // Fills the whole buffer or raises timeout_exception / boost::system::system_error.
  void read(std::vector<unsigned char>& data);
  // Drops the bytes that have arrived but not been read yet.
  void discardInput();
  // Closes an open port; does nothing on a closed one.
  void close();

 private:
  enum class ReadResult : std::uint32_t { InProgress = 0, Completed = 1, Failed = 2, TimedOut = 3 };

  void onReadComplete(const boost::system::error_code& error, std::size_t bytesTransferred);
  void onTimerExpired(const boost::system::error_code& error);

  boost::asio::io_service ioService;
  boost::asio::serial_port port;
  boost::asio::deadline_timer timer;
  boost::posix_time::time_duration readTimeout;
  ReadResult readResult;
  // The error of a failed read, kept for the exception that reports it.
  boost::system::error_code readError;
};
