#pragma once

#include <boost/shared_ptr.hpp>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>
#include <cstdint>
#include <string>

#include "device/Radar.h"
#include "logging/ILogger.h"

// The client's worker: its own thread brings the radar into service (init, then set address,
// until both succeed in one cycle) and then asks for status and data every cycle, writing one
// status line per good cycle. A failure is logged and followed by a longer pause; nothing
// ends the thread. The object must outlive its thread, which reaches it through `this`.
class ClientProcessor {
 public:
  // Opens the device through the driver, then starts the thread. The level is not used.
  ClientProcessor(boost::shared_ptr<Ormide8::ILogger> logger, std::uint8_t address,
                  const std::string& device, int baudRate, int level);
  ClientProcessor(const ClientProcessor&) = delete;
  ClientProcessor& operator=(const ClientProcessor&) = delete;

  // Blocks until the worker thread notifies after an interruption.
  void wait();

 private:
  // The worker thread's cycle; never returns.
  void run();

  boost::shared_ptr<Ormide8::ILogger> logger;
  boost::shared_ptr<Quastel::Radar> radar;
  boost::thread workerThread;
  boost::condition_variable condition;
  boost::mutex conditionMutex;
};
