#include <algorithm>
#include <cstdint>
#include <vector>

#include "device/Radar.h"

namespace Quastel {

namespace {
// The data mean covers reply data bytes 6 to 105.
constexpr std::size_t kMeanFirstByte = 6;
constexpr std::size_t kMeanByteCount = 100;
}  // namespace

// A late reply or a stray byte would otherwise stay in the input and shift every later reply
// by its length; dropping what waits before each request costs one failed exchange at most.
void Radar::sendRequest(std::uint8_t function, const std::vector<unsigned char>& data) {
  serial.discardInput();
  sendFrame(function, data);
}

void Radar::requestInit() {
  std::vector<unsigned char> data{kInitSubfunction, 0x00, 0x00, 0x00, 0x00, 0x00};
  sendRequest(kServiceFunction, data);
  receiveReply(kServiceFunction, kInitSubfunction, data);
}

void Radar::requestSetAddress(std::uint8_t newAddress) {
  std::vector<unsigned char> data{
      kSetAddressSubfunction, newAddress, 0x00, newAddress, 0x00, newAddress};
  sendRequest(kServiceFunction, data);
  receiveReply(kServiceFunction, kSetAddressSubfunction, data);
}

std::uint8_t Radar::requestStatus() {
  std::vector<unsigned char> data{kStatusSubfunction, 0x00, 0x00, 0x00, 0x00, 0x00};
  sendRequest(kServiceFunction, data);
  receiveReply(kServiceFunction, kStatusSubfunction, data);
  return data[1];
}

std::uint8_t Radar::requestData() {
  std::vector<unsigned char> data{kDataSubfunction, 0x01, 0x3E, 0x00, 0x00, 0x00};
  sendRequest(kDataFunction, data);
  // The request goes out with 6 data bytes; only the reply is read at the longer size.
  data.resize(kDataReplyDataSize);
  receiveReply(kDataFunction, kDataSubfunction, data);

  const std::size_t count = std::min(data.size() - kMeanFirstByte, kMeanByteCount);
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < count; ++i) sum += data[kMeanFirstByte + i];
  return static_cast<std::uint8_t>(sum / count);
}

}  // namespace Quastel
