#include "support/Assert.h"

#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

bool gHoldingLines = false;
std::vector<std::string> gHeldLines;

} // namespace

void DecPrinter::Print(std::ostream& out) const {
  if (!out.good()) {
    return;
  }
  std::ostringstream digits;
  digits << std::dec;
  if (mWidth > 0) {
    digits.width(mWidth);
    digits.fill(' ');
  }
  if (mIsSigned) {
    digits << mValue;
  } else {
    // The cast keeps the 64 bits and changes their reading: -1 prints as 18446744073709551615.
    digits << static_cast<std::uint64_t>(mValue);
  }
  out << digits.str();
}

std::ostream& operator<<(std::ostream& out, const FieldFormatter_i& formatter) {
  if (out.good()) {
    formatter.Print(out);
  }
  return out;
}

void FailAssertion(const char* file, int line, const char* expression) {
  const char* name = file;
  for (const char* p = file; *p != '\0'; ++p) {
    if (*p == '/' || *p == '\\') {
      name = p + 1;
    }
  }
  std::ostringstream message;
  message << "VORTAN_ASSERT at " << name << ":" << DecPrinter(line, true, 0) << "(" << expression
          << " failed)";
  if (gHoldingLines) {
    gHeldLines.push_back(message.str());
  } else {
    std::cout << message.str() << std::endl;
  }
  throw Assert_x(message.str());
}

void HoldAssertionLines() {
  gHoldingLines = true;
}

void WriteHeldAssertionLines() {
  gHoldingLines = false;
  for (const std::string& line : gHeldLines) {
    std::cout << line << std::endl;
  }
  gHeldLines.clear();
}
