// Both programs under valgrind's memcheck for a few polling cycles against each other.

#include <gtest/gtest.h>
#include <signal.h>

#include <iostream>
#include <string>

#include "hardening/HardeningSupport.h"
#include "support/NullModem.h"
#include "support/TempDir.h"

namespace {

// valgrind is found by the build; without it this test is skipped.
constexpr char kValgrindPath[] = VALGRIND_PATH;

// valgrind takes options up to the first word that is not one, so the program's path has to follow
// them and the program's own arguments have to follow the path.
std::vector<std::string> underValgrind(const std::string& logPath, const std::string& program,
                                       std::vector<std::string> arguments) {
  // A definite leak counts as an error here and so shows in the error summary too; the other kinds
  // of leak do not raise that count.
  std::vector<std::string> all = {"--leak-check=full", "--errors-for-leak-kinds=definite",
                                  "--log-file=" + logPath, program};
  all.insert(all.end(), arguments.begin(), arguments.end());
  return all;
}

// Ends the process with SIGTERM and gives valgrind the time for its leak check.
void stopAndWait(ProgramRun& run) {
  ::kill(run.child().pid(), SIGTERM);
  run.child().waitForExit(milliseconds(60000));
}

void expectClean(const std::string& report, const std::string& name) {
  EXPECT_NE(report.find("ERROR SUMMARY: 0 errors"), std::string::npos) << name << ":\n" << report;
  EXPECT_EQ(report.find("Invalid "), std::string::npos) << name << ":\n" << report;
  // memcheck prints the "definitely lost" line when blocks are still allocated at the end. When
  // every block was freed it says "no leaks are possible" instead, so either text will do.
  const bool noDefiniteLeak = report.find("definitely lost: 0 bytes") != std::string::npos ||
                              report.find("no leaks are possible") != std::string::npos;
  EXPECT_TRUE(noDefiniteLeak) << name << ":\n" << report;
}

TEST(Memcheck, BothProgramsPollCleanlyUnderValgrind) {
  if (std::string(kValgrindPath).empty()) {
    GTEST_SKIP() << "valgrind is not installed (apt-get install valgrind): memcheck skipped";
  }
  TempDir temp;
  NullModem line(kSocatPath, temp.path());
  const std::string serverReport = temp.sub("server.valgrind");
  const std::string clientReport = temp.sub("client.valgrind");
  ProgramRun server(kValgrindPath,
                    underValgrind(serverReport, kServerPath, {"-d", line.endA(), "-v", "0"}),
                    temp.sub("server"));
  ProgramRun client(kValgrindPath,
                    underValgrind(clientReport, kClientPath, {"-d", line.endB(), "-v", "0"}),
                    temp.sub("client"));

  // An EXPECT lets the test go on after a time-out, so that both processes are still stopped and
  // their reports judged.
  EXPECT_TRUE(waitUntil([&] { return countOf(logText(client.workingDirectory()), "status:") >= 2; },
                        milliseconds(60000)))
      << client.console();
  stopAndWait(client);
  stopAndWait(server);

  // The leak check and the error summary are written as each process ends, so the reports are read
  // after both stops.
  expectClean(readFile(serverReport), "server");
  expectClean(readFile(clientReport), "client");
}

}  // namespace
