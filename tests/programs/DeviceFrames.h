/*
 * Builds whole request and reply frames as byte vectors, so a test can send one side's frames and
 * compare what the other returns. The builders fix only the payload and leave the framing to
 * frameOf; withBadCrc then spoils a finished frame, and hex turns frames into text for readable
 * comparisons.
 */
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "support/Frames.h"

// Frames as the radar and the client put them on the line, for tests that play one side.
using Bytes = std::vector<unsigned char>;

constexpr unsigned char kUnit = 100;
constexpr unsigned char kServiceFunction = 0x41;
constexpr unsigned char kDataFunction = 0x44;
// Six payload bytes plus five of framing, three ahead and two behind.
constexpr std::size_t kRequestSize = 11;
constexpr std::size_t kDataReplySize = 256;

inline Bytes initRequest(unsigned char unit = kUnit) {
  return frameOf(unit, kServiceFunction, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
}
inline Bytes setAddressRequest(unsigned char unit = kUnit) {
  return frameOf(unit, kServiceFunction, {0x0A, unit, 0x00, unit, 0x00, unit});
}
inline Bytes statusRequest(unsigned char unit = kUnit) {
  return frameOf(unit, kServiceFunction, {0x02, 0x00, 0x00, 0x00, 0x00, 0x00});
}
inline Bytes dataRequest(unsigned char unit = kUnit) {
  return frameOf(unit, kDataFunction, {0x07, 0x01, 0x3E, 0x00, 0x00, 0x00});
}

inline Bytes initReply(unsigned char unit = kUnit) { return initRequest(unit); }
inline Bytes setAddressReply(unsigned char unit = kUnit) {
  return frameOf(unit, kServiceFunction, {0x0A, unit, 0x00, 0x00, 0x00, 0x00});
}
inline Bytes statusReply(unsigned char status, unsigned char unit = kUnit) {
  return frameOf(unit, kServiceFunction, {0x02, status, 0x20, 0x00, 0x00, 0x53});
}
// A data reply whose bytes 6 to 105, the ones averaged, all hold meanByte.
inline Bytes dataReply(unsigned char meanByte, unsigned char subfunction = 0x07) {
  Bytes data{subfunction, 0x01, 0x3E, 0x00, 0x00, 0x00};
  // Zero-fills up to 251 payload bytes, which with five of framing make kDataReplySize, 256.
  data.resize(251, 0x00);
  // Indexes count within the payload; in the finished frame these bytes sit at 9 to 108.
  for (std::size_t i = 6; i < 106; ++i) data[i] = meanByte;
  return frameOf(kUnit, kDataFunction, data);
}

inline Bytes withBadCrc(Bytes bytes) {
  // Flipping every bit guarantees a mismatch; the frame must not be empty.
  bytes.back() ^= 0xFF;
  return bytes;
}

inline std::string hex(const Bytes& bytes) {
  std::string text;
  // Two digits, a space and the terminator.
  char digits[4];
  for (unsigned char b : bytes) {
    std::snprintf(digits, sizeof digits, "%02X ", b);
    text += digits;
  }
  return text.empty() ? "(nothing)" : text;
}
