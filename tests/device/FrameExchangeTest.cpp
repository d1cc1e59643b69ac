/*
 * Checks how a Radar turns data into frames on a pseudo-terminal and takes frames back, down to
 * the exact bytes, dumps and error texts. A frame is unit address, function code, length byte,
 * data, then a CRC with its low byte first, so it is five bytes longer than its data. The send
 * tests call the radar and then read the other end. The receive tests put the bytes on the line
 * first, because the receiving call blocks the test's own thread. The size of the buffer passed
 * in, not the length byte, sets how many bytes are awaited.
 */
#include <gtest/gtest.h>

#include <boost/system/system_error.hpp>
#include <cstdint>
#include <ostream>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include "DeviceTestSupport.h"
#include "serial/timeout_exception.h"

namespace devicetest {
namespace {

using FrameSend = RadarOnPty;

TEST_F(FrameSend, StatusRequestGoesOutAsTheExampleFrame) {
  radar->sendFrame(0x41, {0x02, 0x00, 0x00, 0x00, 0x00, 0x00});
  const Bytes expected{0x64, 0x41, 0x06, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x32, 0x2C};
  // Six data bytes make 3 + 6 + 2 = 11 on the line. Asking for a twelfth lets a surplus byte show
  // as a mismatch.
  EXPECT_EQ(pty.receive(expected.size() + 1, kQuietWindow), expected);
  EXPECT_EQ(messages(), std::vector<std::string>{"SENT:  64 41 06 02 00 00 00 00 00 32 2C"});
}

// With no data the length byte is 0 and the CRC directly follows the three header bytes: 3 + 0 + 2
// = 5.
TEST_F(FrameSend, NoDataGivesFiveBytes) {
  radar->sendFrame(0x41, {});
  EXPECT_EQ(pty.receive(6, kQuietWindow), (Bytes{0x64, 0x41, 0x00, 0x00, 0x4F}));
}

TEST_F(FrameSend, TwoHundredFiftyOneDataBytesGiveALengthByteOfFB) {
  Bytes data(251);
  // The cast wraps modulo 256, so i = 37 gives 259 and is stored as 3. Neighbouring bytes differ,
  // which makes a dropped or shifted byte visible.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 7);
  radar->sendFrame(0x44, data);
  const Bytes frame = pty.receive(257, kQuietWindow);
  // The 251 data bytes and five more make 256. Stopping here on a short read also keeps frame[2]
  // below within bounds.
  ASSERT_EQ(frame.size(), 256u);
  EXPECT_EQ(frame, frameOf(kUnit, 0x44, data));
  EXPECT_EQ(frame[2], 0xFB);
}

using FrameReceive = RadarOnPty;

TEST_F(FrameReceive, ValidFrameLeavesItsDataAndFunction) {
  pty.send({0x64, 0x41, 0x06, 0x02, 0x00, 0x20, 0x00, 0x00, 0x53, 0x79, 0xD1});
  std::uint8_t function = 0;
  // The filler 0xEE occurs nowhere in the frame, so a byte left unwritten would stand out. Six
  // elements make the read wait for 11 bytes.
  Bytes data(6, 0xEE);
  EXPECT_TRUE(radar->receiveFrame(function, data));
  EXPECT_EQ(function, 0x41);
  EXPECT_EQ(data, (Bytes{0x02, 0x00, 0x20, 0x00, 0x00, 0x53}));
  EXPECT_EQ(messages(), std::vector<std::string>{"RECV:  64 41 06 02 00 20 00 00 53 79 D1"});
}

// receiveFrame hands the function code back without judging it; comparing it with the one asked
// for is the work of receiveReply.
TEST_F(FrameReceive, TakesAnyFunctionCode) {
  pty.send({0x64, 0x43, 0x06, 0x07, 0x01, 0x3E, 0x00, 0x00, 0x00, 0x83, 0x88});
  std::uint8_t function = 0;
  Bytes data(6);
  EXPECT_TRUE(radar->receiveFrame(function, data));
  EXPECT_EQ(function, 0x43);
}

// A time-out makes no dump and leaves the caller's buffer and function code as they were.
TEST_F(FrameReceive, TimeoutLeavesNoDumpAndTheBufferUnchanged) {
  pty.send({0x64, 0x41, 0x06});  // a frame that never completes
  std::uint8_t function = 0x99;
  Bytes data(6, 0xEE);
  const auto start = Clock::now();
  try {
    radar->receiveFrame(function, data);
    FAIL() << "a partial frame was accepted";
  } catch (const timeout_exception& e) {
    EXPECT_STREQ(e.what(), "Timeout expired");
  }
  const auto elapsed = msSince(start);
  // Three of eleven bytes are in, so the read has to last the whole time-out; giving up early
  // fails here.
  EXPECT_GE(elapsed, kReadTimeoutMs);
  EXPECT_LT(elapsed, kReadTimeoutMs + kSlackMs);
  EXPECT_TRUE(logger.snapshot().empty());
  EXPECT_EQ(function, 0x99);
  EXPECT_EQ(data, Bytes(6, 0xEE));
}

struct ReplyCase {
  std::string name;
  std::uint8_t function;     // asked for
  std::uint8_t subfunction;  // asked for
  Bytes frame;               // on the line
  // In a length error, "Received" is the size of the caller's buffer and "Expected" is the length
  // byte on the line: six data bytes under a length byte of 7 give "Received:6 Expected:7".
  std::string error;
  bool reachesTheBuffer;  // the frame checks passed, so the data are in the buffer
};

// Names the case in test output.
void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.name; }

// Each frame is wrong in the way its name says; where it is wrong twice, the earlier check of
// length, CRC, unit address, function, subfunction must be the one that fails.
const ReplyCase kReplyCases[] = {
    {"LengthByteSeven",
     0x41,
     0x02,
     {0x64, 0x41, 0x07, 0x02, 0x00, 0x20, 0x00, 0x00, 0x53, 0x69, 0x11},
     "Length Error. Received:6 Expected:7",
     false},
    {"LengthByteFive",
     0x41,
     0x02,
     {0x64, 0x41, 0x05, 0x02, 0x00, 0x20, 0x00, 0x00, 0x53, 0x4A, 0xD1},
     "Length Error. Received:6 Expected:5",
     false},
    {"LengthBeforeCrc",
     0x41,
     0x02,
     {0x64, 0x41, 0x07, 0x02, 0x00, 0x20, 0x00, 0x00, 0x53, 0x79, 0xD1},
     "Length Error. Received:6 Expected:7",
     false},
    {"SwappedCrcBytes",
     0x41,
     0x02,
     {0x64, 0x41, 0x06, 0x02, 0x00, 0x20, 0x00, 0x00, 0x53, 0xD1, 0x79},
     "CRC Error. Received:79d1 Expected:d179",
     false},
    {"CrcBeforeUnit",
     0x41,
     0x02,
     {0x65, 0x41, 0x06, 0x02, 0x00, 0x20, 0x00, 0x00, 0x53, 0x79, 0xD1},
     "CRC Error. Received:d179 Expected:4174",
     false},
    {"OtherUnit",
     0x41,
     0x02,
     {0x65, 0x41, 0x06, 0x02, 0x00, 0x20, 0x00, 0x00, 0x53, 0x74, 0x41},
     "Slave Error. Received:101 Expected:100",
     false},
    {"UnitBeforeFunction", 0x41, 0x02, frameOf(101, 0x44, {0x07, 0, 0, 0, 0, 0}),
     "Slave Error. Received:101 Expected:100", false},
    {"OtherFunction",
     0x41,
     0x02,
     {0x64, 0x44, 0x06, 0x02, 0x00, 0x20, 0x00, 0x00, 0x53, 0xB9, 0xEE},
     "Function Error. Received:44 Expected:41",
     true},
    {"FunctionBeforeSubfunction", 0x41, 0x0A, frameOf(kUnit, 0x44, {0x07, 0, 0, 0, 0, 0}),
     "Function Error. Received:44 Expected:41", true},
    {"OtherSubfunction",
     0x41,
     0x0A,
     {0x64, 0x41, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x33, 0xCE},
     "Subfunction Error. Received:0 Expected:a",
     true},
};

class ReplyChecks : public RadarOnPty, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(ReplyChecks, FailWithTheTextOfTheFirstFailingCheckAfterTheDump) {
  const ReplyCase& c = GetParam();
  // A locale that groups by three would print the CRC 79d1 as 7,9d1, so the texts of the table
  // hold under the classic one.
  ScopedGlobalLocale classic(std::locale::classic());
  pty.send(c.frame);
  Bytes data(6, 0xEE);
  try {
    radar->receiveReply(c.function, c.subfunction, data);
    FAIL() << "a bad reply was accepted";
  } catch (const std::runtime_error& e) {
    // The handler also takes classes derived from std::runtime_error, such as
    // boost::system::system_error. typeid looks at the dynamic type and so insists on the plain
    // class.
    EXPECT_EQ(typeid(e), typeid(std::runtime_error));
    EXPECT_EQ(std::string(e.what()), c.error);
  }
  // The dump is made before the checks, so even a refused frame is logged, once and in full.
  EXPECT_EQ(messages(), std::vector<std::string>{dumpOf("RECV: ", c.frame)});
  const Bytes frameData(c.frame.begin() + 3, c.frame.end() - 2);
  // Function and subfunction are compared after the data have been copied out, so those failures
  // leave the buffer filled. Length, CRC and address failures leave the 0xEE bytes in place.
  EXPECT_EQ(data, c.reachesTheBuffer ? frameData : Bytes(6, 0xEE));
}

// GoogleTest wants these names unique and built from letters, digits and underscores, which binds
// the name of a new case.
INSTANTIATE_TEST_SUITE_P(Frames, ReplyChecks, ::testing::ValuesIn(kReplyCases),
                         [](const ::testing::TestParamInfo<ReplyCase>& info) {
                           return info.param.name;
                         });

// Uses the frame of the SwappedCrcBytes case: four hex digits are enough for the global locale to
// put a comma into the error text.
TEST_F(FrameReceive, CrcErrorUnderAGroupingLocale) {
  ScopedGlobalLocale grouping(groupingLocale());
  pty.send({0x64, 0x41, 0x06, 0x02, 0x00, 0x20, 0x00, 0x00, 0x53, 0xD1, 0x79});
  Bytes data(6);
  EXPECT_EQ(errorText([&] { radar->receiveReply(0x41, 0x02, data); }),
            "CRC Error. Received:7,9d1 Expected:d,179");
}

// The longest frame of the protocol is read and checked like the short ones.
TEST_F(FrameReceive, DataReplyOfTwoHundredFiftyOneBytes) {
  Bytes reply(251);
  for (std::size_t i = 0; i < reply.size(); ++i) reply[i] = static_cast<unsigned char>(255 - i);
  // Byte 0 is the subfunction, and receiveReply would refuse the 255 the loop left there.
  reply[0] = 0x07;
  pty.send(frameOf(kUnit, 0x44, reply));
  Bytes data(251);
  radar->receiveReply(0x44, 0x07, data);
  EXPECT_EQ(data, reply);
}

}  // namespace
}  // namespace devicetest
