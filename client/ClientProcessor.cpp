/*
 * Polls the radar from a thread that the constructor starts once the driver has opened its port. A
 * runtime_error from an exchange is logged and the loop goes on with the next pass. An
 * interruption instead abandons the pass and wakes a caller blocked in wait().
 */
#include "client/ClientProcessor.h"

#include <boost/bind/bind.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/log/trivial.hpp>
#include <boost/make_shared.hpp>
#include <stdexcept>

namespace {

constexpr int kErrorLevel = 3;
constexpr long kCyclePauseMs = 3000;
constexpr long kFailurePauseMs = 5000;
constexpr long kCycleGapMs = 10;

// Boost's sleep is an interruption point: interrupt() ends it early with thread_interrupted, which
// is no std::exception and so passes the runtime_error handler.
void pause(long milliseconds) {
  boost::this_thread::sleep(boost::posix_time::milliseconds(milliseconds));
}

}  // namespace

ClientProcessor::ClientProcessor(boost::shared_ptr<Ormide8::ILogger> logger, std::uint8_t address,
                                 const std::string& device, int baudRate, int /*level*/)
    : logger(logger) {
  radar =
      boost::make_shared<Quastel::Radar>(this->logger.get(), address, std::string(device.c_str()),
                                         static_cast<unsigned int>(baudRate));
  // Last, so that the thread finds every member in place.
  workerThread = boost::thread(boost::bind(&ClientProcessor::run, this));
}

void ClientProcessor::wait() {
  boost::unique_lock<boost::mutex> lock(conditionMutex);
  condition.wait(lock);
}

void ClientProcessor::run() {
  bool firstPass = true;
  for (;;) {
    try {
      try {
        if (firstPass) {
          radar->requestInit();
          radar->requestSetAddress(radar->getAddress());
          firstPass = false;
        }
        // Held as unsigned int because the stream would write the driver's 8-bit values as
        // characters, 83 as "S".
        const unsigned int status = radar->requestStatus();
        const unsigned int data = radar->requestData();
        BOOST_LOG_TRIVIAL(info) << "status:" << status << "data:" << data << "\n";
        pause(kCyclePauseMs);
      } catch (const std::runtime_error& error) {
        logger->log(kErrorLevel, error.what());
        pause(kFailurePauseMs);
      }
      // Follows both outcomes, so a good pass pauses 3010 ms in all, a failed one 5010 ms.
      pause(kCycleGapMs);
    } catch (const boost::thread_interrupted&) {
      boost::unique_lock<boost::mutex> lock(conditionMutex);
      condition.notify_one();
    }
  }
}
