// How the terminal loop sees an emulation: two hooks, each answering whether
// the emulation took the input. What is not taken gets the loop's default
// treatment: a received byte is drawn as a character, a key is sent as a byte.
#pragma once

#include <string>

#include "net/TcpLink.h"
#include "screen/Screen.h"

class TerminalEmulator_i {
public:
  virtual ~TerminalEmulator_i() {}

  // A byte from the host. pending is the connection's text for an unfinished
  // control sequence, the same string for every call of one connection.
  virtual bool OnReceive(char byte, std::string& pending, Window_c& window, TcpSocket& link) = 0;

  // A key typed by the user (10 already turned into 13).
  virtual bool OnKey(int key, std::string& pending, TcpSocket& link) = 0;
};

// Takes nothing: every byte is drawn and every key sent as it comes.
class NullEmulator_c : public TerminalEmulator_i {
public:
  bool OnReceive(char, std::string&, Window_c&, TcpSocket&) override { return false; }
  bool OnKey(int, std::string&, TcpSocket&) override { return false; }
};
