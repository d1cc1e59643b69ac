#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

#include "DeviceTestSupport.h"
#include "serial/timeout_exception.h"
#include "support/PtyLink.h"

namespace devicetest {
namespace {
using Quastel::Radar;

// A polling-side and a device-side Radar, both with unit address 100, on the two ends of a
// virtual null-modem.
class RadarLink : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_THROW(client = std::make_unique<Radar>(&clientLog, kUnit, link.nameA(), 115200));
    ASSERT_NO_THROW(device = std::make_unique<Radar>(&deviceLog, kUnit, link.nameB(), 115200));
  }
  void TearDown() override { served.reset(); }

  // The device answers the next request with value, on a thread of its own.
  void serveOnce(std::uint8_t value) {
    served = std::make_unique<Peer>([this, value] { device->serveRequest(value); });
  }
  // What the device's serveRequest threw, "" when it answered.
  std::string deviceError() { return served ? served->join() : "not served"; }

  PtyLink link;
  RecordingLogger clientLog;
  RecordingLogger deviceLog;
  std::unique_ptr<Radar> client;
  std::unique_ptr<Radar> device;
  std::unique_ptr<Peer> served;
};

TEST_F(RadarLink, InitAndStatus) {
  serveOnce(0);
  EXPECT_NO_THROW(client->requestInit());
  EXPECT_EQ(deviceError(), "");

  serveOnce(77);
  EXPECT_EQ(client->requestStatus(), 0);
  EXPECT_EQ(deviceError(), "");
  EXPECT_EQ(clientLog.snapshot().back().message, "RECV:  64 41 06 02 00 20 00 00 53 79 D1");
}

struct MeanCase {
  std::uint8_t value;
  std::uint8_t mean;
};

void PrintTo(const MeanCase& c, std::ostream* os) { *os << "value " << int(c.value); }

class RadarLinkData : public RadarLink, public ::testing::WithParamInterface<MeanCase> {};

// The mean of v/1 ... v/100, truncated: 200 gives a sum of 998 and so 9, not 10.
TEST_P(RadarLinkData, MeanOfTheFirstHundredQuotients) {
  serveOnce(GetParam().value);
  EXPECT_EQ(client->requestData(), GetParam().mean);
  EXPECT_EQ(deviceError(), "");
}

INSTANTIATE_TEST_SUITE_P(Values, RadarLinkData,
                         ::testing::Values(MeanCase{0, 0}, MeanCase{1, 0}, MeanCase{100, 4},
                                           MeanCase{200, 9}, MeanCase{254, 12}),
                         [](const ::testing::TestParamInfo<MeanCase>& info) {
                           return "Value" + std::to_string(info.param.value);
                         });

TEST_F(RadarLink, SetAddressToTheOwnAddressKeepsTheExchangeGoing) {
  serveOnce(0);
  EXPECT_NO_THROW(client->requestSetAddress(client->getAddress()));
  EXPECT_EQ(deviceError(), "");
  EXPECT_EQ(device->getAddress(), kUnit);

  serveOnce(0);
  EXPECT_EQ(client->requestStatus(), 0);
  EXPECT_EQ(deviceError(), "");
}

// The device obeys and answers under its new address, which the client, still at 100, refuses;
// from then on the device refuses the client's frames and the client hears nothing.
TEST_F(RadarLink, SetAddressToAnotherAddressLosesTheDevice) {
  serveOnce(0);
  EXPECT_EQ(errorText([&] { client->requestSetAddress(5); }),
            "Slave Error. Received:5 Expected:100");
  EXPECT_EQ(deviceError(), "");
  EXPECT_EQ(device->getAddress(), 5);
  EXPECT_EQ(client->getAddress(), kUnit);

  serveOnce(0);
  const auto start = Clock::now();
  EXPECT_THROW(client->requestStatus(), timeout_exception);
  EXPECT_GE(msSince(start), kReadTimeoutMs);
  EXPECT_EQ(deviceError(), "Slave Error. Received:100 Expected:5");
}

}  // namespace
}  // namespace devicetest
