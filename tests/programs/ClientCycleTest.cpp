// The client program against a radar that the test plays on a pseudo-terminal, byte for byte.
// Each scenario runs for several of the client's cycles (3.01 s good, 5.01 s after a failure,
// plus up to 3 s of read time-out), so each is its own test case and time is checked only in
// generous windows around the cycle's shape.

#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <string>

#include "programs/DeviceFrames.h"
#include "programs/Programs.h"
#include "support/PtyPair.h"
#include "support/TempDir.h"

namespace {

// A good cycle sleeps 3010 ms before its next request; a failed one 5010 ms.
constexpr double kGoodPause = 3.01;
constexpr double kFailurePause = 5.01;
constexpr double kReadTimeout = 3.0;
// Early slack for the clock, late slack for a loaded machine (and for the start of the process).
constexpr double kEarly = 0.2;
constexpr double kLate = 2.5;
// Less than the 2 s by which the two pauses differ.
constexpr double kLateAfterAPause = 1.5;

constexpr char kTimeoutRecord[] = "[error]:  [] : [0] : [] Timeout expired\n";

class ClientCycleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    client = std::make_unique<ProgramRun>(
        kClientPath, std::vector<std::string>{"-d", pty.name(), "-v", "0"}, temp.sub("client"));
  }
  void TearDown() override {
    if (HasFailure()) std::cerr << "client console:\n" << client->console();
  }

  // The next request from the client must be `expected` and arrive `after` seconds, within
  // the windows above, from `since`.
  void expectRequest(const Bytes& expected, Clock::time_point since, double after) {
    const Bytes request = pty.receive(kRequestSize, milliseconds(15000));
    const double elapsed = secondsSince(since);
    lastRequest = Clock::now();
    ASSERT_EQ(hex(request), hex(expected));
    EXPECT_GE(elapsed, after - kEarly);
    EXPECT_LT(elapsed, after + (after > 0 ? kLateAfterAPause : kLate));
  }
  // Sends a reply and notes when.
  void answer(const Bytes& reply) {
    pty.send(reply);
    lastReply = Clock::now();
  }
  // Answers the first cycle's init and set address.
  void bringIntoService() {
    ASSERT_NO_FATAL_FAILURE(expectRequest(initRequest(), Clock::now(), 0.0));
    answer(initReply());
    ASSERT_NO_FATAL_FAILURE(expectRequest(setAddressRequest(), lastReply, 0.0));
    answer(setAddressReply());
  }
  // Answers status and data, starting `after` seconds from `since`.
  void goodCycle(unsigned char status, unsigned char mean, Clock::time_point since, double after) {
    ASSERT_NO_FATAL_FAILURE(expectRequest(statusRequest(), since, after));
    answer(statusReply(status));
    ASSERT_NO_FATAL_FAILURE(expectRequest(dataRequest(), lastReply, 0.0));
    answer(dataReply(mean));
  }
  bool statusLinesReach(std::size_t count) {
    return client->waitForConsole("[info]: status:", count, milliseconds(3000));
  }

  PtyPair pty;
  TempDir temp;
  std::unique_ptr<ProgramRun> client;
  Clock::time_point lastRequest;
  Clock::time_point lastReply;
};

TEST_F(ClientCycleTest, InitAndSetAddressFirstThenStatusAndDataEveryCycle) {
  ASSERT_NO_FATAL_FAILURE(bringIntoService());
  ASSERT_NO_FATAL_FAILURE(goodCycle(32, 7, lastReply, 0.0));
  ASSERT_TRUE(client->waitForConsole("[info]: status:32data:7\n\n", 1, milliseconds(3000)));

  ASSERT_NO_FATAL_FAILURE(goodCycle(0, 255, lastReply, kGoodPause));
  ASSERT_TRUE(client->waitForConsole("[info]: status:0data:255\n\n", 1, milliseconds(3000)));

  const std::string console = client->console();
  EXPECT_EQ(countOf(console, "[info]: status:"), 2u);
  // Every frame out and in is dumped at level 0.
  EXPECT_EQ(countOf(console, "SENT: "), 6u);
  EXPECT_EQ(countOf(console, "RECV: "), 6u);
  EXPECT_EQ(countOf(console, "[error]"), 0u);
  EXPECT_TRUE(client->child().running());

  // The log file in the working directory holds the same lines as the console.
  const std::vector<std::string> files = logFiles(client->workingDirectory());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(readFile(client->workingDirectory() + "/" + files[0]), console);
}

TEST_F(ClientCycleTest, SetAddressFailureStartsTheNextCycleWithInit) {
  ASSERT_NO_FATAL_FAILURE(expectRequest(initRequest(), Clock::now(), 0.0));
  answer(initReply());
  ASSERT_NO_FATAL_FAILURE(expectRequest(setAddressRequest(), lastReply, 0.0));
  answer(withBadCrc(setAddressReply()));

  ASSERT_NO_FATAL_FAILURE(expectRequest(initRequest(), lastReply, kFailurePause));
  EXPECT_EQ(countOf(client->console(), "[error]:  [] : [0] : [] CRC Error. Received:"), 1u);
  answer(initReply());
  ASSERT_NO_FATAL_FAILURE(expectRequest(setAddressRequest(), lastReply, 0.0));
  answer(setAddressReply());
  ASSERT_NO_FATAL_FAILURE(goodCycle(0, 4, lastReply, 0.0));
  EXPECT_TRUE(client->waitForConsole("[info]: status:0data:4\n\n", 1, milliseconds(3000)));
}

TEST_F(ClientCycleTest, FailuresInServiceNeverSendInitAgain) {
  ASSERT_NO_FATAL_FAILURE(bringIntoService());
  ASSERT_NO_FATAL_FAILURE(expectRequest(statusRequest(), lastReply, 0.0));
  // A reply from another unit, then none at all.
  answer(statusReply(0, 5));
  ASSERT_NO_FATAL_FAILURE(expectRequest(statusRequest(), lastReply, kFailurePause));
  EXPECT_EQ(countOf(client->console(), "[error]:  [] : [0] : [] Slave Error. Received:"), 1u);
  ASSERT_NO_FATAL_FAILURE(
      expectRequest(statusRequest(), lastRequest, kReadTimeout + kFailurePause));
  EXPECT_EQ(countOf(client->console(), kTimeoutRecord), 1u);

  answer(statusReply(1));
  ASSERT_NO_FATAL_FAILURE(expectRequest(dataRequest(), lastReply, 0.0));
  answer(dataReply(2));
  ASSERT_TRUE(client->waitForConsole("[info]: status:1data:2\n\n", 1, milliseconds(3000)));
  EXPECT_EQ(countOf(client->console(), "[info]: status:"), 1u);
}

TEST_F(ClientCycleTest, FailedDataRequestWritesNoStatusLine) {
  ASSERT_NO_FATAL_FAILURE(bringIntoService());
  ASSERT_NO_FATAL_FAILURE(expectRequest(statusRequest(), lastReply, 0.0));
  answer(statusReply(32));
  ASSERT_NO_FATAL_FAILURE(expectRequest(dataRequest(), lastReply, 0.0));
  answer(dataReply(7, 0x06));

  ASSERT_NO_FATAL_FAILURE(expectRequest(statusRequest(), lastReply, kFailurePause));
  const std::string failed = client->console();
  EXPECT_EQ(countOf(failed, "[error]:  [] : [0] : [] Subfunction Error. Received:"), 1u);
  EXPECT_EQ(countOf(failed, "status:"), 0u);

  answer(statusReply(32));
  ASSERT_NO_FATAL_FAILURE(expectRequest(dataRequest(), lastReply, 0.0));
  answer(dataReply(7));
  ASSERT_TRUE(statusLinesReach(1));
  EXPECT_EQ(countOf(client->console(), "[info]: status:32data:7\n\n"), 1u);
}

TEST_F(ClientCycleTest, NoDeviceLogsTimeoutAndSendsInitEveryCycle) {
  ASSERT_NO_FATAL_FAILURE(expectRequest(initRequest(), Clock::now(), 0.0));
  for (int cycle = 1; cycle <= 2; ++cycle) {
    ASSERT_NO_FATAL_FAILURE(
        expectRequest(initRequest(), lastRequest, kReadTimeout + kFailurePause));
    EXPECT_EQ(countOf(client->console(), kTimeoutRecord), static_cast<std::size_t>(cycle));
  }
  EXPECT_EQ(countOf(client->console(), "status:"), 0u);
  EXPECT_TRUE(client->child().running());
}

}  // namespace
