#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "DeviceTestSupport.h"
#include "serial/timeout_exception.h"

namespace devicetest {
namespace {

struct RequestCase {
  std::string name;
  std::function<int(Quastel::Radar&)> call;  // the result, or 0 for none
  Bytes request;                             // expected on the line
  Bytes reply;
  int result;
};

// Names the case in test output.
void PrintTo(const RequestCase& c, std::ostream* os) { *os << c.name; }

const Bytes kStatusReply{0x64, 0x41, 0x06, 0x02, 0x00, 0x20, 0x00, 0x00, 0x53, 0x79, 0xD1};

Bytes dataReply(const Bytes& quotients) {
  Bytes data{0x07, 0x01, 0x3E, 0x00, 0x00, 0x00};
  data.insert(data.end(), quotients.begin(), quotients.end());
  data.resize(251);
  return frameOf(kUnit, 0x44, data);
}

// Bytes 6 to 105 of the data reply hold the hundred values the mean is taken of.
Bytes meanBytes(unsigned char first100, unsigned char rest) {
  Bytes bytes(100, first100);
  bytes.resize(245, rest);
  return bytes;
}

const RequestCase kRequestCases[] = {
    {"Init",
     [](Quastel::Radar& r) { return r.requestInit(), 0; },
     {0x64, 0x41, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x33, 0xCE},
     {0x64, 0x41, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x33, 0xCE},
     0},
    {"SetAddressCarriesTheAddressThreeTimes",
     [](Quastel::Radar& r) { return r.requestSetAddress(5), 0; },
     {0x64, 0x41, 0x06, 0x0A, 0x05, 0x00, 0x05, 0x00, 0x05, 0x2F, 0x66},
     frameOf(kUnit, 0x41, {0x0A, 0x05, 0x00, 0x00, 0x00, 0x00}),
     0},
    {"SetAddressReplyByteOneIsNotChecked",
     [](Quastel::Radar& r) { return r.requestSetAddress(5), 0; },
     {0x64, 0x41, 0x06, 0x0A, 0x05, 0x00, 0x05, 0x00, 0x05, 0x2F, 0x66},
     frameOf(kUnit, 0x41, {0x0A, 0x09, 0x00, 0x00, 0x00, 0x00}),
     0},
    {"StatusIsReplyByteOne",
     [](Quastel::Radar& r) { return r.requestStatus(); },
     {0x64, 0x41, 0x06, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x32, 0x2C},
     frameOf(kUnit, 0x41, {0x02, 0xC8, 0x20, 0x00, 0x00, 0x53}),
     0xC8},
    {"StatusOfTheDeviceReply",
     [](Quastel::Radar& r) { return r.requestStatus(); },
     {0x64, 0x41, 0x06, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x32, 0x2C},
     kStatusReply,
     0},
    // The request goes out with 6 data bytes, although the reply is read at 251.
    {"DataAllMax",
     [](Quastel::Radar& r) { return r.requestData(); },
     {0x64, 0x44, 0x06, 0x07, 0x01, 0x3E, 0x00, 0x00, 0x00, 0xC2, 0x6E},
     dataReply(meanBytes(255, 255)),
     255},
    {"DataBytesAfterTheHundredthDoNotCount",
     [](Quastel::Radar& r) { return r.requestData(); },
     {0x64, 0x44, 0x06, 0x07, 0x01, 0x3E, 0x00, 0x00, 0x00, 0xC2, 0x6E},
     dataReply(meanBytes(0, 255)),
     0},
    {"DataMeanIsTruncated",
     [](Quastel::Radar& r) { return r.requestData(); },
     {0x64, 0x44, 0x06, 0x07, 0x01, 0x3E, 0x00, 0x00, 0x00, 0xC2, 0x6E},
     dataReply([] {
       Bytes b = meanBytes(1, 0);
       b[99] = 100;  // sum 199: the mean is 1, not 2
       return b;
     }()),
     1},
};

class Requests : public RadarOnPty, public ::testing::WithParamInterface<RequestCase> {};

TEST_P(Requests, WriteTheRequestAndReturnTheResultOfTheReply) {
  const RequestCase& c = GetParam();
  answerNextRequest(c.reply);
  int result = -1;
  ASSERT_NO_THROW(result = c.call(*radar));
  EXPECT_EQ(joinAnswer(), c.request);
  EXPECT_EQ(result, c.result);
  EXPECT_EQ(messages(),
            (std::vector<std::string>{dumpOf("SENT: ", c.request), dumpOf("RECV: ", c.reply)}));
  EXPECT_EQ(radar->getAddress(), kUnit);
}

INSTANTIATE_TEST_SUITE_P(Exchanges, Requests, ::testing::ValuesIn(kRequestCases),
                         [](const ::testing::TestParamInfo<RequestCase>& info) {
                           return info.param.name;
                         });

using DataRequest = RadarOnPty;

TEST_F(DataRequest, FunctionIsCheckedBeforeSubfunction) {
  Bytes data(251, 0);
  answerNextRequest(frameOf(kUnit, 0x41, data));
  EXPECT_EQ(errorText([&] { radar->requestData(); }), "Function Error. Received:41 Expected:44");
}

TEST_F(DataRequest, OtherSubfunctionFails) {
  Bytes data(251, 0);
  answerNextRequest(frameOf(kUnit, 0x44, data));
  EXPECT_EQ(errorText([&] { radar->requestData(); }), "Subfunction Error. Received:0 Expected:7");
}

// The read waits for all 256 bytes, so a short reply is a time-out, not a length error; the
// reply that did come is not dumped.
TEST_F(DataRequest, ShortReplyEndsInTheTimeout) {
  answerNextRequest(kStatusReply);
  const auto start = Clock::now();
  EXPECT_EQ(errorText([&] { radar->requestData(); }), "Timeout expired");
  const auto elapsed = msSince(start);
  EXPECT_GE(elapsed, kReadTimeoutMs);
  EXPECT_LT(elapsed, kReadTimeoutMs + kSlackMs);
  const Bytes request = joinAnswer();
  EXPECT_EQ(messages(), std::vector<std::string>{dumpOf("SENT: ", request)});
}

// What waits in the input before a request is not the reply to it: a reply that came after its
// exchange timed out, or a stray byte, must cost one failed exchange and no more.
using StaleInput = RadarOnPty;

TEST_F(StaleInput, LateReplyIsNotTakenForTheNextOne) {
  answerNextRequest({});  // the device stays silent past the time-out
  EXPECT_THROW(radar->requestStatus(), timeout_exception);
  joinAnswer();
  pty.send(frameOf(kUnit, 0x41, {0x02, 0x11, 0x20, 0x00, 0x00, 0x53}));  // the late reply
  std::this_thread::sleep_for(milliseconds(100));

  for (unsigned char status : {0x22, 0x33}) {
    answerNextRequest(frameOf(kUnit, 0x41, {0x02, status, 0x20, 0x00, 0x00, 0x53}));
    EXPECT_EQ(radar->requestStatus(), status);
    joinAnswer();
  }
}

TEST_F(StaleInput, StrayByteBeforeAReplyCostsOneExchange) {
  Bytes noisy{0x00};
  noisy.insert(noisy.end(), kStatusReply.begin(), kStatusReply.end());
  answerNextRequest(noisy);
  EXPECT_EQ(errorText([&] { radar->requestStatus(); }), "Length Error. Received:6 Expected:65");
  joinAnswer();
  std::this_thread::sleep_for(milliseconds(100));  // the reply's last byte is in by now

  for (int i = 0; i < 2; ++i) {
    answerNextRequest(kStatusReply);
    EXPECT_EQ(radar->requestStatus(), 0);
    joinAnswer();
  }
}

TEST_F(StaleInput, BytesWaitingBeforeInitAndSetAddressAreDropped) {
  pty.send({0xFF, 0x64, 0x41});
  std::this_thread::sleep_for(milliseconds(100));
  answerNextRequest({0x64, 0x41, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x33, 0xCE});
  EXPECT_NO_THROW(radar->requestInit());
  joinAnswer();

  pty.send({0x64});
  std::this_thread::sleep_for(milliseconds(100));
  answerNextRequest(frameOf(kUnit, 0x41, {0x0A, 0x64, 0x00, 0x00, 0x00, 0x00}));
  EXPECT_NO_THROW(radar->requestSetAddress(kUnit));
  joinAnswer();

  pty.send({0x64, 0x44});
  std::this_thread::sleep_for(milliseconds(100));
  answerNextRequest(dataReply(meanBytes(3, 0)));
  EXPECT_EQ(radar->requestData(), 3);
  joinAnswer();
}

}  // namespace
}  // namespace devicetest
