#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "logging/ILogger.h"
#include "serial/SerialPort.h"

namespace Quastel {

// Driver of the radar's framed request/reply protocol, for both sides of the line.
//
// Frame: address, function, data length, data, CRC-16/MODBUS (low byte first). The reader
// knows the data length in advance; a received frame is dumped, then checked in a fixed order:
// length byte, CRC, unit address (and for replies: function, then subfunction).
class Radar {
 public:
  Radar(Ormide8::ILogger* logger, std::uint8_t address, const std::string& device,
        unsigned int baudRate);
  virtual ~Radar();

  // CRC-16/MODBUS over count bytes; 0xFFFF for none.
  static std::uint16_t crc16(const unsigned char* data, std::size_t count);

  // Frame layer.
  void sendFrame(std::uint8_t function, const std::vector<unsigned char>& data);
  bool receiveFrame(std::uint8_t& function, std::vector<unsigned char>& data);
  void receiveReply(std::uint8_t function, std::uint8_t subfunction,
                    std::vector<unsigned char>& data);

  // Polling side: one complete exchange each.
  void requestInit();
  void requestSetAddress(std::uint8_t newAddress);
  std::uint8_t requestStatus();
  std::uint8_t requestData();

  // Device side: reads one request and answers it; value fills the data reply.
  void serveRequest(std::uint8_t value);

  // The unit address this driver sends under and accepts.
  std::uint8_t getAddress() const { return address; }

  // Hands "prefix XX XX ..." to the logger at level 0.
  void logFrame(std::string prefix, const std::vector<unsigned char>& frame);

 private:
  // Function codes and the subfunctions in data byte 0.
  static constexpr std::uint8_t kServiceFunction = 0x41;
  static constexpr std::uint8_t kDataFunction = 0x44;
  static constexpr std::uint8_t kInitSubfunction = 0x00;
  static constexpr std::uint8_t kStatusSubfunction = 0x02;
  static constexpr std::uint8_t kSetAddressSubfunction = 0x0A;
  static constexpr std::uint8_t kDataSubfunction = 0x07;

  // Address, function and length before the data; the CRC after it.
  static constexpr std::size_t kHeaderSize = 3;
  static constexpr std::size_t kFrameOverhead = 5;
  static constexpr std::size_t kRequestDataSize = 6;
  static constexpr std::size_t kDataReplyDataSize = 251;
  static constexpr long kReadTimeoutMs = 3000;

  // Polling side: drops whatever waits in the input, then sends the request.
  void sendRequest(std::uint8_t function, const std::vector<unsigned char>& data);

  Ormide8::ILogger* logger;
  SerialPort serial;
  std::uint8_t address;
};

}  // namespace Quastel
