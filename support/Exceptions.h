// The program's own exception classes. Each is a distinct kind that carries a
// text meant for the user, so a handler can catch one of them without the
// others, or all of them as std::exception.
#pragma once

#include <exception>
#include <string>

// The body they share; never thrown itself.
class Message_x : public std::exception {
public:
  explicit Message_x(const std::string& message) : mMessage(message) {}
  const char* what() const noexcept override { return mMessage.c_str(); }

private:
  std::string mMessage;
};

class Generic_x : public Message_x {
public:
  using Message_x::Message_x;
};

// Thrown only by VORTAN_ASSERT, after it has printed the same text.
class Assert_x : public Message_x {
public:
  using Message_x::Message_x;
};

// The one conversion target of the program: an unsigned 32-bit number. The tag
// gives the target's name to the message.
struct Uint32Target_c {
  static constexpr const char* kName = "uint32_t";
};

class InvalidConversion_x : public Message_x {
public:
  InvalidConversion_x(Uint32Target_c target, const std::string& text)
      : Message_x("Cannot convert " + text + " to type " + target.kName) {}
};
