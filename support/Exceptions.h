// The program's own exception classes. Each derives directly from std::exception
// and carries a text meant for the user, so a handler can catch one of them
// without the others, or all of them as std::exception.
#pragma once

#include <exception>
#include <string>

class Generic_x : public std::exception {
public:
  explicit Generic_x(const std::string& message) : mMessage(message) {}
  const char* what() const noexcept override { return mMessage.c_str(); }

private:
  std::string mMessage;
};

// Thrown only by VORTAN_ASSERT, after it has printed the same text.
class Assert_x : public std::exception {
public:
  explicit Assert_x(const std::string& message) : mMessage(message) {}
  const char* what() const noexcept override { return mMessage.c_str(); }

private:
  std::string mMessage;
};

// The one conversion target of the program: an unsigned 32-bit number. The tag
// gives the target's name to the message.
struct Uint32Target_c {
  static constexpr const char* kName = "uint32_t";
};

class InvalidConversion_x : public std::exception {
public:
  InvalidConversion_x(Uint32Target_c target, const std::string& text)
      : mMessage("Cannot convert " + text + " to type " + target.kName) {}
  const char* what() const noexcept override { return mMessage.c_str(); }

private:
  std::string mMessage;
};
