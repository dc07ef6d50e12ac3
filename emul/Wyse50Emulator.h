// The Wyse-50 display terminal. The emulator keeps no state of its own: an
// unfinished escape sequence lives in the connection's pending text (empty:
// ground; ESC alone: escape; ESC, selector and parameters: sequence), and
// everything else in the curses window.
#pragma once

#include "emul/TerminalEmulator.h"

class Wyse50Emulator_c : public TerminalEmulator_i {
public:
  bool OnReceive(char byte, std::string& pending, Window_c& window, TcpSocket& link) override;
  // The Wyse-50 emulation translates no keys.
  bool OnKey(int, std::string&, TcpSocket&) override { return false; }

private:
  // Draws one cell as curses character output does, ignoring the result.
  static void PutChar(chtype cell, const Window_c& window);
};
