#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <functional>
#include <locale>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "device/Radar.h"
#include "support/Frames.h"
#include "support/PtyPair.h"
#include "support/RecordingLogger.h"

namespace devicetest {

using Bytes = std::vector<unsigned char>;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr std::uint8_t kUnit = 100;
// What the driver's read waits before it gives up.
constexpr long long kReadTimeoutMs = 3000;
// Generous slack on top of a time-out, for loaded machines.
constexpr long long kSlackMs = 2000;
// How long a test listens to be sure that nothing was sent.
constexpr milliseconds kQuietWindow(300);

// Digits grouped by three with a comma, whatever locales the machine has generated.
class GroupingNumpunct : public std::numpunct<char> {
 protected:
  char do_thousands_sep() const override { return ','; }
  std::string do_grouping() const override { return "\3"; }
};

inline std::locale groupingLocale() {
  return std::locale(std::locale::classic(), new GroupingNumpunct);
}

// Installs a global locale for the life of the object and puts the previous one back.
class ScopedGlobalLocale {
 public:
  explicit ScopedGlobalLocale(const std::locale& locale) : previous(std::locale::global(locale)) {}
  ~ScopedGlobalLocale() { std::locale::global(previous); }
  ScopedGlobalLocale(const ScopedGlobalLocale&) = delete;
  ScopedGlobalLocale& operator=(const ScopedGlobalLocale&) = delete;

 private:
  std::locale previous;
};

// The dump of a frame as the log must show it: the prefix, then " XX" per byte.
inline std::string dumpOf(const std::string& prefix, const Bytes& frame) {
  std::string text = prefix;
  for (unsigned char byte : frame) {
    char digits[4];
    std::snprintf(digits, sizeof digits, " %02X", byte);
    text += digits;
  }
  return text;
}

inline long long msSince(Clock::time_point start) {
  return std::chrono::duration_cast<milliseconds>(Clock::now() - start).count();
}

// The text of what fn throws as std::runtime_error, or "" when it returns.
inline std::string errorText(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "";
}

// Runs work on a thread of its own and keeps the text of what it threw; join() waits for it.
class Peer {
 public:
  explicit Peer(std::function<void()> work) : thread([this, work] { error = errorText(work); }) {}
  ~Peer() { join(); }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  // The thrown text, or "" when the work returned.
  const std::string& join() {
    if (thread.joinable()) thread.join();
    return error;
  }

 private:
  std::string error;
  std::thread thread;
};

// A Radar with unit address 100 on the slave of a pty; the test is the other end of the line.
class RadarOnPty : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_THROW(radar = std::make_unique<Quastel::Radar>(&logger, kUnit, pty.name(), 115200));
  }
  void TearDown() override { joinAnswer(); }

  // Plays the device for one exchange: reads the request frame off the line, keeps it in
  // request, then writes reply (nothing when it is empty).
  void answerNextRequest(Bytes reply, std::size_t requestSize = 11) {
    peer = std::make_unique<Peer>([this, reply, requestSize] {
      request = pty.receive(requestSize, milliseconds(kReadTimeoutMs + kSlackMs));
      if (!reply.empty()) pty.send(reply);
    });
  }
  // Waits for the played exchange and gives back the request that came.
  Bytes joinAnswer() {
    if (peer) peer->join();
    peer.reset();
    return request;
  }

  std::vector<std::string> messages() const {
    std::vector<std::string> texts;
    for (const auto& record : logger.snapshot()) texts.push_back(record.message);
    return texts;
  }

  PtyPair pty;
  RecordingLogger logger;
  std::unique_ptr<Quastel::Radar> radar;
  Bytes request;  // written by the peer: declared first, so that the peer ends before it
  std::unique_ptr<Peer> peer;
};

}  // namespace devicetest
