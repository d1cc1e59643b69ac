#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

// A program that a test starts and that ends with the test: the destructor stops it by its PID
// (SIGTERM, then SIGKILL when it lingers) and reaps it, also when the test fails early.
// Standard input is /dev/null; standard output and standard error go to files.
class ChildProcess {
 public:
  struct Options {
    std::string workingDirectory;  // empty: the test's own
    std::string stdoutPath = "/dev/null";
    std::string stderrPath = "/dev/null";
    // "NAME=VALUE" entries that replace or add to the test's environment.
    std::vector<std::string> environment;
  };

  ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
               const Options& options) {
    // Everything the child needs is made before fork, so that the child only calls
    // async-signal-safe functions until exec.
    std::vector<std::string> argvStrings{program};
    argvStrings.insert(argvStrings.end(), arguments.begin(), arguments.end());
    std::vector<std::string> envStrings = mergedEnvironment(options.environment);
    std::vector<char*> argv = pointers(argvStrings);
    std::vector<char*> envp = pointers(envStrings);
    const char* directory =
        options.workingDirectory.empty() ? nullptr : options.workingDirectory.c_str();
    const char* outPath = options.stdoutPath.c_str();
    const char* errPath = options.stderrPath.c_str();

    processId = ::fork();
    if (processId < 0) throw std::runtime_error("fork failed");
    if (processId == 0) {
      if (directory != nullptr && ::chdir(directory) != 0) ::_exit(126);
      int in = ::open("/dev/null", O_RDONLY);
      int out = ::open(outPath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int err = ::open(errPath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (in < 0 || out < 0 || err < 0) ::_exit(126);
      ::dup2(in, 0);
      ::dup2(out, 1);
      ::dup2(err, 2);
      ::closefrom(3);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
  }
  ~ChildProcess() { stop(); }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return processId; }

  // True while the process has not ended.
  bool running() {
    poll();
    return !exited;
  }

  // The exit status once the process has ended within the time-out; -1 when it was ended by
  // a signal; nothing when it still runs.
  std::optional<int> waitForExit(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (running() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!exited) return std::nullopt;
    return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -1;
  }

  // Ends the process by its PID and reaps it; does nothing once it has ended.
  void stop() {
    if (processId <= 0 || !running()) return;
    ::kill(processId, SIGTERM);
    if (!waitForExit(std::chrono::milliseconds(2000))) {
      ::kill(processId, SIGKILL);
      if (::waitpid(processId, &waitStatus, 0) == processId) exited = true;
    }
  }

 private:
  static std::vector<std::string> mergedEnvironment(const std::vector<std::string>& overrides) {
    std::vector<std::string> result;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string text(*entry);
      const std::string name = text.substr(0, text.find('='));
      bool replaced = false;
      for (const auto& o : overrides) replaced = replaced || o.substr(0, o.find('=')) == name;
      if (!replaced) result.push_back(text);
    }
    result.insert(result.end(), overrides.begin(), overrides.end());
    return result;
  }
  static std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> result;
    for (auto& s : strings) result.push_back(s.data());
    result.push_back(nullptr);
    return result;
  }
  void poll() {
    if (exited || processId <= 0) return;
    if (::waitpid(processId, &waitStatus, WNOHANG) == processId) exited = true;
  }

  pid_t processId = -1;
  bool exited = false;
  int waitStatus = 0;
};
