#include "device/Radar.h"

#include <boost/crc.hpp>
#include <iomanip>
#include <sstream>
#include <stdexcept>

#include "device/MessageBuilder.h"

namespace Quastel {

namespace {
// CRC-16/MODBUS: polynomial 0x8005 reflected, initial value 0xFFFF, no final XOR.
using Crc16Modbus = boost::crc_optimal<16, 0x8005, 0xFFFF, 0, true, true>;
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
  Crc16Modbus crc;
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
  std::stringstream dump;
  dump << prefix << std::uppercase << std::setfill('0') << std::hex;
  for (unsigned char byte : frame) dump << ' ' << std::setw(2) << static_cast<int>(byte);
  logger->log(0, dump.str().c_str());
}

}  // namespace Quastel
