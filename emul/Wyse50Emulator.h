// The Wyse-50 display terminal. The emulator keeps no state of its own: an
// unfinished escape sequence lives in the connection's pending text (empty:
// ground; ESC alone: escape; ESC, selector and parameters: sequence), and
// everything else in the curses window.
#pragma once

#include "emul/TerminalEmulator.h"
#include "emul/Wyse50Sequences.h"

// The cursor and the window's size, read once at the start of a call: every
// step of the call works from these values.
struct Wyse50Place_c {
  int mRow;
  int mColumn;
  int mRows;
  int mColumns;
};

class Wyse50Emulator_c : public TerminalEmulator_i {
public:
  bool OnReceive(char byte, std::string& pending, Window_c& window, TcpSocket& link) override;
  // The Wyse-50 emulation translates no keys.
  bool OnKey(int, std::string&, TcpSocket&) override { return false; }

private:
  // Draws one cell as curses character output does, ignoring the result.
  static void PutChar(chtype cell, const Window_c& window);
  static bool OnControl(ControlAction action, const Wyse50Place_c& at, const Window_c& window);
  static void OnSequence(const Wyse50Step_c& step, const Wyse50Place_c& at, const Window_c& window,
                         TcpSocket& link);
};
