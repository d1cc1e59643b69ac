// Figures for the device driver, run by hand (not a test): request/reply round trips per second
// between a polling-side and a device-side Radar on a pty link, against a plain blocking
// read/write loop over the same link, and the device side's CPU time per exchange for both; and
// the same through SerialPort alone, which shows how much of the cost is the serial line's read
// with time-out. A pty is not slowed by its baud rate, so the time on a real line is computed.
// The loops take turns in short rounds, and each ratio is the median of the ratios of
// neighbouring rounds: absolute figures drift between runs, only ratios within a run count.
#include <fcntl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "device/Radar.h"
#include "logging/ILogger.h"
#include "serial/SerialPort.h"
#include "support/Frames.h"
#include "support/PtyLink.h"

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<unsigned char>;

constexpr std::uint8_t kUnit = 100;
constexpr unsigned int kBaudRate = 115200;
constexpr int kRounds = 21;
constexpr int kExchangesPerRound = 500;

// A logger at threshold 3: the driver composes every dump, and the logger drops it.
class DroppingLogger : public Ormide8::ILogger {
 public:
  Ormide8::IContract* queryContract(const char*) const override { return nullptr; }
  Ormide8::IContract* queryContract(const char*) override { return nullptr; }
  int level() override { return kThreshold; }
  void log(int level, const char*, std::uint32_t, const char*, const char* message) override {
    if (static_cast<std::uint32_t>(level) < static_cast<std::uint32_t>(kThreshold)) return;
    std::fprintf(stderr, "%s\n", message);
  }
  void log(int level, const char* message) override { log(level, "", 0, "", message); }

 private:
  static constexpr int kThreshold = 3;
};

double threadCpuSeconds() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

enum class Exchange { Status, Data };

struct Round {
  double exchangesPerSecond;
  double deviceCpuMicroseconds;  // per exchange
};

Bytes requestFrame(Exchange kind) {
  return kind == Exchange::Status ? frameOf(kUnit, 0x41, {0x02, 0x00, 0x00, 0x00, 0x00, 0x00})
                                  : frameOf(kUnit, 0x44, {0x07, 0x01, 0x3E, 0x00, 0x00, 0x00});
}

Bytes replyFrame(Exchange kind) {
  return kind == Exchange::Status ? frameOf(kUnit, 0x41, {0x02, 0x00, 0x20, 0x00, 0x00, 0x53})
                                  : frameOf(kUnit, 0x44, Bytes(251, 7));
}

// Runs device on a thread of its own, timing its CPU, while client runs on this thread.
template <typename Client, typename Device>
Round timeExchanges(Client client, Device device) {
  double deviceCpu = 0;
  std::exception_ptr deviceError;
  std::thread deviceThread([&] {
    try {
      const double cpuStart = threadCpuSeconds();
      for (int i = 0; i < kExchangesPerRound; ++i) device();
      deviceCpu = threadCpuSeconds() - cpuStart;
    } catch (...) {
      deviceError = std::current_exception();
    }
  });
  const auto start = Clock::now();
  try {
    for (int i = 0; i < kExchangesPerRound; ++i) client();
  } catch (...) {
    deviceThread.join();
    throw;
  }
  const double seconds = secondsSince(start);
  deviceThread.join();
  if (deviceError) std::rethrow_exception(deviceError);
  return {kExchangesPerRound / seconds, deviceCpu / kExchangesPerRound * 1e6};
}

Round radarRound(const PtyLink& link, Exchange kind) {
  DroppingLogger clientLog;
  DroppingLogger deviceLog;
  Quastel::Radar client(&clientLog, kUnit, link.nameA(), kBaudRate);
  Quastel::Radar device(&deviceLog, kUnit, link.nameB(), kBaudRate);
  return timeExchanges(
      [&] {
        if (kind == Exchange::Status) {
          client.requestStatus();
        } else {
          client.requestData();
        }
      },
      [&] { device.serveRequest(200); });
}

std::unique_ptr<SerialPort> openSerial(const std::string& name) {
  using boost::asio::serial_port_base;
  auto port = std::make_unique<SerialPort>(
      name, kBaudRate, serial_port_base::parity(serial_port_base::parity::none),
      serial_port_base::character_size(8),
      serial_port_base::flow_control(serial_port_base::flow_control::none),
      serial_port_base::stop_bits(serial_port_base::stop_bits::one));
  port->setTimeout(boost::posix_time::seconds(3));
  return port;
}

int openRaw(const std::string& name) {
  const int fd = ::open(name.c_str(), O_RDWR | O_NOCTTY);
  if (fd < 0) throw std::runtime_error("cannot open " + name);
  termios settings{};
  ::tcgetattr(fd, &settings);
  ::cfmakeraw(&settings);
  ::tcsetattr(fd, TCSANOW, &settings);
  return fd;
}

void writeAll(int fd, const Bytes& bytes) {
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) throw std::runtime_error("write failed");
    done += static_cast<std::size_t>(n);
  }
}

void readAll(int fd, Bytes& bytes) {
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) throw std::runtime_error("read failed");
    done += static_cast<std::size_t>(n);
  }
}

// The same exchange as bare blocking writes and reads of ready-made frames: the limit of the
// link on this machine.
Round plainRound(const PtyLink& link, Exchange kind) {
  const Bytes request = requestFrame(kind);
  const Bytes reply = replyFrame(kind);
  const int clientFd = openRaw(link.nameA());
  const int deviceFd = openRaw(link.nameB());
  Bytes clientIn(reply.size());
  Bytes deviceIn(request.size());
  try {
    const Round round = timeExchanges(
        [&] {
          writeAll(clientFd, request);
          readAll(clientFd, clientIn);
        },
        [&] {
          readAll(deviceFd, deviceIn);
          writeAll(deviceFd, reply);
        });
    ::close(clientFd);
    ::close(deviceFd);
    return round;
  } catch (...) {
    ::close(clientFd);
    ::close(deviceFd);
    throw;
  }
}

// Ready-made frames through SerialPort alone, without the driver: what the serial line's read
// with time-out costs by itself.
Round serialRound(const PtyLink& link, Exchange kind) {
  const Bytes request = requestFrame(kind);
  const Bytes reply = replyFrame(kind);
  auto client = openSerial(link.nameA());
  auto device = openSerial(link.nameB());
  Bytes clientIn(reply.size());
  Bytes deviceIn(request.size());
  return timeExchanges(
      [&] {
        client->write(request);
        client->read(clientIn);
      },
      [&] {
        device->read(deviceIn);
        device->write(reply);
      });
}

void printComparison(const char* name, const char* what, const std::vector<Round>& rounds,
                     const std::vector<Round>& plain, double rateGoal, double cpuGoal) {
  std::vector<double> rates, plainRates, rateRatios, cpu, plainCpu, cpuRatios;
  for (std::size_t i = 0; i < rounds.size(); ++i) {
    rates.push_back(rounds[i].exchangesPerSecond);
    plainRates.push_back(plain[i].exchangesPerSecond);
    rateRatios.push_back(rounds[i].exchangesPerSecond / plain[i].exchangesPerSecond);
    cpu.push_back(rounds[i].deviceCpuMicroseconds);
    plainCpu.push_back(plain[i].deviceCpuMicroseconds);
    cpuRatios.push_back(rounds[i].deviceCpuMicroseconds / plain[i].deviceCpuMicroseconds);
  }
  const double rateRatio = median(rateRatios);
  const double cpuRatio = median(cpuRatios);
  std::printf("%s exchange: %s %.0f/s, plain loop %.0f/s: ratio %.3f", name, what, median(rates),
              median(plainRates), rateRatio);
  if (rateGoal > 0) {
    std::printf(" (goal >= %.2f) %s", rateGoal, rateRatio >= rateGoal ? "met" : "MISSED");
  }
  std::printf("\n%s exchange: device CPU per exchange %s %.1f us, plain loop %.1f us: ratio %.2f",
              name, what, median(cpu), median(plainCpu), cpuRatio);
  if (cpuGoal > 0) {
    std::printf(" (goal <= %.2f) %s", cpuGoal, cpuRatio <= cpuGoal ? "met" : "MISSED");
  }
  std::printf("\n");
}

void compareRoundTrips(const char* name, Exchange kind, double rateGoal) {
  constexpr double kCpuGoal = 1.5;
  PtyLink link;
  std::vector<Round> plain, radar, serial;
  plainRound(link, kind);  // warm-up
  radarRound(link, kind);
  serialRound(link, kind);
  for (int i = 0; i < kRounds; ++i) {
    plain.push_back(plainRound(link, kind));
    radar.push_back(radarRound(link, kind));
    serial.push_back(serialRound(link, kind));
  }
  printComparison(name, "Radar", radar, plain, rateGoal, kCpuGoal);
  printComparison(name, "SerialPort alone", serial, plain, 0, 0);

  constexpr double kBitsPerByte = 10;  // start bit, 8 data bits, stop bit
  const std::size_t bytes = requestFrame(kind).size() + replyFrame(kind).size();
  std::printf("%s exchange: its %zu bytes take %.0f us on a real line at %u baud\n", name, bytes,
              bytes * kBitsPerByte / kBaudRate * 1e6, kBaudRate);
}

}  // namespace

int main() {
  try {
    std::printf("round trips on a pty link, logger threshold 3: %d rounds of %d exchanges\n",
                kRounds, kExchangesPerRound);
    compareRoundTrips("status", Exchange::Status, 0.90);
    compareRoundTrips("data", Exchange::Data, 0.85);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "radar_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
