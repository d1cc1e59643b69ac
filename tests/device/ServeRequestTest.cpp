/*
 * Drives a Radar in the answering role: a test writes a request to the pty, calls serveRequest and
 * compares the bytes that come back, the log and the address the radar then holds. Three tables
 * cover fixed replies, the data reply computed from the served value, and requests that are
 * refused without an answer. Most replies are 11 bytes long, the data reply 256. Setting an
 * address changes the radar's state, so the tests that move it to another address stand outside
 * the tables.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "DeviceTestSupport.h"
#include "serial/timeout_exception.h"

namespace devicetest {
namespace {

// The device side's Radar on the pty; the test plays the polling side with exact bytes.
class ServeRequest : public RadarOnPty {
 protected:
  // Sends the request, serves it with value and returns all that came back, listening for one
  // byte more than the reply size so that anything extra shows.
  Bytes serve(const Bytes& requestFrame, std::uint8_t value, std::size_t replySize = 11) {
    // The request must be on the line before serveRequest, which waits for it on this same thread;
    // the other order would end in the time-out.
    pty.send(requestFrame);
    radar->serveRequest(value);
    return pty.receive(replySize + 1, kQuietWindow);
  }
};

struct AnswerCase {
  std::string name;
  Bytes request;
  // Handed to serveRequest. The rows use values such as 17, 254 and 9 to show that these replies
  // do not depend on it.
  std::uint8_t value;
  Bytes reply;
};

// Names the case in test output.
void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

const Bytes kStatusReply{0x64, 0x41, 0x06, 0x02, 0x00, 0x20, 0x00, 0x00, 0x53, 0x79, 0xD1};

// The set-address request carries the address in data bytes 1, 3 and 5, but the reply repeats it
// in byte 1 alone and has zeros after it.
const AnswerCase kAnswerCases[] = {
    {"Init",
     {0x64, 0x41, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x33, 0xCE},
     17,
     {0x64, 0x41, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x33, 0xCE}},
    {"InitIgnoresBytesOneToFive",
     frameOf(kUnit, 0x41, {0x00, 1, 2, 3, 4, 5}),
     17,
     {0x64, 0x41, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x33, 0xCE}},
    {"Status", {0x64, 0x41, 0x06, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x32, 0x2C}, 0, kStatusReply},
    {"StatusWhateverTheValue",
     {0x64, 0x41, 0x06, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x32, 0x2C},
     254,
     kStatusReply},
    {"SetAddressToItsOwnAddress",
     {0x64, 0x41, 0x06, 0x0A, 0x64, 0x00, 0x64, 0x00, 0x64, 0x02, 0x98},
     9,
     {0x64, 0x41, 0x06, 0x0A, 0x64, 0x00, 0x00, 0x00, 0x00, 0x42, 0xAC}},
};

class ServeAnswers : public ServeRequest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(ServeAnswers, WriteTheReplyOfTheTable) {
  const AnswerCase& c = GetParam();
  EXPECT_EQ(serve(c.request, c.value), c.reply);
  // Holds for the set-address row too, since that one assigns 0x64, which is the address 100 the
  // radar already has.
  EXPECT_EQ(radar->getAddress(), kUnit);
  // The order matters: the request is dumped on arrival, the reply afterwards, and nothing else is
  // logged.
  EXPECT_EQ(messages(),
            (std::vector<std::string>{dumpOf("RECV: ", c.request), dumpOf("SENT: ", c.reply)}));
}

INSTANTIATE_TEST_SUITE_P(Requests, ServeAnswers, ::testing::ValuesIn(kAnswerCases),
                         [](const ::testing::TestParamInfo<AnswerCase>& info) {
                           return info.param.name;
                         });

// Runs of equal bytes in the data reply: data bytes from..to (inclusive) all hold value.
struct ByteRun {
  // Indexes count from the first data byte, so index 0 is byte 3 of the frame.
  std::size_t from;
  std::size_t to;
  unsigned char value;
};

struct QuotientCase {
  std::string name;
  std::uint8_t value;
  std::vector<ByteRun> runs;
};

// Names the case in test output.
void PrintTo(const QuotientCase& c, std::ostream* os) { *os << c.name; }

// Data byte i holds value / (i - 5) in integer division, from value / 1 at byte 6 to value / 245
// at byte 250. For 254, byte 132 is 254 / 127 = 2 and byte 133 is 254 / 128 = 1. For 100, byte 105
// is 100 / 100 = 1 and byte 106 is 100 / 101 = 0. The runs pick out the first quotients and places
// where the result drops.
const QuotientCase kQuotientCases[] = {
    {"Zero", 0, {{6, 250, 0}}},
    {"One", 1, {{6, 6, 1}, {7, 250, 0}}},
    {"Hundred",
     100,
     {{6, 6, 100},
      {7, 7, 50},
      {8, 8, 33},
      {9, 9, 25},
      {10, 10, 20},
      {11, 11, 16},
      {12, 12, 14},
      {56, 105, 1},
      {106, 250, 0}}},
    {"TwoHundredFiftyFour",
     254,
     {{6, 6, 254},
      {7, 7, 127},
      {8, 8, 84},
      {9, 9, 63},
      {10, 10, 50},
      {11, 11, 42},
      {12, 12, 36},
      {132, 132, 2},
      {133, 250, 1}}},
    {"Max", 255, {{6, 6, 255}, {7, 7, 127}, {250, 250, 1}}},
};

class ServeData : public ServeRequest, public ::testing::WithParamInterface<QuotientCase> {};

TEST_P(ServeData, RepliesWithTheQuotientsOfTheValue) {
  const QuotientCase& c = GetParam();
  const Bytes reply =
      serve({0x64, 0x44, 0x06, 0x07, 0x01, 0x3E, 0x00, 0x00, 0x00, 0xC2, 0x6E}, c.value, 256);
  // Ends the test on a short reply, because the iterators and indexes below reach up to byte 255.
  ASSERT_EQ(reply.size(), 256u);
  // Three header bytes, with 0xFB = 251 as the length, and the six data bytes that precede the
  // quotients.
  EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 9),
            (Bytes{0x64, 0x44, 0xFB, 0x07, 0x01, 0x3E, 0x00, 0x00, 0x00}));
  // The CRC covers everything ahead of itself: 3 + 251 = 254 bytes.
  const std::uint16_t crc = Quastel::Radar::crc16(reply.data(), 254);
  // The low byte comes first. Both bytes are promoted to int, so the multiplication by 256 loses
  // nothing.
  EXPECT_EQ(reply[254] + 256 * reply[255], crc);
  const Bytes data(reply.begin() + 3, reply.end() - 2);
  for (const ByteRun& run : c.runs) {
    // The upper bound is part of the run, so a run such as {6, 6, 1} checks one byte.
    for (std::size_t i = run.from; i <= run.to; ++i) {
      EXPECT_EQ(data[i], run.value) << "data byte " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Values, ServeData, ::testing::ValuesIn(kQuotientCases),
                         [](const ::testing::TestParamInfo<QuotientCase>& info) {
                           return info.param.name;
                         });

// None of the six request bytes shapes the data reply.
TEST_F(ServeRequest, DataReplyIgnoresTheRequestBytes) {
  const Bytes usual =
      serve({0x64, 0x44, 0x06, 0x07, 0x01, 0x3E, 0x00, 0x00, 0x00, 0xC2, 0x6E}, 200, 256);
  // Even byte 0 differs here, 0x00 for 0x07: under function 0x44 the subfunction is not looked at
  // when serving.
  const Bytes other = serve(frameOf(kUnit, 0x44, {0x00, 0x09, 0x08, 0x07, 0x06, 0x05}), 200, 256);
  // Two empty or cut-off replies could also be equal, so the size is settled before the
  // comparison.
  ASSERT_EQ(usual.size(), 256u);
  EXPECT_EQ(other, usual);
}

struct RefusalCase {
  std::string name;
  Bytes request;
  std::string error;
};

// Names the case in test output.
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

// Unit addresses appear in decimal, while CRC, function and subfunction are in hex without prefix
// or leading zero: 0x0B reads b and 0x03 reads 3. In WrongCrc the bytes 2C 32 are read low byte
// first, hence "Received:322c".
const RefusalCase kRefusalCases[] = {
    {"OtherUnit",
     {0x65, 0x41, 0x06, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x3F, 0xBC},
     "Slave Error. Received:101 Expected:100"},
    {"LengthByteSeven",
     {0x64, 0x41, 0x07, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x22, 0xEC},
     "Length Error. Received:6 Expected:7"},
    {"WrongCrc",
     {0x64, 0x41, 0x06, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x2C, 0x32},
     "CRC Error. Received:322c Expected:2c32"},
    {"UnservedSubfunction",
     {0x64, 0x41, 0x06, 0x0B, 0x00, 0x00, 0x00, 0x00, 0x00, 0x32, 0xB5},
     "Subfunction NYI. Function:41 Subfunction:b"},
    {"UnservedFunction",
     {0x64, 0x43, 0x06, 0x07, 0x01, 0x3E, 0x00, 0x00, 0x00, 0x83, 0x88},
     "Function NYI. Function:43"},
    {"UnservedFunctionOfOneDigit",
     {0x64, 0x03, 0x06, 0x07, 0x01, 0x3E, 0x00, 0x00, 0x00, 0x87, 0xB8},
     "Function NYI. Function:3"},
};

class ServeRefusals : public ServeRequest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(ServeRefusals, FailWithTheirTextAndAnswerNothing) {
  const RefusalCase& c = GetParam();
  pty.send(c.request);
  // The polling side learns of a refusal only through silence; the reason stays with the caller of
  // serveRequest as an exception.
  EXPECT_EQ(errorText([&] { radar->serveRequest(42); }), c.error);
  EXPECT_TRUE(pty.receive(1, kQuietWindow).empty());
  // The refused request is still dumped, and no "SENT: " record follows it.
  EXPECT_EQ(messages(), std::vector<std::string>{dumpOf("RECV: ", c.request)});
  EXPECT_EQ(radar->getAddress(), kUnit);
}

INSTANTIATE_TEST_SUITE_P(Requests, ServeRefusals, ::testing::ValuesIn(kRefusalCases),
                         [](const ::testing::TestParamInfo<RefusalCase>& info) {
                           return info.param.name;
                         });

// The request is addressed to 0x64, but the reply already begins with 0x05 and its CRC is computed
// over that new address.
TEST_F(ServeRequest, SetAddressTakesTheNewAddressBeforeTheReply) {
  EXPECT_EQ(serve({0x64, 0x41, 0x06, 0x0A, 0x05, 0x00, 0x05, 0x00, 0x05, 0x2F, 0x66}, 0),
            (Bytes{0x05, 0x41, 0x06, 0x0A, 0x05, 0x00, 0x00, 0x00, 0x00, 0x5A, 0xF6}));
  EXPECT_EQ(radar->getAddress(), 5);

  // The old address is now a foreign one: the status request that was valid before is refused and
  // gets no answer.
  pty.send({0x64, 0x41, 0x06, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x32, 0x2C});
  EXPECT_EQ(errorText([&] { radar->serveRequest(0); }), "Slave Error. Received:100 Expected:5");
  EXPECT_TRUE(pty.receive(1, kQuietWindow).empty());

  // The same request sent to address 5 is served, so the change outlasts the exchange that made it
  // and the refusal in between.
  EXPECT_EQ(serve(frameOf(5, 0x41, {0x02, 0, 0, 0, 0, 0}), 0),
            frameOf(5, 0x41, {0x02, 0x00, 0x20, 0x00, 0x00, 0x53}));
}

// Only byte 1 of the request names the new address; the copies in bytes 3 and 5 are not read.
TEST_F(ServeRequest, SetAddressTakesByteOne) {
  EXPECT_EQ(serve(frameOf(kUnit, 0x41, {0x0A, 0x07, 0x00, 0x08, 0x00, 0x09}), 0),
            frameOf(7, 0x41, {0x0A, 0x07, 0x00, 0x00, 0x00, 0x00}));
  EXPECT_EQ(radar->getAddress(), 7);
}

// With nothing on the line the wait lasts the full time-out, and the exception leaves neither a
// reply nor a dump behind.
TEST_F(ServeRequest, NoRequestEndsInTheTimeoutAndSendsNothing) {
  const auto start = Clock::now();
  EXPECT_THROW(radar->serveRequest(0), timeout_exception);
  const auto elapsed = msSince(start);
  EXPECT_GE(elapsed, kReadTimeoutMs);
  EXPECT_LT(elapsed, kReadTimeoutMs + kSlackMs);
  EXPECT_TRUE(pty.receive(1, kQuietWindow).empty());
  EXPECT_TRUE(logger.snapshot().empty());
}

}  // namespace
}  // namespace devicetest
