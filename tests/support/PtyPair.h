#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// A pseudo-terminal pair for tests that play the far end of a serial line. The code under test
// opens the slave by name; the test writes and reads the master. The slave descriptor is kept
// open for the life of the pair so that the line never looks hung up by accident.
class PtyPair {
 public:
  PtyPair() {
    char name[256] = {};
    if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) {
      throw std::runtime_error("openpty failed");
    }
    slaveName = name;
    termios settings{};
    ::tcgetattr(slave, &settings);
    ::cfmakeraw(&settings);
    ::tcsetattr(slave, TCSANOW, &settings);
  }
  ~PtyPair() {
    closeMaster();
    if (slave >= 0) ::close(slave);
  }
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  const std::string& name() const { return slaveName; }
  int masterFd() const { return master; }

  // Writes all bytes to the master end, as the far end of the line.
  void send(const std::vector<unsigned char>& bytes) const {
    std::size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::write(master, bytes.data() + done, bytes.size() - done);
      if (n < 0) throw std::runtime_error("write to pty master failed");
      done += static_cast<std::size_t>(n);
    }
  }

  // Reads up to count bytes from the master end, waiting at most timeout for all of them.
  std::vector<unsigned char> receive(std::size_t count, std::chrono::milliseconds timeout) const {
    std::vector<unsigned char> bytes;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (bytes.size() < count) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{master, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      unsigned char chunk[512];
      std::size_t want = std::min(sizeof chunk, count - bytes.size());
      ssize_t n = ::read(master, chunk, want);
      if (n <= 0) break;
      bytes.insert(bytes.end(), chunk, chunk + n);
    }
    return bytes;
  }

  // Hangs up the line: the slave side then reads an error.
  void closeMaster() {
    if (master >= 0) ::close(master);
    master = -1;
  }

 private:
  int master = -1;
  int slave = -1;
  std::string slaveName;
};
