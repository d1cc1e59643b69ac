#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "device/Radar.h"
#include "support/BitwiseCrc16.h"

namespace {

using Quastel::Radar;

struct CrcCase {
  std::string name;
  std::vector<unsigned char> bytes;
  std::uint16_t expected;
};

// Names the case in test output.
void PrintTo(const CrcCase& c, std::ostream* os) { *os << c.name; }

class Crc16CheckValues : public ::testing::TestWithParam<CrcCase> {};

TEST_P(Crc16CheckValues, MatchCrc16Modbus) {
  const CrcCase& c = GetParam();
  EXPECT_EQ(Radar::crc16(c.bytes.data(), c.bytes.size()), c.expected);
}

// The check value of the CRC catalogue for CRC-16/MODBUS, and the two frames of the protocol's
// own example exchange (status request to unit 100 and the device's reply).
INSTANTIATE_TEST_SUITE_P(
    Vectors, Crc16CheckValues,
    ::testing::Values(CrcCase{"NoBytes", {}, 0xFFFF},
                      CrcCase{"Digits1To9", {'1', '2', '3', '4', '5', '6', '7', '8', '9'}, 0x4B37},
                      CrcCase{"StatusRequest", {0x64, 0x41, 0x06, 0x02, 0, 0, 0, 0, 0}, 0x2C32},
                      CrcCase{
                          "StatusReply", {0x64, 0x41, 0x06, 0x02, 0, 0x20, 0, 0, 0x53}, 0xD179}),
    [](const ::testing::TestParamInfo<CrcCase>& info) { return info.param.name; });

TEST(Crc16, AgreesWithTheBitwiseRegisterOnEveryFrameSize) {
  std::mt19937 random(7);
  std::vector<unsigned char> bytes(256);
  for (auto& b : bytes) b = static_cast<unsigned char>(random());
  for (std::size_t count = 0; count <= bytes.size(); ++count) {
    EXPECT_EQ(Radar::crc16(bytes.data(), count), crc16BitByBit(bytes.data(), count))
        << count << " bytes";
  }
}

}  // namespace
