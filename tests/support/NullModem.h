#pragma once

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

#include "support/ChildProcess.h"

// socat's virtual null-modem cable: two linked pseudo-terminals, reached through the links
// endA() and endB() in the given directory. socat holds both ends open itself, so a program
// that closes one end is no hang-up for the other, and bytes written meanwhile wait in socat;
// use a fresh cable per test. The cable is cut (socat stopped by its PID) when the object ends.
class NullModem {
 public:
  NullModem(const std::string& socatPath, const std::string& directory)
      : a(directory + "/ttyA"),
        b(directory + "/ttyB"),
        socat(socatPath, {"pty,raw,echo=0,link=" + a, "pty,raw,echo=0,link=" + b},
              ChildProcess::Options{"", "/dev/null", directory + "/socat.txt", {}}) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!(std::filesystem::exists(a) && std::filesystem::exists(b))) {
      if (!socat.running() || std::chrono::steady_clock::now() > deadline) {
        throw std::runtime_error("socat did not make its two links in " + directory);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  const std::string& endA() const { return a; }
  const std::string& endB() const { return b; }
  bool running() { return socat.running(); }

 private:
  std::string a;
  std::string b;
  ChildProcess socat;
};
