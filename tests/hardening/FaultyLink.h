#pragma once

#include <poll.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <deque>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/PtyPair.h"

// A null-modem between two pseudo-terminals that damages what it carries. Each side's program
// opens its slave by name; a thread copies every burst of bytes from one master to the other.
// While faults are on, a burst is damaged now and then, one fault at a time in a fixed rotation:
// a flipped bit, a dropped byte, a duplicated byte, a stray byte in front, or the burst held back
// past the programs' read time-out.
class FaultyLink {
 public:
  enum Fault { FlipBit, DropByte, DuplicateByte, StrayByte, HoldBack, kFaultKinds };

  // probability: the chance that a burst is damaged while faults are on.
  explicit FaultyLink(double probability, unsigned seed = 20261221)
      : probability(probability), random(seed) {
    bridge = std::thread([this] { run(); });
  }
  ~FaultyLink() {
    stopping = true;
    bridge.join();
  }
  FaultyLink(const FaultyLink&) = delete;
  FaultyLink& operator=(const FaultyLink&) = delete;

  const std::string& firstName() const { return first.name(); }
  const std::string& secondName() const { return second.name(); }

  void setFaults(bool on) { faultsOn = on; }
  std::array<int, kFaultKinds> faultCounts() const {
    std::lock_guard<std::mutex> lock(mutex);
    return counts;
  }

 private:
  using Clock = std::chrono::steady_clock;
  struct Held {
    Clock::time_point due;
    const PtyPair* to;
    std::vector<unsigned char> bytes;
  };
  static constexpr std::chrono::milliseconds kHoldBack{3500};

  void run() {
    while (!stopping) {
      pollfd fds[2] = {{first.masterFd(), POLLIN, 0}, {second.masterFd(), POLLIN, 0}};
      ::poll(fds, 2, 20);
      if (fds[0].revents & POLLIN) forward(first, second);
      if (fds[1].revents & POLLIN) forward(second, first);
      releaseHeld();
    }
  }

  void forward(const PtyPair& from, const PtyPair& to) {
    unsigned char chunk[1024];
    ssize_t n = ::read(from.masterFd(), chunk, sizeof chunk);
    if (n <= 0) return;
    std::vector<unsigned char> bytes(chunk, chunk + n);
    if (faultsOn && std::bernoulli_distribution(probability)(random)) {
      if (damage(bytes, to)) return;
    }
    to.send(bytes);
  }

  // Returns true when the burst was taken away to be sent later.
  bool damage(std::vector<unsigned char>& bytes, const PtyPair& to) {
    Fault fault = static_cast<Fault>(next++ % kFaultKinds);
    {
      std::lock_guard<std::mutex> lock(mutex);
      ++counts[fault];
    }
    std::uniform_int_distribution<std::size_t> position(0, bytes.size() - 1);
    switch (fault) {
      case FlipBit:
        bytes[position(random)] ^= static_cast<unsigned char>(1u << (random() % 8));
        return false;
      case DropByte:
        bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(position(random)));
        return false;
      case DuplicateByte: {
        auto at = bytes.begin() + static_cast<std::ptrdiff_t>(position(random));
        bytes.insert(at, *at);
        return false;
      }
      case StrayByte:
        bytes.insert(bytes.begin(), static_cast<unsigned char>(random()));
        return false;
      case HoldBack:
        held.push_back({Clock::now() + kHoldBack, &to, bytes});
        return true;
      case kFaultKinds:
        break;
    }
    return false;
  }

  void releaseHeld() {
    while (!held.empty() && held.front().due <= Clock::now()) {
      held.front().to->send(held.front().bytes);
      held.pop_front();
    }
  }

  PtyPair first;
  PtyPair second;
  const double probability;
  std::mt19937 random;
  std::atomic<bool> faultsOn{false};
  std::atomic<bool> stopping{false};
  unsigned next = 0;
  std::deque<Held> held;
  mutable std::mutex mutex;
  std::array<int, kFaultKinds> counts{};
  std::thread bridge;
};
