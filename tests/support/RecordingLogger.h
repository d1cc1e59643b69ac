#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "logging/ILogger.h"

// An ILogger that keeps every call that passes its threshold, for tests of code that logs.
class RecordingLogger : public Ormide8::ILogger {
 public:
  struct Record {
    int level;
    std::string message;
  };

  explicit RecordingLogger(int threshold = 0) : threshold(threshold) {}

  Ormide8::IContract* queryContract(const char* name) const override {
    return const_cast<RecordingLogger*>(this)->queryContract(name);
  }
  Ormide8::IContract* queryContract(const char* name) override {
    return Ormide8::isContractName(name) ? this : nullptr;
  }
  int level() override { return threshold; }
  void log(int level, const char* file, std::uint32_t line, const char* function,
           const char* message) override {
    ++calls;
    if (static_cast<std::uint32_t>(level) < static_cast<std::uint32_t>(threshold)) return;
    std::lock_guard<std::mutex> lock(mutex);
    records.push_back({level, std::string(message)});
    (void)file;
    (void)line;
    (void)function;
  }
  void log(int level, const char* message) override { log(level, "", 0, "", message); }

  std::vector<Record> snapshot() const {
    std::lock_guard<std::mutex> lock(mutex);
    return records;
  }
  // Every call, written or dropped.
  int callCount() const { return calls; }

 private:
  int threshold;
  std::atomic<int> calls{0};
  mutable std::mutex mutex;
  std::vector<Record> records;
};
