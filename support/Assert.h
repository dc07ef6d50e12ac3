// Field formatting and the assertion macro.
//
// A field formatter writes one value into a stream in a fixed form, whatever
// state the stream's own formatting flags are in. The assertion macro uses one
// for its line number, so a caller that left std::cout in hex mode still gets a
// readable message.
#pragma once

#include <cstdint>
#include <ostream>

#include "support/Exceptions.h"

class FieldFormatter_i {
public:
  virtual void Print(std::ostream& out) const = 0;

protected:
  // Formatters live as temporaries of their concrete type and are never
  // deleted through this interface, so the destructor need not be virtual.
  ~FieldFormatter_i() = default;
};

// Writes an integer in decimal, padded with spaces on the left to a minimum
// width. The digits are made in a stream of their own, so only what applies to
// any string (a pending width) reaches them from the target stream.
class DecPrinter : public FieldFormatter_i {
public:
  DecPrinter(std::int64_t value, bool isSigned, std::int32_t width)
      : mValue(value), mIsSigned(isSigned), mWidth(width) {}
  void Print(std::ostream& out) const override;

private:
  std::int64_t mValue;
  bool mIsSigned;
  std::int32_t mWidth;
};

// Inserting a formatter into a stream that already failed writes nothing.
std::ostream& operator<<(std::ostream& out, const FieldFormatter_i& formatter);

// Prints the assertion message on standard output and throws Assert_x with it.
[[noreturn]] void FailAssertion(const char* file, int line, const char* expression);

// While a screen is open, an assertion's line would be written into it and
// erased with it: between these two calls the lines are held, and the second
// writes them, in order, once the screen is closed.
void HoldAssertionLines();
void WriteHeldAssertionLines();

#define VORTAN_ASSERT(expression)                                                                  \
  do {                                                                                             \
    if (!(expression)) {                                                                           \
      FailAssertion(__FILE__, __LINE__, #expression);                                              \
    }                                                                                              \
  } while (false)
