// The server fed with line noise: it answers nothing to it, logs every rejected frame, and
// serves the requests that follow once its read time-out has passed.

#include <gtest/gtest.h>

#include <iostream>
#include <random>
#include <string>

#include "hardening/HardeningSupport.h"
#include "programs/DeviceFrames.h"
#include "support/PtyPair.h"
#include "support/TempDir.h"

namespace {

const std::vector<std::string> kRejections = {
    "Length Error. Received:", "CRC Error. Received:", "Slave Error. Received:",
    "Function NYI. Function:", "Subfunction NYI. Function:"};

TEST(ServerNoise, ABurstOfRandomBytesIsRejectedAndTheServerAnswersAfterwards) {
  PtyPair pty;
  TempDir temp;
  ProgramRun server(kServerPath, {"-d", pty.name(), "-v", "0"}, temp.sub("server"));
  ASSERT_TRUE(
      waitUntil([&] { return holdsOpen(server.child().pid(), pty.name()); }, milliseconds(5000)));

  constexpr std::size_t kNoiseBytes = 200;  // 18 whole frames and 2 bytes left over
  std::mt19937 random(7);
  Bytes noise(kNoiseBytes);
  for (auto& b : noise) b = static_cast<unsigned char>(random());
  pty.send(noise);

  // Longer than the server's read time-out, so the leftover bytes are dropped.
  EXPECT_EQ(hex(pty.receive(1, milliseconds(3500))), hex({})) << "the server answered noise";

  const std::vector<std::pair<Bytes, Bytes>> exchanges = {
      {initRequest(), initReply()},
      {setAddressRequest(), setAddressReply()},
      {statusRequest(), statusReply(0x00)},
  };
  for (const auto& [request, reply] : exchanges) {
    pty.send(request);
    EXPECT_EQ(hex(pty.receive(reply.size(), milliseconds(2000))), hex(reply));
  }
  pty.send(dataRequest());
  const Bytes data = pty.receive(kDataReplySize, milliseconds(2000));
  ASSERT_EQ(data.size(), kDataReplySize);
  EXPECT_EQ(hex(data), hex(frameOf(kUnit, kDataFunction, Bytes(data.begin() + 3, data.end() - 2))));

  // Every noise frame was dumped and then rejected with a frame check's text.
  const std::vector<std::string> log = lines(logText(server.workingDirectory()));
  int dumps = 0, rejections = 0;
  for (const auto& line : log) {
    if (line.find("RECV: ") != std::string::npos) ++dumps;
    if (startsWithAny(errorText(line), kRejections)) ++rejections;
  }
  const int requests = static_cast<int>(exchanges.size()) + 1;
  // A read that happened to time out as the burst arrived may swallow the start of one frame.
  EXPECT_GE(rejections, static_cast<int>(kNoiseBytes / kRequestSize) - 1);
  EXPECT_EQ(dumps, rejections + requests);
  if (HasFailure()) std::cerr << "server log:\n" << logText(server.workingDirectory());
}

}  // namespace
