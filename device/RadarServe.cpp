/*
 * Plays the device's side of one exchange: a request frame is read, its function and first data
 * byte choose the reply, and the reply goes out under the same function code. The caller's value
 * shapes only the data reply. An unknown code throws before anything is sent, so that request
 * stays unanswered.
 */
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "device/MessageBuilder.h"
#include "device/Radar.h"

namespace Quastel {

namespace {
// The data reply carries, after its six fixed bytes, the value divided by 1, 2, ... 245.
constexpr unsigned int kQuotientCount = 245;
}  // namespace

void Radar::serveRequest(std::uint8_t value) {
  std::vector<unsigned char> request(kRequestDataSize);
  std::uint8_t function = 0;
  receiveFrame(function, request);
  const std::uint8_t subfunction = request[0];

  std::vector<unsigned char> reply;
  if (function == kServiceFunction) {
    switch (subfunction) {
      case kInitSubfunction:
        reply = {kInitSubfunction, 0x00, 0x00, 0x00, 0x00, 0x00};
        break;
      case kStatusSubfunction:
        reply = {kStatusSubfunction, 0x00, 0x20, 0x00, 0x00, 0x53};
        break;
      case kSetAddressSubfunction:
        // The reply already goes out under the new address.
        address = request[1];
        reply = {kSetAddressSubfunction, address, 0x00, 0x00, 0x00, 0x00};
        break;
      default:
        throw std::runtime_error((MessageBuilder() << "Subfunction NYI. Function:" << std::hex
                                                   << static_cast<int>(function) << " Subfunction:"
                                                   << std::hex << static_cast<int>(subfunction))
                                     .str());
    }
  } else if (function == kDataFunction) {
    reply.reserve(kDataReplyDataSize);
    reply = {kDataSubfunction, 0x01, 0x3E, 0x00, 0x00, 0x00};
    // Starts at 1, so nothing is divided by zero. Integer division truncates: 200 gives 200, 100,
    // 66 and so on, and 0 from i = 201. Radar::requestData averages at most the first 100
    // quotients.
    for (unsigned int i = 1; i <= kQuotientCount; ++i) {
      reply.push_back(static_cast<unsigned char>(value / i));
    }
  } else {
    throw std::runtime_error(
        (MessageBuilder() << "Function NYI. Function:" << std::hex << static_cast<int>(function))
            .str());
  }
  sendFrame(function, reply);
}

}  // namespace Quastel
