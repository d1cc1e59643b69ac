#include "server/ServerProcessor.h"

#include <boost/bind/bind.hpp>
#include <boost/make_shared.hpp>
#include <cstdlib>
#include <ctime>
#include <stdexcept>

namespace {

constexpr int kErrorLevel = 3;
// The data value stays below 255.
constexpr int kValueModulus = 255;

}  // namespace

ServerProcessor::ServerProcessor(boost::shared_ptr<Ormide8::ILogger> logger, std::uint8_t address,
                                 const std::string& device, int baudRate, int /*level*/)
    : logger(logger) {
  std::srand(static_cast<unsigned int>(std::time(nullptr)));
  radar = boost::make_shared<Quastel::Radar>(this->logger.get(), address, device,
                                             static_cast<unsigned int>(baudRate));
  // Last, so that the thread finds the driver in place and the generator seeded.
  workerThread = boost::thread(boost::bind(&ServerProcessor::run, this));
}

void ServerProcessor::wait() {
  boost::unique_lock<boost::mutex> lock(conditionMutex);
  condition.wait(lock);
}

void ServerProcessor::run() {
  for (;;) {
    try {
      try {
        radar->serveRequest(static_cast<std::uint8_t>(std::rand() % kValueModulus));
      } catch (const std::runtime_error& error) {
        logger->log(kErrorLevel, error.what());
      }
    } catch (const boost::thread_interrupted&) {
      boost::unique_lock<boost::mutex> lock(conditionMutex);
      condition.notify_one();
    }
  }
}
