// The command-line reader and the number conversion on arbitrary arguments:
// NUL bytes split the input into words.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/Options.h"
#include "support/CommandLine.h"
#include "support/Exceptions.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> words{"ravelterm"};
  std::string word;
  for (char c : input) {
    if (c == '\0') {
      words.push_back(word);
      word.clear();
    } else {
      word.push_back(c);
    }
  }
  words.push_back(word);
  std::vector<const char*> argv;
  for (const std::string& w : words) {
    argv.push_back(w.c_str());
  }
  try {
    const Settings_c settings = ReadCommandLine(static_cast<int>(argv.size()), argv.data());
    // An accepted command line always names a host and a port.
    if (settings.mHostName.empty() || !settings.mPortGiven) {
      std::abort();
    }
  } catch (const std::exception&) {
  }

  // Every text is either converted, and then the same number written in
  // decimal converts back to it, or rejected with the exact message.
  for (const std::string& w : words) {
    const std::optional<std::uint32_t> value = TryConvertToUint32(w);
    try {
      const std::uint32_t converted = ConvertToUint32(w);
      if (!value || converted != *value || ConvertToUint32(std::to_string(converted)) != *value) {
        std::abort();
      }
    } catch (const InvalidConversion_x& e) {
      if (value || std::string(e.what()) != "Cannot convert " + w + " to type uint32_t") {
        std::abort();
      }
    }
  }
  return 0;
}
