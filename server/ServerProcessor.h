#pragma once

#include <boost/shared_ptr.hpp>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>
#include <cstdint>
#include <string>

#include "device/Radar.h"
#include "logging/ILogger.h"

// The server's worker: its own thread plays the radar, answering one request after another
// with a fresh pseudo-random value for the data reply. A failed pass is logged and the next
// one starts at once, or after a pause when the port itself failed; an idle line is paced by the
// driver's read time-out. The object must outlive its thread, which reaches it through `this`.
class ServerProcessor {
 public:
  // Opens the device through the driver, then starts the thread. The level is not used.
  ServerProcessor(boost::shared_ptr<Ormide8::ILogger> logger, std::uint8_t address,
                  const std::string& device, int baudRate, int level);
  ServerProcessor(const ServerProcessor&) = delete;
  ServerProcessor& operator=(const ServerProcessor&) = delete;

  // Blocks until the worker thread notifies after an interruption.
  void wait();

 private:
  // The worker thread: seeds rand from the clock, then loops; never returns.
  void run();

  boost::shared_ptr<Ormide8::ILogger> logger;
  boost::shared_ptr<Quastel::Radar> radar;
  boost::thread workerThread;
  boost::condition_variable condition;
  boost::mutex conditionMutex;
};
