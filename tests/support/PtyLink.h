#pragma once

#include <poll.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <thread>

#include "support/PtyPair.h"

// A virtual null-modem inside the test process: two pty pairs whose masters a bridge thread
// joins, so that whatever is written to one slave can be read from the other. Each side's code
// opens its slave by name (nameA(), nameB()). The bridge stops and joins on destruction.
class PtyLink {
 public:
  PtyLink() {
    if (::pipe(stopPipe) != 0) throw std::runtime_error("pipe failed");
    bridge = std::thread([this] { run(); });
  }
  ~PtyLink() {
    const char stop = 0;
    (void)!::write(stopPipe[1], &stop, 1);
    bridge.join();
    ::close(stopPipe[0]);
    ::close(stopPipe[1]);
  }
  PtyLink(const PtyLink&) = delete;
  PtyLink& operator=(const PtyLink&) = delete;

  const std::string& nameA() const { return a.name(); }
  const std::string& nameB() const { return b.name(); }

 private:
  void run() {
    pollfd fds[3] = {
        {a.masterFd(), POLLIN, 0}, {b.masterFd(), POLLIN, 0}, {stopPipe[0], POLLIN, 0}};
    for (;;) {
      if (::poll(fds, 3, -1) < 0) continue;
      if (fds[2].revents != 0) return;
      if (fds[0].revents & POLLIN) copy(a.masterFd(), b.masterFd());
      if (fds[1].revents & POLLIN) copy(b.masterFd(), a.masterFd());
    }
  }

  static void copy(int from, int to) {
    unsigned char chunk[4096];
    const ssize_t n = ::read(from, chunk, sizeof chunk);
    for (ssize_t done = 0; n > 0 && done < n;) {
      const ssize_t w = ::write(to, chunk + done, static_cast<std::size_t>(n - done));
      if (w <= 0) return;
      done += w;
    }
  }

  PtyPair a;
  PtyPair b;
  int stopPipe[2] = {-1, -1};
  std::thread bridge;
};
