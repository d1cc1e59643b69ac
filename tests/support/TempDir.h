#pragma once

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>

// A fresh directory under /tmp that is removed with everything in it when the object ends.
class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/radar-test.XXXXXX";
    if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
    directory = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return directory; }
  // A path inside the directory; with create, also a directory of that name.
  std::string sub(const std::string& name, bool create = false) const {
    const std::string result = directory + "/" + name;
    if (create) std::filesystem::create_directories(result);
    return result;
  }

 private:
  std::string directory;
};
