/*
 * Both log overloads end in one mutex-guarded list, which a test reads through snapshot, even
 * while other threads are still logging.
 */
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "logging/ILogger.h"

// An ILogger that keeps every call, whatever threshold it reports, for tests of code that logs.
class RecordingLogger : public Ormide8::ILogger {
 public:
  struct Record {
    int level;
    std::string message;
  };

  explicit RecordingLogger(int threshold = 0) : threshold(threshold) {}

  Ormide8::IContract* queryContract(const char*) const override { return nullptr; }
  Ormide8::IContract* queryContract(const char*) override { return nullptr; }
  int level() override { return threshold; }
  // Copies the text, so the caller's buffer may go once this returns; message must not be null.
  void log(int level, const char*, std::uint32_t, const char*, const char* message) override {
    std::lock_guard<std::mutex> lock(mutex);
    records.push_back({level, std::string(message)});
  }
  void log(int level, const char* message) override { log(level, "", 0, "", message); }

  // Returns a copy made under the lock, so later log calls neither change nor invalidate it.
  std::vector<Record> snapshot() const {
    std::lock_guard<std::mutex> lock(mutex);
    return records;
  }

 private:
  int threshold;
  // Mutable so that the const snapshot can lock it.
  mutable std::mutex mutex;
  std::vector<Record> records;
};
