// Hands out the program's arguments one at a time, and turns option values into
// numbers.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

class CommandLine_c {
public:
  // Thrown when an argument is asked for and none is left, for example the
  // value of an option given as the last word.
  class NoMoreArgs_x : public std::exception {
  public:
    NoMoreArgs_x() : mMessage("Too few arguments") {}
    const char* what() const noexcept override { return mMessage.c_str(); }

  private:
    std::string mMessage;
  };

  // The vector is borrowed: it must outlive the reader.
  CommandLine_c(std::uint32_t argc, const char* const* argv) : mArgc(argc), mArgv(argv) {}

  bool HasMoreArgs() const { return mIndex < mArgc; }
  std::string NextArg();

private:
  std::uint32_t mArgc;
  const char* const* mArgv;
  std::uint32_t mIndex = 1; // entry 0, the program name, is never handed out
};

// Accepts what strtoull accepts with base 0 (leading blanks, a sign, octal and
// hexadecimal forms) as long as the whole text is used and the value fits in 32
// bits; anything else gives no value.
std::optional<std::uint32_t> TryConvertToUint32(const std::string& text);

// As TryConvertToUint32, but a rejected text throws InvalidConversion_x.
std::uint32_t ConvertToUint32(const std::string& text);
