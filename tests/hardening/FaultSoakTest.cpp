// The client and the server against each other through a line that damages what it carries.

#include <gtest/gtest.h>

#include <iostream>
#include <regex>
#include <string>
#include <thread>

#include "hardening/FaultyLink.h"
#include "hardening/HardeningSupport.h"
#include "support/TempDir.h"

namespace {

using std::chrono::seconds;

constexpr bool kSanitized = RADAR_SANITIZED;

const std::vector<std::string> kFrameFailures = {
    "CRC Error. Received:",      "Length Error. Received:",      "Slave Error. Received:",
    "Function Error. Received:", "Subfunction Error. Received:", "Timeout expired"};

struct StatusLines {
  int count = 0;
  std::vector<std::string> impossible;  // lines with values the server never sends
};

StatusLines statusLines(const std::vector<std::string>& log) {
  static const std::regex kStatus(R"(\] \[info\]: status:(\d+)data:(\d+)$)");
  StatusLines result;
  for (const auto& line : log) {
    std::smatch m;
    if (!std::regex_search(line, m, kStatus)) continue;
    ++result.count;
    if (std::stoi(m[1]) != 0 || std::stoi(m[2]) > 12) result.impossible.push_back(line);
  }
  return result;
}

TEST(FaultSoak, BothProgramsRideOutADamagedLineAndRecover) {
  TempDir temp;
  FaultyLink link(0.5);
  ProgramRun server(kServerPath, {"-d", link.firstName(), "-v", "3"}, temp.sub("server"));
  ProgramRun client(kClientPath, {"-d", link.secondName(), "-v", "3"}, temp.sub("client"));
  const std::string clientLogs = client.workingDirectory();

  ASSERT_TRUE(waitUntil([&] { return statusLines(lines(logText(clientLogs))).count >= 1; },
                        milliseconds(20000)))
      << client.console();
  const long serverMemoryBefore = residentKiB(server.child().pid());
  const long clientMemoryBefore = residentKiB(client.child().pid());

  link.setFaults(true);
  // A damaged exchange costs the client up to eight seconds, so faults stay on long enough for
  // every kind of fault to come round.
  std::this_thread::sleep_for(seconds(45));
  link.setFaults(false);
  const std::size_t linesAtFaultEnd = lines(logText(clientLogs)).size();
  std::this_thread::sleep_for(seconds(18));

  ASSERT_TRUE(server.child().running()) << server.console();
  ASSERT_TRUE(client.child().running()) << client.console();
  const long serverMemoryAfter = residentKiB(server.child().pid());
  const long clientMemoryAfter = residentKiB(client.child().pid());

  const auto counts = link.faultCounts();
  std::cout << "faults injected: flip " << counts[0] << ", drop " << counts[1] << ", duplicate "
            << counts[2] << ", stray " << counts[3] << ", hold back " << counts[4]
            << "; resident KiB: server " << serverMemoryBefore << " -> " << serverMemoryAfter
            << ", client " << clientMemoryBefore << " -> " << clientMemoryAfter << "\n";
  for (int kind = 0; kind < FaultyLink::kFaultKinds; ++kind) {
    EXPECT_GE(counts[kind], 1) << "fault kind " << kind << " never injected";
  }

  const std::vector<std::string> log = lines(logText(clientLogs));
  int failures = 0;
  for (const auto& line : log) {
    const std::string text = errorText(line);
    if (text.empty()) continue;
    ++failures;
    EXPECT_TRUE(startsWithAny(text, kFrameFailures)) << line;
  }
  EXPECT_GE(failures, 1) << "no damaged exchange reached the client's log";

  const StatusLines all = statusLines(log);
  EXPECT_TRUE(all.impossible.empty()) << all.impossible.front();

  // Within a few cycles of the last fault the client is back in its three-second rhythm.
  const std::vector<std::string> tail(log.begin() + static_cast<std::ptrdiff_t>(linesAtFaultEnd),
                                      log.end());
  EXPECT_GE(statusLines(tail).count, 2) << "status lines did not resume after the faults";

  // Steady state: a long run must not grow either process (1 MiB of slack for the allocator).
  // A sanitizer's runtime keeps freed memory and shadow pages of its own, so there the resident
  // size says nothing about the programs.
  if (!kSanitized) {
    EXPECT_LE(serverMemoryAfter, serverMemoryBefore + 1024)
        << "server grew from " << serverMemoryBefore << " KiB to " << serverMemoryAfter << " KiB";
    EXPECT_LE(clientMemoryAfter, clientMemoryBefore + 1024)
        << "client grew from " << clientMemoryBefore << " KiB to " << clientMemoryAfter << " KiB";
  }

  if (HasFailure()) {
    std::cerr << "client log:\n"
              << logText(clientLogs) << "server log:\n"
              << logText(server.workingDirectory());
  }
}

}  // namespace
