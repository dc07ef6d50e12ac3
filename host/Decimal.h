// Plain decimal numbers, as ravelhost reads them from its command line and
// from the kernel's lists: digits alone, no sign, no blanks, no other base,
// nothing that wraps.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The number text holds, if it is digits alone and at most largest.
inline std::optional<std::uint32_t> DecimalOf(const std::string& text, std::uint32_t largest) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  for (char digit : text) {
    value = value * 10 + static_cast<std::uint64_t>(digit - '0');
    if (value > largest) {
      return std::nullopt;
    }
  }
  return static_cast<std::uint32_t>(value);
}
