/*
 * Steps through the arguments by index and parses numbers in 64 bits before narrowing them to 32.
 */
#include "support/CommandLine.h"

#include <cerrno>
#include <cstdlib>

#include "support/Exceptions.h"

std::string CommandLine_c::NextArg() {
  if (!(mIndex < mArgc)) {
    throw NoMoreArgs_x();
  }
  return mArgv[mIndex++];
}

std::optional<std::uint32_t> TryConvertToUint32(const std::string& text) {
  if (text.empty()) {
    return std::nullopt;
  }
  // strtoull leaves errno alone on success, so an old ERANGE would reject a good number.
  errno = 0;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text.c_str(), &end, 0);
  if (errno == ERANGE) {
    return std::nullopt;
  }
  // An embedded NUL would stop the parser early; such a text is not a number.
  if (end != text.c_str() + text.size()) {
    return std::nullopt;
  }
  // A minus sign wraps in 64 bits: "-1" becomes 18446744073709551615 and is refused here.
  if (value > 0xFFFFFFFFull) {
    return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

std::uint32_t ConvertToUint32(const std::string& text) {
  const std::optional<std::uint32_t> value = TryConvertToUint32(text);
  if (!value) {
    throw InvalidConversion_x(Uint32Target_c{}, text);
  }
  return *value;
}
