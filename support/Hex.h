// A byte as the program's readers see it written: 0x1B.
#pragma once

#include <cstdio>
#include <string>

inline std::string HexByte(unsigned char byte) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", byte);
  return text;
}
