// The CRC of the firmware's block transfers, CRC-16/CCITT-FALSE (polynomial
// 0x1021, initial 0xFFFF), bit by bit: the tests' own, apart from the host's
// and the model's.
#pragma once

#include <vector>

namespace firmware_test {

template <typename Byte>
int BlockCrc16(const std::vector<Byte>& bytes) {
  unsigned crc = 0xFFFF;
  for (const Byte byte : bytes) {
    crc ^= (static_cast<unsigned>(byte) & 0xFF) << 8;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1;
    crc &= 0xFFFF;
  }
  return static_cast<int>(crc);
}

}  // namespace firmware_test
