#pragma once

#include <cstddef>
#include <cstdint>

// CRC-16/MODBUS as the Modbus standard states it: the register updated one bit at a time.
// The reference that the driver's table-driven CRC is tested against.
inline std::uint16_t crc16BitByBit(const unsigned char* data, std::size_t count) {
  std::uint16_t crc = 0xFFFF;
  for (std::size_t i = 0; i < count; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001)
                      : static_cast<std::uint16_t>(crc >> 1);
    }
  }
  return crc;
}
