#include "device/Radar.h"

#include <array>
#include <stdexcept>
#include <utility>

#include "device/MessageBuilder.h"

namespace Quastel {

namespace {

// CRC-16/MODBUS: polynomial 0x8005 bit-reversed (0xA001 in the right-shifting register),
// initial value 0xFFFF, no final XOR. It is computed four bytes at a time: table 0 holds the
// register change for one byte, table k the change for one byte followed by k zero bytes, so the
// four look-ups of a step are independent of each other. (A byte-at-a-time table, such as
// Boost.CRC's, runs at under three times the bit-by-bit loop on our machines.)
constexpr std::uint16_t kCrcPolynomial = 0xA001;
constexpr std::uint16_t kCrcInitial = 0xFFFF;
constexpr std::size_t kCrcSlices = 4;
using CrcTables = std::array<std::array<std::uint16_t, 256>, kCrcSlices>;

constexpr CrcTables makeCrcTables() {
  CrcTables tables{};
  for (unsigned int byte = 0; byte < 256; ++byte) {
    auto crc = static_cast<std::uint16_t>(byte);
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ kCrcPolynomial)
                      : static_cast<std::uint16_t>(crc >> 1);
    }
    tables[0][byte] = crc;
  }
  for (std::size_t k = 1; k < kCrcSlices; ++k) {
    for (unsigned int byte = 0; byte < 256; ++byte) {
      const std::uint16_t previous = tables[k - 1][byte];
      tables[k][byte] = static_cast<std::uint16_t>((previous >> 8) ^ tables[0][previous & 0xFF]);
    }
  }
  return tables;
}

constexpr CrcTables kCrcTables = makeCrcTables();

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
  std::uint16_t crc = kCrcInitial;
  for (; count >= kCrcSlices; count -= kCrcSlices, data += kCrcSlices) {
    crc = static_cast<std::uint16_t>(kCrcTables[3][(crc ^ data[0]) & 0xFF] ^
                                     kCrcTables[2][((crc >> 8) ^ data[1]) & 0xFF] ^
                                     kCrcTables[1][data[2]] ^ kCrcTables[0][data[3]]);
  }
  for (; count > 0; --count, ++data) {
    crc = static_cast<std::uint16_t>((crc >> 8) ^ kCrcTables[0][(crc ^ *data) & 0xFF]);
  }
  return crc;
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
  if (frame[2] != count) {
    throw std::runtime_error((MessageBuilder()
                              << "Length Error. Received:" << std::dec << count
                              << " Expected:" << std::dec << static_cast<int>(frame[2]))
                                 .str());
  }

  const std::size_t crcOffset = frame.size() - 2;
  const int computed = crc16(frame.data(), crcOffset);
  const int received = frame[crcOffset] + 256 * frame[crcOffset + 1];
  if (received != computed) {
    throw std::runtime_error((MessageBuilder() << "CRC Error. Received:" << std::hex << received
                                               << " Expected:" << std::hex << computed)
                                 .str());
  }

  if (frame[0] != address) {
    throw std::runtime_error((MessageBuilder()
                              << "Slave Error. Received:" << std::dec << static_cast<int>(frame[0])
                              << " Expected:" << std::dec << static_cast<int>(address))
                                 .str());
  }

  function = frame[1];
  data.assign(frame.begin() + kHeaderSize, frame.begin() + kHeaderSize + count);
  return true;
}

void Radar::receiveReply(std::uint8_t function, std::uint8_t subfunction,
                         std::vector<unsigned char>& data) {
  std::uint8_t receivedFunction = 0;
  receiveFrame(receivedFunction, data);
  if (receivedFunction != function) {
    throw std::runtime_error((MessageBuilder() << "Function Error. Received:" << std::hex
                                               << static_cast<int>(receivedFunction) << " Expected:"
                                               << std::hex << static_cast<int>(function))
                                 .str());
  }
  if (data[0] != subfunction) {
    throw std::runtime_error(
        (MessageBuilder() << "Subfunction Error. Received:" << std::hex << static_cast<int>(data[0])
                          << " Expected:" << std::hex << static_cast<int>(subfunction))
            .str());
  }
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
