#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "DeviceTestSupport.h"

namespace devicetest {
namespace {

using FrameDump = RadarOnPty;

TEST_F(FrameDump, EmptyFrameIsThePrefixAlone) {
  radar->logFrame("SENT: ", {});
  auto records = logger.snapshot();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, 0);
  EXPECT_EQ(records[0].message, "SENT: ");
}

TEST_F(FrameDump, EachByteIsABlankAndTwoUpperCaseHexDigits) {
  radar->logFrame("RECV: ", {0x0A, 0xFF, 0x00});
  auto records = logger.snapshot();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, 0);
  EXPECT_EQ(records[0].message, "RECV:  0A FF 00");
}

// A 256-byte frame dumps to 774 characters, and its three-digit-free hex never takes the
// grouping of a locale that groups by three.
TEST_F(FrameDump, LargestFrameUnderAGroupingLocale) {
  ScopedGlobalLocale grouping(groupingLocale());
  Bytes frame(256);
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<unsigned char>(i);
  radar->logFrame("SENT: ", frame);
  auto records = logger.snapshot();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].message.size(), 774u);
  EXPECT_EQ(records[0].message, dumpOf("SENT: ", frame));
  EXPECT_EQ(records[0].message.find(','), std::string::npos);
}

// The dump does not ask the logger's level: the logger alone drops it.
TEST(FrameDumpThreshold, IsHandedToALoggerAtThresholdThree) {
  PtyPair pty;
  RecordingLogger quiet(3);
  Quastel::Radar radar(&quiet, kUnit, pty.name(), 115200);
  radar.logFrame("RECV: ", {0x01, 0x02});
  auto records = quiet.snapshot();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, 0);
  EXPECT_EQ(records[0].message, "RECV:  01 02");
}

}  // namespace
}  // namespace devicetest
