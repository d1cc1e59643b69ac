#include <gtest/gtest.h>

#include <atomic>
#include <boost/system/system_error.hpp>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "serial/SerialPort.h"
#include "support/PtyPair.h"

namespace {

using boost::asio::serial_port_base;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

std::unique_ptr<SerialPort> openPort(const std::string& name, unsigned int baudRate = 115200) {
  return std::make_unique<SerialPort>(
      name, baudRate, serial_port_base::parity(serial_port_base::parity::none),
      serial_port_base::character_size(8),
      serial_port_base::flow_control(serial_port_base::flow_control::none),
      serial_port_base::stop_bits(serial_port_base::stop_bits::one));
}

std::vector<unsigned char> pattern(std::size_t size, unsigned char first) {
  std::vector<unsigned char> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(first + i);
  return bytes;
}

long long msSince(Clock::time_point start) {
  return std::chrono::duration_cast<milliseconds>(Clock::now() - start).count();
}

// Owns a pty pair and the SerialPort on its slave; the test plays the far end on the master,
// from a helper thread when the bytes must come while a read is waiting.
class SerialPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_THROW(port = openPort(pty.name()));
    ASSERT_TRUE(port->isOpen());
  }
  void TearDown() override {
    for (auto& t : peers) t.join();
  }

  void sendAfter(milliseconds delay, std::vector<unsigned char> bytes) {
    peers.emplace_back([this, delay, bytes] {
      std::this_thread::sleep_for(delay);
      pty.send(bytes);
    });
  }
  void joinPeers() {
    for (auto& t : peers) t.join();
    peers.clear();
  }

  PtyPair pty;
  std::unique_ptr<SerialPort> port;
  std::vector<std::thread> peers;
};

TEST_F(SerialPortTest, ReadJoinsPiecesInOrder) {
  port->setTimeout(boost::posix_time::seconds(5));
  sendAfter(milliseconds(20), {1, 2, 3});
  sendAfter(milliseconds(120), {4, 5});
  sendAfter(milliseconds(220), {6, 7, 8, 9, 10});
  std::vector<unsigned char> buffer(10);
  ASSERT_NO_THROW(port->read(buffer));
  EXPECT_EQ(buffer, pattern(10, 1));
}

TEST_F(SerialPortTest, ReadOfNothingTimesOutAfterTheTimeout) {
  port->setTimeout(boost::posix_time::milliseconds(300));
  std::vector<unsigned char> buffer(4);
  auto start = Clock::now();
  try {
    port->read(buffer);
    FAIL() << "read returned without data";
  } catch (const timeout_exception& e) {
    EXPECT_STREQ(e.what(), "Timeout expired");
  }
  auto elapsed = msSince(start);
  EXPECT_GE(elapsed, 300);
  EXPECT_LT(elapsed, 300 + 2000);
  EXPECT_EQ(buffer.size(), 4u);
}

TEST_F(SerialPortTest, TimeoutAfterPartOfTheBytesLeavesThePortUsable) {
  port->setTimeout(boost::posix_time::milliseconds(200));
  pty.send({1, 2, 3});
  std::vector<unsigned char> buffer(6);
  EXPECT_THROW(port->read(buffer), timeout_exception);
  EXPECT_TRUE(port->isOpen());

  sendAfter(milliseconds(50), pattern(6, 40));
  ASSERT_NO_THROW(port->read(buffer));
  EXPECT_EQ(buffer, pattern(6, 40));
}

TEST_F(SerialPortTest, BytesThatComeAfterATimeOutGoToTheNextRead) {
  port->setTimeout(boost::posix_time::milliseconds(150));
  std::vector<unsigned char> buffer(4);
  EXPECT_THROW(port->read(buffer), timeout_exception);
  pty.send(pattern(4, 7));
  std::this_thread::sleep_for(milliseconds(50));
  ASSERT_NO_THROW(port->read(buffer));
  EXPECT_EQ(buffer, pattern(4, 7));
}

// The one bug every serial class gets wrong once: a completion of one read leaking into the
// next. Bytes land right at the deadline; whatever each racing read decides, the reads after it
// must neither time out at once nor return before their own bytes are there.
TEST_F(SerialPortTest, ARaceAtTheDeadlineLeavesLaterReadsUnaffected) {
  const int kDeadlineMs = 20;
  std::vector<unsigned char> buffer(4);
  int completed = 0, timedOut = 0;
  // Around the deadline, and far enough to each side for both outcomes to come up.
  const std::vector<int> offsetsMs{-kDeadlineMs, -2, -1, 0, 1, 2, 2 * kDeadlineMs};
  for (std::size_t i = 0; i < 6 * offsetsMs.size(); ++i) {
    port->setTimeout(boost::posix_time::milliseconds(kDeadlineMs));
    sendAfter(milliseconds(kDeadlineMs + offsetsMs[i % offsetsMs.size()]),
              pattern(4, static_cast<unsigned char>(i)));
    try {
      port->read(buffer);
      ++completed;
      EXPECT_EQ(buffer, pattern(4, static_cast<unsigned char>(i)));
    } catch (const timeout_exception&) {
      ++timedOut;
    }
    joinPeers();
    std::this_thread::sleep_for(milliseconds(10));
    port->discardInput();

    // Nothing is sent: the read must wait out its whole time-out.
    port->setTimeout(boost::posix_time::milliseconds(60));
    auto start = Clock::now();
    EXPECT_THROW(port->read(buffer), timeout_exception) << "iteration " << i;
    EXPECT_GE(msSince(start), 60) << "iteration " << i;

    // Bytes come late but within the time-out: the read must wait for them.
    port->setTimeout(boost::posix_time::seconds(2));
    start = Clock::now();
    sendAfter(milliseconds(30), pattern(4, 200));
    ASSERT_NO_THROW(port->read(buffer)) << "iteration " << i;
    EXPECT_GE(msSince(start), 30) << "iteration " << i;
    EXPECT_EQ(buffer, pattern(4, 200));
    joinPeers();
  }
  EXPECT_GT(completed, 0);
  EXPECT_GT(timedOut, 0);
}

// While bytes drip in, the timer can win with one step of the read already completed and queued,
// which no cancel reaches. That step must be the read's last, whether the drip goes on or stops.
TEST_F(SerialPortTest, BytesArrivingAcrossTheDeadlineDoNotKeepTheReadAlive) {
  constexpr milliseconds kPatience(3000);
  port->setTimeout(boost::posix_time::milliseconds(2));
  std::vector<unsigned char> neverFull(1 << 20);
  // A full line must not block the peer.
  ASSERT_EQ(::fcntl(pty.masterFd(), F_SETFL, O_NONBLOCK), 0);

  for (int round = 0; round < 100; ++round) {
    const milliseconds dripTime = round % 2 == 0 ? milliseconds(5) : kPatience;
    std::atomic<bool> readEnded{false};
    bool hungUp = false;
    peers.emplace_back([&] {
      const auto start = Clock::now();
      while (!readEnded && Clock::now() - start < kPatience) {
        if (Clock::now() - start < dripTime) (void)!::write(pty.masterFd(), "x", 1);
        // Spins: a sleep cannot be this short.
        const auto next = Clock::now() + std::chrono::microseconds(10);
        while (Clock::now() < next) continue;
      }
      // Only a hang-up frees a read that has lost its time-out.
      hungUp = !readEnded;
      if (hungUp) pty.closeMaster();
    });
    EXPECT_THROW(port->read(neverFull), timeout_exception) << "round " << round;
    readEnded = true;
    joinPeers();
    ASSERT_FALSE(hungUp) << "the read outlived its time-out in round " << round;
  }
}

TEST_F(SerialPortTest, ZeroTimeoutWaitsAsLongAsTheBytesTake) {
  port->setTimeout(boost::posix_time::seconds(0));
  std::vector<unsigned char> buffer(3);
  auto start = Clock::now();
  sendAfter(milliseconds(600), pattern(3, 1));
  ASSERT_NO_THROW(port->read(buffer));
  EXPECT_GE(msSince(start), 600);
  EXPECT_EQ(buffer, pattern(3, 1));
}

TEST_F(SerialPortTest, ReadIntoAnEmptyBufferReturnsAtOnce) {
  port->setTimeout(boost::posix_time::seconds(5));
  std::vector<unsigned char> buffer;
  auto start = Clock::now();
  ASSERT_NO_THROW(port->read(buffer));
  EXPECT_LT(msSince(start), 2500);
  EXPECT_TRUE(buffer.empty());
}

TEST_F(SerialPortTest, WriteReachesThePeerWhole) {
  auto bytes = pattern(300, 0);
  ASSERT_NO_THROW(port->write(bytes));
  EXPECT_EQ(pty.receive(bytes.size(), milliseconds(2000)), bytes);
}

TEST_F(SerialPortTest, HangUpFailsTheReadWithItsRealCause) {
  port->setTimeout(boost::posix_time::seconds(3));
  peers.emplace_back([this] {
    std::this_thread::sleep_for(milliseconds(100));
    pty.closeMaster();
  });
  std::vector<unsigned char> buffer(4);
  try {
    port->read(buffer);
    FAIL() << "read returned on a hung-up line";
  } catch (const timeout_exception&) {
    FAIL() << "a hang-up was reported as a time-out";
  } catch (const boost::system::system_error& e) {
    std::string text = e.what();
    EXPECT_EQ(text.rfind("Error while reading: ", 0), 0u) << text;
    EXPECT_TRUE(e.code()) << text;
    EXPECT_EQ(text.find("Success"), std::string::npos) << text;
  }
  EXPECT_TRUE(port->isOpen());
}

TEST_F(SerialPortTest, CloseIsHarmlessTwice) {
  port->close();
  EXPECT_FALSE(port->isOpen());
  EXPECT_NO_THROW(port->close());
  EXPECT_FALSE(port->isOpen());
}

TEST(SerialPortOpen, AMissingDeviceFailsInOpen) {
  try {
    openPort("/dev/no-such-serial-device");
    FAIL() << "opened a device that does not exist";
  } catch (const boost::system::system_error& e) {
    EXPECT_EQ(std::string(e.what()).rfind("open", 0), 0u) << e.what();
  }
}

TEST(SerialPortOpen, ARefusedBaudRateFailsInSetOption) {
  PtyPair pty;
  try {
    openPort(pty.name(), 12345);
    FAIL() << "a pty took baud rate 12345";
  } catch (const boost::system::system_error& e) {
    EXPECT_EQ(std::string(e.what()).rfind("set_option", 0), 0u) << e.what();
  }
}

TEST(TimeoutException, IsCaughtAsRuntimeError) {
  try {
    throw timeout_exception("Timeout expired");
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Timeout expired");
  }
}

}  // namespace
