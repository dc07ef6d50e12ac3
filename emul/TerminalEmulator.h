// How the terminal loop sees an emulation: two hooks, each answering whether
// the emulation took the input. What is not taken gets the loop's default
// treatment: a received byte is drawn as a character, a key is sent as a byte.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "emul/PlainText.h"
#include "net/TcpLink.h"
#include "screen/Screen.h"

class TerminalEmulator_i {
public:
  virtual ~TerminalEmulator_i() {}

  // A byte from the host. pending is the connection's text for an unfinished
  // control sequence, the same string for every call of one connection.
  virtual bool OnReceive(char byte, std::string& pending, Window_c& window, TcpSocket& link) = 0;

  // A connection begins: what the emulation keeps of its own starts afresh.
  virtual void OnConnect() {}
  // A connection has ended.
  virtual void OnDisconnect() {}
  // Before each frame is handed to curses: what the emulation works out
  // from where cells stand, once a frame rather than at every byte.
  virtual void BeforeFrame(Window_c& /*window*/) {}
  // How many of the window's rows, at its bottom, the emulation keeps for
  // lines of its own (the Wyse-50's status line), apart from the host's page.
  virtual std::int32_t OwnRows() const { return 0; }
  // What the emulation has to say once the screen has closed at the run's
  // end (print jobs that failed or were not printed), a line each.
  virtual std::vector<std::string> ClosingLines() { return {}; }

  // Bytes from the host taken as a run: how many from the first the emulation
  // takes as plain text in its present state (printable ASCII, CR and LF),
  // each with the same effect as through OnReceive; 0 leaves the next byte
  // to OnReceive. The loop logs the run's bytes, then calls OnReceivePlain.
  virtual std::size_t PlainRun(const unsigned char* /*bytes*/, std::size_t /*count*/,
                               const std::string& /*pending*/) const {
    return 0;
  }
  virtual void OnReceivePlain(const unsigned char* /*bytes*/, std::size_t /*count*/,
                              Window_c& /*window*/) {}

  // A key typed by the user (10 already turned into 13, unless the
  // emulation takes keys as typed).
  virtual bool OnKey(int key, std::string& pending, TcpSocket& link) = 0;

  // An emulation that translates keys takes them as the terminal sends them:
  // Enter as CR and Ctrl-J as LF, each byte offered to OnKey as it comes.
  virtual bool TakesKeysAsTyped() const { return false; }
  // When the unfinished key in pending (a lone ESC) is to be given up, if
  // one waits; the loop then calls OnKeyTimeUp, and waits no longer than that.
  virtual std::optional<std::chrono::steady_clock::time_point>
  KeyDeadline(const std::string& /*pending*/) const {
    return std::nullopt;
  }
  virtual void OnKeyTimeUp(std::string& /*pending*/, TcpSocket& /*link*/) {}
};

// Takes nothing: every byte is drawn and every key sent as it comes. Plain
// text is drawn as a run, a line feed going to column 0 of the next row.
class NullEmulator_c : public TerminalEmulator_i {
public:
  bool OnReceive(char, std::string&, Window_c&, TcpSocket&) override { return false; }
  bool OnKey(int, std::string&, TcpSocket&) override { return false; }
  std::size_t PlainRun(const unsigned char* bytes, std::size_t count,
                       const std::string&) const override {
    return PlainRunLength(bytes, count);
  }
  void OnReceivePlain(const unsigned char* bytes, std::size_t count, Window_c& window) override {
    DrawPlainText(bytes, count, window, false);
  }
};
