#include "host/HostCommand.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "host/Decimal.h"
#include "host/TerminalKeys.h"

namespace {

int ReadSize(const std::string& text) {
  const std::optional<std::uint32_t> value = DecimalOf(text, kLargestSide);
  if (!value || *value < 2) {
    throw std::runtime_error(
        "--size wants COLSxROWS, each from 2 to " + std::to_string(kLargestSide) +
        " (a cursor address reaches row and column " + std::to_string(kLargestSide - 1) + ")");
  }
  return static_cast<int>(*value);
}

} // namespace

std::uint32_t ReadDecimal(const std::string& option, const std::string& text,
                          std::uint32_t largest) {
  const std::optional<std::uint32_t> value = DecimalOf(text, largest);
  if (!value) {
    throw std::runtime_error(option + " wants a number from 0 to " + std::to_string(largest) +
                             ", not " + text);
  }
  return *value;
}

HostCommand_c ReadHostCommand(const std::string& command, const std::vector<std::string>& words,
                              const std::vector<std::string>& valued, bool hold, bool wantsFile) {
  HostCommand_c read;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (std::find(valued.begin(), valued.end(), word) != valued.end()) {
      if (i + 1 >= words.size()) {
        throw std::runtime_error(word + " wants a value");
      }
      read.mValues[word] = words[++i];
    } else if (hold && word == "--hold") {
      read.mHold = true;
    } else if (!word.empty() && word[0] == '-') {
      throw std::runtime_error(command + " does not take " + word);
    } else if (wantsFile && read.mFile.empty()) {
      read.mFile = word;
    } else {
      throw std::runtime_error(command + " does not take " + word);
    }
  }
  if (wantsFile && read.mFile.empty()) {
    throw std::runtime_error(command + " wants a FILE");
  }
  return read;
}

void ReadSizeOption(const std::string& text, int& columns, int& rows) {
  const std::size_t x = text.find('x');
  if (x == std::string::npos) {
    throw std::runtime_error("--size wants COLSxROWS, for example 80x25");
  }
  columns = ReadSize(text.substr(0, x));
  rows = ReadSize(text.substr(x + 1));
}
