#include "device/Radar.h"

#include <boost/crc.hpp>
#include <ios>
#include <stdexcept>
#include <utility>

#include "device/MessageBuilder.h"

namespace Quastel {

namespace {

// CRC-16/MODBUS: polynomial 0x8005, initial value 0xFFFF, no final XOR, input and output reflected.
using ModbusCrc = boost::crc_optimal<16, 0x8005, 0xFFFF, 0, true, true>;

// One frame check. The values are taken as int, so that a byte is written as a number; base is
// std::dec or std::hex.
void requireEqual(const char* label, std::ios_base& (*base)(std::ios_base&), int received,
                  int expected) {
  if (received == expected) return;
  MessageBuilder text;
  text << label << base << received << " Expected:" << base << expected;
  throw std::runtime_error(text.str());
}

}  // namespace

Radar::Radar(Ormide8::ILogger* logger, std::uint8_t address, const std::string& device,
             unsigned int baudRate)
    : logger(logger),
      serial(
          device, baudRate,
          boost::asio::serial_port_base::parity(boost::asio::serial_port_base::parity::none),
          boost::asio::serial_port_base::character_size(8),
          boost::asio::serial_port_base::flow_control(
              boost::asio::serial_port_base::flow_control::none),
          boost::asio::serial_port_base::stop_bits(boost::asio::serial_port_base::stop_bits::one)),
      address(address) {
  if (!serial.isOpen()) {
    throw std::runtime_error((MessageBuilder() << "Failed to open serial " << device
                                               << " on baudrate " << std::dec << baudRate)
                                 .str());
  }
  serial.setTimeout(boost::posix_time::milliseconds(kReadTimeoutMs));
}

Radar::~Radar() {
  try {
    serial.close();
  } catch (...) {
    // The port counts as closed all the same; a destructor lets nothing out.
  }
}

std::uint16_t Radar::crc16(const unsigned char* data, std::size_t count) {
  ModbusCrc crc;
  crc.process_bytes(data, count);
  return crc.checksum();
}

void Radar::sendFrame(std::uint8_t function, const std::vector<unsigned char>& data) {
  std::vector<unsigned char> frame;
  frame.reserve(data.size() + kFrameOverhead);
  frame.push_back(address);
  frame.push_back(function);
  frame.push_back(static_cast<unsigned char>(data.size() % 256));
  frame.insert(frame.end(), data.begin(), data.end());
  // CRC low byte first.
  const std::uint16_t crc = crc16(frame.data(), frame.size());
  frame.push_back(static_cast<unsigned char>(crc & 0xFF));
  frame.push_back(static_cast<unsigned char>(crc >> 8));

  serial.write(frame);
  logFrame("SENT: ", frame);
}

bool Radar::receiveFrame(std::uint8_t& function, std::vector<unsigned char>& data) {
  std::vector<unsigned char> frame(data.size() + kFrameOverhead);
  serial.read(frame);
  // Dumped before the checks, so that a frame that fails one is in the log too.
  logFrame("RECV: ", frame);

  const int count = static_cast<int>((frame.size() - kFrameOverhead) % 256);
  const std::size_t crcOffset = frame.size() - 2;
  const int receivedCrc = frame[crcOffset] + 256 * frame[crcOffset + 1];
  requireEqual("Length Error. Received:", std::dec, count, frame[2]);
  requireEqual("CRC Error. Received:", std::hex, receivedCrc, crc16(frame.data(), crcOffset));
  requireEqual("Slave Error. Received:", std::dec, frame[0], address);

  function = frame[1];
  data.assign(frame.begin() + kHeaderSize, frame.begin() + kHeaderSize + count);
  return true;
}

void Radar::receiveReply(std::uint8_t function, std::uint8_t subfunction,
                         std::vector<unsigned char>& data) {
  std::uint8_t receivedFunction = 0;
  receiveFrame(receivedFunction, data);
  requireEqual("Function Error. Received:", std::hex, receivedFunction, function);
  requireEqual("Subfunction Error. Received:", std::hex, data[0], subfunction);
}

void Radar::logFrame(std::string prefix, const std::vector<unsigned char>& frame) {
  // Written digit by digit rather than through a stream: no locale can put a separator between
  // a byte's two digits, and a stream spends some twenty microseconds on a 256-byte frame, on
  // every exchange whatever the logger's threshold.
  static constexpr char kHexDigits[] = "0123456789ABCDEF";
  std::string dump = std::move(prefix);
  std::size_t at = dump.size();
  dump.resize(at + 3 * frame.size());
  for (unsigned char byte : frame) {
    dump[at++] = ' ';
    dump[at++] = kHexDigits[byte >> 4];
    dump[at++] = kHexDigits[byte & 0x0F];
  }
  logger->log(0, dump.c_str());
}

}  // namespace Quastel
