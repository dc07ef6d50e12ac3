// A byte as the program's readers see it written: 0x1B.
#pragma once

#include <cstdio>
#include <string>

inline std::string HexByte(unsigned char byte) {
  char text[8];
  // "0x" and two digits always fit; anything else is a fault of the C library.
  if (std::snprintf(text, sizeof text, "0x%02X", byte) != 4) {
    return "0x??";
  }
  return text;
}
