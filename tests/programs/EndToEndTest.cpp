// server and client against each other over socat's virtual null-modem cable.

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "programs/Programs.h"
#include "support/NullModem.h"
#include "support/TempDir.h"

namespace {

// The data values the client can report: the truncated mean of v/1 ... v/100 for each value v
// that the server may draw (0 to 254).
std::set<unsigned> possibleMeans() {
  std::set<unsigned> means;
  for (unsigned v = 0; v < 255; ++v) {
    unsigned sum = 0;
    for (unsigned i = 1; i <= 100; ++i) sum += v / i;
    means.insert(sum / 100);
  }
  return means;
}

// All log files of one working directory, one after the other.
std::string logText(const std::string& directory) {
  std::string text;
  for (const auto& name : logFiles(directory)) text += readFile(directory + "/" + name);
  return text;
}

// The status and data digits of every line "[info]: status:S" "data:D" followed by an empty line.
std::vector<std::pair<std::string, std::string>> statusLines(const std::string& text) {
  const std::string head = "[info]: status:";
  std::vector<std::pair<std::string, std::string>> found;
  for (auto at = text.find(head); at != std::string::npos; at = text.find(head, at + 1)) {
    const auto status = at + head.size();
    const auto dataLabel = text.find_first_not_of("0123456789", status);
    if (dataLabel == status || text.compare(dataLabel, 5, "data:") != 0) continue;
    const auto data = dataLabel + 5;
    const auto end = text.find_first_not_of("0123456789", data);
    if (end == data || text.compare(end, 2, "\n\n") != 0) continue;
    found.emplace_back(text.substr(status, dataLabel - status), text.substr(data, end - data));
  }
  return found;
}

class EndToEndTest : public ::testing::TestWithParam<int> {
 protected:
  void TearDown() override {
    if (HasFailure()) {
      if (server) std::cerr << "server console:\n" << server->console();
      if (client) std::cerr << "client console:\n" << client->console();
    }
  }

  TempDir temp;
  NullModem cable{kSocatPath, temp.path()};
  std::unique_ptr<ProgramRun> server;
  std::unique_ptr<ProgramRun> client;
};

TEST_P(EndToEndTest, ClientReportsTheServersValues) {
  const std::string level = std::to_string(GetParam());
  server = std::make_unique<ProgramRun>(
      kServerPath, std::vector<std::string>{"-d", cable.endB(), "-v", level}, temp.sub("server"));
  ASSERT_TRUE(waitUntil([&] { return holdsOpen(server->child().pid(), cable.endB()); },
                        milliseconds(5000)));
  client = std::make_unique<ProgramRun>(
      kClientPath, std::vector<std::string>{"-d", cable.endA(), "-v", level}, temp.sub("client"));

  // Two good cycles; allow for one failed cycle on the way.
  ASSERT_TRUE(client->waitForConsole("[info]: status:", 2, milliseconds(20000)));

  // Each program writes its log files in its own working directory.
  const std::string console = logText(client->workingDirectory());
  const std::set<unsigned> means = possibleMeans();
  std::size_t lines = 0;
  for (const auto& [status, data] : statusLines(console)) {
    ++lines;
    EXPECT_EQ(status, "0");
    EXPECT_EQ(means.count(std::stoul(data)), 1u) << "data:" << data;
  }
  EXPECT_GE(lines, 2u);
  EXPECT_EQ(lines, countOf(console, "[info]: status:")) << "a status line of another form";

  const std::string served = logText(server->workingDirectory());
  if (GetParam() == 0) {
    EXPECT_GE(countOf(served, "[debug]:  [] : [0] : [] RECV: "), 4u);
    EXPECT_GE(countOf(served, "[debug]:  [] : [0] : [] SENT: "), 4u);
  } else {
    EXPECT_EQ(countOf(served, "RECV: "), 0u);
    EXPECT_EQ(countOf(served, "SENT: "), 0u);
    EXPECT_EQ(countOf(console, "SENT: "), 0u);
  }

  EXPECT_TRUE(server->child().running());
  EXPECT_TRUE(client->child().running());
  EXPECT_TRUE(cable.running());
}

INSTANTIATE_TEST_SUITE_P(Levels, EndToEndTest, ::testing::Values(0, 3),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return "Level" + std::to_string(info.param);
                         });

// A program started in a folder that it may not write to. File modes do not count for root, who
// therefore starts it without the capability to override them.
std::unique_ptr<ProgramRun> runInReadOnlyFolder(const std::string& program,
                                                const std::string& device,
                                                const std::string& folder) {
  using std::filesystem::perms;
  std::filesystem::create_directories(folder);
  std::filesystem::permissions(folder, perms::owner_read | perms::owner_exec);
  std::vector<std::string> arguments{program, "-d", device};
  if (::geteuid() == 0) {
    arguments.insert(arguments.begin(),
                     {"--bounding-set=-dac_override", "--inh-caps=-dac_override"});
  }
  return std::make_unique<ProgramRun>(SETPRIV_PATH, arguments, folder);
}

using UnwritableFolderTest = EndToEndTest;

TEST_F(UnwritableFolderTest, BothProgramsGoOnSayItOnceAndResumeTheirLogFiles) {
  server = runInReadOnlyFolder(kServerPath, cable.endB(), temp.sub("server"));
  ASSERT_TRUE(waitUntil([&] { return holdsOpen(server->child().pid(), cable.endB()); },
                        milliseconds(5000)));
  client = runInReadOnlyFolder(kClientPath, cable.endA(), temp.sub("client"));
  ASSERT_TRUE(client->waitForConsole("[info]: status:", 1, milliseconds(20000)));

  for (ProgramRun* run : {server.get(), client.get()}) {
    const std::string& folder = run->workingDirectory();
    EXPECT_TRUE(logFiles(folder).empty()) << folder;
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    EXPECT_TRUE(
        waitUntil([&] { return countOf(logText(folder), "RECV: ") > 0; }, milliseconds(20000)))
        << folder;
    EXPECT_EQ(countOf(run->console(), "The log file cannot be written ("), 1u) << folder;
    EXPECT_TRUE(run->child().running()) << folder;
  }
}

}  // namespace
