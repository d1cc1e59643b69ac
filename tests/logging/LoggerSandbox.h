#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <ostream>
#include <regex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "support/TempDir.h"

// The logging library's core is global to a process, so each scenario that makes a Logger runs
// in a forked child of its own. The child works in a fresh temporary directory, where the log
// files appear, with its standard error (std::clog, the console sink) sent to the file
// "console.txt" there, and may tell the test what it saw through the stream "report.txt".
// The scenario runs outside GoogleTest: it reports through the stream or by throwing.
class LoggerSandbox {
 public:
  using Scenario = std::function<void(std::ostream& report)>;

  LoggerSandbox() = default;
  LoggerSandbox(const LoggerSandbox&) = delete;
  LoggerSandbox& operator=(const LoggerSandbox&) = delete;

  // Runs the scenario in a child and succeeds when the child returns from it.
  ::testing::AssertionResult run(const Scenario& scenario) { return expectEnd(scenario, 0); }

  // Runs the scenario in a child and succeeds when the child ends by SIGKILL, as the programs
  // end in service; the scenario kills itself.
  ::testing::AssertionResult runUntilKilled(const Scenario& scenario) {
    return expectEnd(scenario, SIGKILL);
  }

  // The names of the log files in the directory, sorted.
  std::vector<std::string> logFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("radar.", 0) == 0 && name.size() > 4 &&
          name.compare(name.size() - 4, 4, ".log") == 0) {
        names.push_back(name);
      }
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string read(const std::string& name) const {
    std::ifstream in(dir / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::string console() const { return read("console.txt"); }
  std::string report() const { return read("report.txt"); }

  TempDir temp;
  const std::filesystem::path dir{temp.path()};

 private:
  static constexpr std::chrono::seconds kChildLimit{60};
  static constexpr int kScenarioThrew = 3;

  ::testing::AssertionResult expectEnd(const Scenario& scenario, int expectedSignal) {
    const pid_t pid = ::fork();
    if (pid < 0) return ::testing::AssertionFailure() << "fork failed";
    if (pid == 0) runChild(scenario);

    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + kChildLimit;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return ::testing::AssertionFailure() << "the scenario did not end within the limit";
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (expectedSignal == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
      return ::testing::AssertionSuccess();
    }
    if (expectedSignal != 0 && WIFSIGNALED(status) && WTERMSIG(status) == expectedSignal) {
      return ::testing::AssertionSuccess();
    }
    ::testing::AssertionResult failure = ::testing::AssertionFailure();
    if (WIFEXITED(status)) failure << "the scenario exited with " << WEXITSTATUS(status);
    if (WIFSIGNALED(status)) failure << "the scenario ended by signal " << WTERMSIG(status);
    return failure << "; its report: " << report();
  }

  [[noreturn]] void runChild(const Scenario& scenario) {
    int code = 0;
    {
      std::ofstream report(dir / "report.txt");
      try {
        std::filesystem::current_path(dir);
        const int console = ::open("console.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (console < 0 || ::dup2(console, STDERR_FILENO) < 0) {
          throw std::runtime_error("cannot send the standard error to console.txt");
        }
        ::close(console);
        scenario(report);
      } catch (const std::exception& e) {
        report << "\nthrew: " << e.what();
        code = kScenarioThrew;
      }
    }
    // Nothing of the test program's own state is to be unwound or flushed in the child.
    ::_exit(code);
  }
};

// One line of a sink, in the format "[%TimeStamp%] [%ThreadID%] [%Severity%]: %Message%".
struct LogLine {
  std::string timeStamp;
  std::string threadId;
  std::string severity;
  std::string message;
};

// The parts of a whole line, or nothing when the line is not in the format.
inline std::optional<LogLine> parseLine(const std::string& line) {
  static const std::regex format(
      R"(\[(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{6})\] \[(0x[0-9a-f]+)\] )"
      R"(\[(trace|debug|info|warning|error|fatal)\]: (.*))");
  std::smatch match;
  if (!std::regex_match(line, match, format)) return std::nullopt;
  return LogLine{match[1], match[2], match[3], match[4]};
}

// The lines of a text, each without its "\n"; empty lines are kept, and a last line without
// "\n" too.
inline std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string::size_type begin = 0;
  while (begin < text.size()) {
    const auto end = text.find('\n', begin);
    if (end == std::string::npos) {
      lines.push_back(text.substr(begin));
      break;
    }
    lines.push_back(text.substr(begin, end - begin));
    begin = end + 1;
  }
  return lines;
}

// The message parts of the lines of a text, every line being in the line format.
inline std::vector<std::string> messagesOf(const std::string& text) {
  std::vector<std::string> messages;
  for (const std::string& line : splitLines(text)) {
    const std::optional<LogLine> parsed = parseLine(line);
    if (!parsed) {
      ADD_FAILURE() << "not in the line format: " << line;
      continue;
    }
    messages.push_back(parsed->message);
  }
  return messages;
}

// The local time in a file name as "YYYY-MM-DD HH:MM:SS", and its counter.
inline std::pair<std::string, std::string> timeAndCounterOf(const std::string& name) {
  static const std::regex format(
      R"(radar\.\[(\d{4}-\d{2}-\d{2})\]\.\[(\d{2})-(\d{2})-(\d{2})\]\.\[(\d+)\]\.log)");
  std::smatch match;
  if (!std::regex_match(name, match, format)) {
    ADD_FAILURE() << "not a log file name: " << name;
    return {};
  }
  return {match[1].str() + " " + match[2].str() + ":" + match[3].str() + ":" + match[4].str(),
          match[5]};
}

// The local time now as "YYYY-MM-DD HH:MM:SS", comparable as text with the start of a time stamp.
inline std::string localTimeNow() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  ::localtime_r(&now, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
  return text;
}
