#pragma once

#include <limits.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/ChildProcess.h"

// Paths of the programs under test, given by the build.
constexpr char kClientPath[] = CLIENT_PATH;
constexpr char kServerPath[] = SERVER_PATH;
constexpr char kSocatPath[] = SOCAT_PATH;

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

inline double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline std::size_t countOf(const std::string& text, const std::string& needle) {
  std::size_t count = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
    ++count;
  }
  return count;
}

// Polls the condition until it holds or the time-out runs out; returns its last value.
template <class Condition>
bool waitUntil(Condition condition, milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!condition()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(milliseconds(20));
  }
  return true;
}

// The names of the log files in a directory.
inline std::vector<std::string> logFiles(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("radar.", 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".log") {
      names.push_back(name);
    }
  }
  return names;
}

// True when the process holds the file (a device, after symbolic links) open.
inline bool holdsOpen(pid_t pid, const std::string& path) {
  std::error_code error;
  const auto target = std::filesystem::canonical(path, error);
  if (error) return false;
  const std::string fdDirectory = "/proc/" + std::to_string(pid) + "/fd";
  for (const auto& entry : std::filesystem::directory_iterator(fdDirectory, error)) {
    std::error_code linkError;
    if (std::filesystem::read_symlink(entry.path(), linkError) == target) return true;
  }
  return false;
}

inline const std::vector<std::string> kClassicEnvironment{"LC_ALL=C"};

// One run of `client` or `server` in a working directory of its own, where only its log files
// appear. Its console (standard error) and standard output go to files beside that directory.
// The locale is pinned to C unless the caller names another environment.
class ProgramRun {
 public:
  ProgramRun(const std::string& program, const std::vector<std::string>& arguments,
             const std::string& directory,
             const std::vector<std::string>& environment = kClassicEnvironment)
      : directory(directory),
        consolePath(prepared(directory) + ".console"),
        outputPath(directory + ".stdout"),
        process(program, arguments,
                ChildProcess::Options{directory, outputPath, consolePath, environment}) {}

  std::string console() const { return readFile(consolePath); }
  std::string output() const { return readFile(outputPath); }
  const std::string& workingDirectory() const { return directory; }
  ChildProcess& child() { return process; }

  // Waits until the console holds the text at least count times.
  bool waitForConsole(const std::string& text, std::size_t count, milliseconds timeout) {
    return waitUntil([&] { return countOf(console(), text) >= count; }, timeout);
  }

 private:
  static const std::string& prepared(const std::string& directory) {
    std::filesystem::create_directories(directory);
    return directory;
  }

  std::string directory;
  std::string consolePath;
  std::string outputPath;
  ChildProcess process;
};
