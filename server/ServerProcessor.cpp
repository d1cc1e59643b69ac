#include "server/ServerProcessor.h"

#include <boost/bind/bind.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/make_shared.hpp>
#include <boost/system/system_error.hpp>
#include <cstdlib>
#include <ctime>
#include <stdexcept>

namespace {

constexpr int kErrorLevel = 3;
// The data value stays below 255.
constexpr int kValueModulus = 255;
// A dead line fails every read at once; without a pause its errors would fill the disk. Short
// enough that a request arriving meanwhile is answered within the client's time-out.
constexpr long kPortErrorPauseMs = 1000;

}  // namespace

ServerProcessor::ServerProcessor(boost::shared_ptr<Ormide8::ILogger> logger, std::uint8_t address,
                                 const std::string& device, int baudRate, int /*level*/)
    : logger(logger) {
  radar = boost::make_shared<Quastel::Radar>(this->logger.get(), address, device,
                                             static_cast<unsigned int>(baudRate));
  // Last, so that the thread finds the driver in place.
  workerThread = boost::thread(boost::bind(&ServerProcessor::run, this));
}

void ServerProcessor::wait() {
  boost::unique_lock<boost::mutex> lock(conditionMutex);
  condition.wait(lock);
}

void ServerProcessor::run() {
  // On the thread that draws: the Windows C runtime keeps rand's state per thread.
  std::srand(static_cast<unsigned int>(std::time(nullptr)));
  for (;;) {
    try {
      try {
        radar->serveRequest(static_cast<std::uint8_t>(std::rand() % kValueModulus));
      } catch (const boost::system::system_error& error) {
        logger->log(kErrorLevel, error.what());
        boost::this_thread::sleep(boost::posix_time::milliseconds(kPortErrorPauseMs));
      } catch (const std::runtime_error& error) {
        logger->log(kErrorLevel, error.what());
      }
    } catch (const boost::thread_interrupted&) {
      boost::unique_lock<boost::mutex> lock(conditionMutex);
      condition.notify_one();
    }
  }
}
