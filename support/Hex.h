// A byte as the program's readers see it written: 0x1B.
#pragma once

#include <string>

inline std::string HexByte(unsigned char byte) {
  static const char kDigits[] = "0123456789ABCDEF";
  return std::string("0x") + kDigits[byte >> 4] + kDigits[byte & 0x0F];
}
