#include "serial/SerialPort.h"

#include <boost/asio/completion_condition.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/bind/bind.hpp>
#include <boost/system/system_error.hpp>
#include <cerrno>

#if defined(BOOST_ASIO_WINDOWS)
#include <windows.h>
#else
#include <termios.h>
#endif

namespace {
// What a read without a time-out still races: a timer far enough ahead never to fire.
const boost::posix_time::time_duration kNoTimeout = boost::posix_time::hours(100000);
}  // namespace

SerialPort::SerialPort(const std::string& device, unsigned int baudRate,
                       boost::asio::serial_port_base::parity parity,
                       boost::asio::serial_port_base::character_size characterSize,
                       boost::asio::serial_port_base::flow_control flowControl,
                       boost::asio::serial_port_base::stop_bits stopBits)
    : ioService(),
      port(ioService),
      timer(ioService),
      readTimeout(boost::posix_time::seconds(0)),
      readResult(ReadResult::InProgress) {
  open(device, baudRate, parity, characterSize, flowControl, stopBits);
}

void SerialPort::open(const std::string& device, unsigned int baudRate,
                      boost::asio::serial_port_base::parity parity,
                      boost::asio::serial_port_base::character_size characterSize,
                      boost::asio::serial_port_base::flow_control flowControl,
                      boost::asio::serial_port_base::stop_bits stopBits) {
  if (port.is_open()) port.close();
  port.open(device);
  port.set_option(boost::asio::serial_port_base::baud_rate(baudRate));
  port.set_option(parity);
  port.set_option(characterSize);
  port.set_option(flowControl);
  port.set_option(stopBits);
}

bool SerialPort::isOpen() const { return port.is_open(); }

void SerialPort::setTimeout(const boost::posix_time::time_duration& timeout) {
  readTimeout = timeout;
}

void SerialPort::write(const std::vector<unsigned char>& data) {
  boost::asio::write(port, boost::asio::buffer(data));
}

void SerialPort::read(std::vector<unsigned char>& data) {
  using boost::placeholders::_1;
  using boost::placeholders::_2;

  // Set first: async_read consults the condition below as it starts.
  readResult = ReadResult::InProgress;
  readError = boost::system::error_code();

  // Transfer all, but only while the outcome is open. A step that completed just as the timer
  // won is beyond cancel(), and asking for more after it would wait with no timer left.
  const auto untilDecided = [this](const boost::system::error_code& error, std::size_t count) {
    return readResult == ReadResult::InProgress ? boost::asio::transfer_all()(error, count) : 0;
  };
  boost::asio::async_read(port, boost::asio::buffer(data), untilDecided,
                          boost::bind(&SerialPort::onReadComplete, this, _1, _2));
  timer.expires_from_now(readTimeout.is_zero() ? kNoTimeout : readTimeout);
  timer.async_wait(boost::bind(&SerialPort::onTimerExpired, this, _1));

  while (readResult == ReadResult::InProgress) ioService.run_one();

  // Cancel the loser, then collect its completion: nothing of this read may reach the next.
  switch (readResult) {
    case ReadResult::Completed:
      timer.cancel();
      break;
    case ReadResult::Failed:
      timer.cancel();
      port.cancel();
      break;
    case ReadResult::TimedOut:
      port.cancel();
      break;
    case ReadResult::InProgress:
      break;
  }
  ioService.run();
  ioService.reset();

  if (readResult == ReadResult::Failed) {
    throw boost::system::system_error(readError, "Error while reading");
  }
  if (readResult == ReadResult::TimedOut) throw timeout_exception("Timeout expired");
}

void SerialPort::discardInput() {
#if defined(BOOST_ASIO_WINDOWS)
  if (!::PurgeComm(port.native_handle(), PURGE_RXCLEAR)) {
    throw boost::system::system_error(
        boost::system::error_code(::GetLastError(), boost::system::system_category()),
        "discardInput");
  }
#else
  if (::tcflush(port.native_handle(), TCIFLUSH) != 0) {
    throw boost::system::system_error(
        boost::system::error_code(errno, boost::system::system_category()), "discardInput");
  }
#endif
}

void SerialPort::close() {
  if (port.is_open()) port.close();
}

// Both handlers decide the outcome only while it is open: a completion collected by the drain
// after the other side has won changes nothing.
void SerialPort::onReadComplete(const boost::system::error_code& error, std::size_t) {
  if (readResult != ReadResult::InProgress) return;
  if (!error) {
    readResult = ReadResult::Completed;
  } else if (error != boost::asio::error::operation_aborted) {
    readResult = ReadResult::Failed;
    readError = error;
  }
}

void SerialPort::onTimerExpired(const boost::system::error_code& error) {
  if (!error && readResult == ReadResult::InProgress) readResult = ReadResult::TimedOut;
}
