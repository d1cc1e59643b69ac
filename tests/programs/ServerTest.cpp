// The server program answering a client that the test plays on a pseudo-terminal.

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <iostream>
#include <memory>
#include <set>
#include <string>

#include "programs/DeviceFrames.h"
#include "programs/Programs.h"
#include "support/PtyPair.h"
#include "support/TempDir.h"

namespace {

class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override { startServer("0"); }
  // Ends the server that runs, if any, and starts one at this log level.
  void startServer(const std::string& level) {
    server.reset();
    server = std::make_unique<ProgramRun>(
        kServerPath, std::vector<std::string>{"-d", pty.name(), "-v", level}, temp.sub("server"));
    ASSERT_TRUE(waitUntil([&] { return holdsOpen(server->child().pid(), pty.name()); },
                          milliseconds(5000)));
    opened = Clock::now();
  }
  void TearDown() override {
    if (HasFailure()) std::cerr << "server console:\n" << server->console();
  }

  // Sends a request and returns what comes back within the time given.
  Bytes exchange(const Bytes& request, std::size_t replySize, milliseconds timeout) {
    pty.send(request);
    return pty.receive(replySize, timeout);
  }

  // The values behind the next data replies; fewer than count when a reply fails to come.
  Bytes drawValues(std::size_t count) {
    constexpr std::size_t kValueOffset = 9;
    Bytes values;
    while (values.size() < count) {
      const Bytes reply = exchange(dataRequest(), kDataReplySize, milliseconds(5000));
      if (reply.size() != kDataReplySize) break;
      values.push_back(reply[kValueOffset]);
    }
    return values;
  }

  PtyPair pty;
  TempDir temp;
  std::unique_ptr<ProgramRun> server;
  Clock::time_point opened;
};

TEST_F(ServerTest, AnswersEveryRequestAndGoesOnAfterAMalformedOne) {
  EXPECT_EQ(hex(exchange(withBadCrc(statusRequest()), 1, milliseconds(500))), hex({}));
  EXPECT_TRUE(server->waitForConsole("[error]:  [] : [0] : [] CRC Error. Received:", 1,
                                     milliseconds(2000)));

  EXPECT_EQ(hex(exchange(initRequest(), kRequestSize, milliseconds(2000))), hex(initReply()));
  EXPECT_EQ(hex(exchange(setAddressRequest(), kRequestSize, milliseconds(2000))),
            hex(setAddressReply()));
  EXPECT_EQ(hex(exchange(statusRequest(), kRequestSize, milliseconds(2000))),
            hex(statusReply(0x00)));

  // The data reply: 07 01 3E 00 00 00, then the quotients of one value below 255 by 1 to 245.
  for (int round = 0; round < 3; ++round) {
    const Bytes reply = exchange(dataRequest(), kDataReplySize, milliseconds(2000));
    ASSERT_EQ(reply.size(), kDataReplySize);
    const Bytes data(reply.begin() + 3, reply.end() - 2);
    EXPECT_EQ(hex(reply), hex(frameOf(kUnit, kDataFunction, data)));
    EXPECT_EQ(hex(Bytes(data.begin(), data.begin() + 6)),
              hex({0x07, 0x01, 0x3E, 0x00, 0x00, 0x00}));
    const unsigned value = data[6];
    EXPECT_LT(value, 255u);
    for (unsigned i = 1; i <= 245; ++i) ASSERT_EQ(data[5 + i], value / i) << "i=" << i;
  }
  // Each reply is dumped once it is written, so the last dump may trail the reply a little.
  EXPECT_TRUE(server->waitForConsole("SENT: ", 6, milliseconds(2000)));
  const std::string console = server->console();
  EXPECT_EQ(countOf(console, "RECV: "), 7u);
  EXPECT_EQ(countOf(console, "SENT: "), 6u);
  EXPECT_TRUE(server->child().running());
}

TEST_F(ServerTest, ValuesCoverZeroTo254AndDependOnTheSecondOfTheStart) {
  // So many that a value stays out by chance less than once in a million runs.
  constexpr std::size_t kDraws = 5000;
  ASSERT_NO_FATAL_FAILURE(startServer("3"));
  const Bytes first = drawValues(kDraws);
  ASSERT_EQ(first.size(), kDraws);
  const std::set<int> seen(first.begin(), first.end());
  EXPECT_EQ(seen.size(), 255u);
  EXPECT_EQ(*seen.rbegin(), 254);

  const std::time_t now = std::time(nullptr);
  ASSERT_TRUE(waitUntil([now] { return std::time(nullptr) > now; }, milliseconds(3000)));
  ASSERT_NO_FATAL_FAILURE(startServer("3"));
  const Bytes second = drawValues(16);
  ASSERT_EQ(second.size(), 16u);
  // Searched for, not compared: a time-out draws a value too and shifts the sequence.
  EXPECT_TRUE(std::search(first.begin(), first.end(), second.begin(), second.end()) == first.end())
      << "both servers sent " << hex(second);
}

// From the first time-out to the third is 6 s; a pause after each would make that 8 s.
TEST_F(ServerTest, IdleLineLogsATimeoutEveryReadTimeout) {
  constexpr char kTimeoutRecord[] = "[error]:  [] : [0] : [] Timeout expired\n";
  ASSERT_TRUE(server->waitForConsole(kTimeoutRecord, 1, milliseconds(10000)));
  const auto first = Clock::now();
  ASSERT_TRUE(server->waitForConsole(kTimeoutRecord, 3, milliseconds(10000)));
  EXPECT_GE(secondsSince(opened), 8.5);
  EXPECT_LT(secondsSince(first), 7.5);
  EXPECT_EQ(countOf(server->console(), "SENT: "), 0u);
  EXPECT_TRUE(server->child().running());
}

// A pause after each refusal would hold the last answer back for 10 s or more.
TEST_F(ServerTest, RefusedRequestsCostNoPause) {
  for (int i = 0; i < 10; ++i) {
    pty.send(withBadCrc(statusRequest()));
    pty.send(frameOf(kUnit, 0x43, Bytes(6)));
  }
  EXPECT_EQ(hex(exchange(initRequest(), kRequestSize, milliseconds(5000))), hex(initReply()));
}

TEST_F(ServerTest, DeadLineLogsOneErrorASecond) {
  constexpr char kErrorRecord[] = "[error]:  [] : [0] : [] Error while reading: ";
  // Answered and dumped, so the server is past setting up the line and past its write.
  ASSERT_EQ(hex(exchange(initRequest(), kRequestSize, milliseconds(2000))), hex(initReply()));
  ASSERT_TRUE(server->waitForConsole("SENT: ", 1, milliseconds(2000)));

  const auto hungUp = Clock::now();
  pty.closeMaster();
  // The first error comes at once, the fourth after three pauses.
  ASSERT_TRUE(server->waitForConsole(kErrorRecord, 4, milliseconds(10000)));
  const double elapsed = secondsSince(hungUp);
  EXPECT_GE(elapsed, 2.8);
  EXPECT_LT(elapsed, 5.5);
  EXPECT_TRUE(server->child().running());
}

}  // namespace
