#pragma once

#include <cstdint>
#include <vector>

#include "device/Radar.h"

// The frame a sender with this unit address puts on the line: address, function, data length,
// data, CRC-16 low byte first. For tests and benchmarks that play one end of the line.
inline std::vector<unsigned char> frameOf(std::uint8_t address, std::uint8_t function,
                                          const std::vector<unsigned char>& data) {
  std::vector<unsigned char> frame;
  frame.reserve(data.size() + 5);
  frame.push_back(address);
  frame.push_back(function);
  frame.push_back(static_cast<unsigned char>(data.size() % 256));
  frame.insert(frame.end(), data.begin(), data.end());
  const std::uint16_t crc = Quastel::Radar::crc16(frame.data(), frame.size());
  frame.push_back(static_cast<unsigned char>(crc & 0xFF));
  frame.push_back(static_cast<unsigned char>(crc >> 8));
  return frame;
}
