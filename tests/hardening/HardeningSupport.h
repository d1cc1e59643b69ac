#pragma once

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "programs/Programs.h"

// The resident memory of a process in KiB, from /proc; 0 when it has ended.
inline long residentKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

// Everything the program has written to its log files so far, oldest file first.
inline std::string logText(const std::string& directory) {
  std::vector<std::string> names = logFiles(directory);
  std::sort(names.begin(), names.end());
  std::string text;
  for (const auto& name : names) text += readFile(directory + "/" + name);
  return text;
}

inline std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

// The text of an error record written through the logger: what follows the empty source
// position. Empty when the line is no error record.
inline std::string errorText(const std::string& line) {
  static const std::string kMarker = "] [error]:  [] : [0] : [] ";
  const auto at = line.find(kMarker);
  return at == std::string::npos ? std::string() : line.substr(at + kMarker.size());
}

inline bool startsWithAny(const std::string& text, const std::vector<std::string>& prefixes) {
  for (const auto& p : prefixes) {
    if (text.rfind(p, 0) == 0) return true;
  }
  return false;
}
