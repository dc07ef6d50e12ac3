// What curses does not do for the screen: asking the terminal for a window
// size (xterm's window-size request), keeping the terminal's scrolling region
// to the screen's lines, and letting Ctrl-S and Ctrl-Q through as keys. The
// object remembers every change it made to the terminal, and Restore puts
// each one back, so every way a screen closes leaves the terminal as it was
// found. For a process that must end at once, from a signal handler, it also
// keeps a precomputed way back that RescueTerminal writes.
#pragma once

#include <termios.h>

#include <cstdint>
#include <string>

class TerminalControl_c {
public:
  // The terminal curses writes to and reads from. Reads the terminal's modes
  // before curses changes them: they are the modes RescueTerminal puts back.
  TerminalControl_c(int outputFd, int inputFd);

  // Once curses has set its modes: turns the terminal's output flow control
  // off, so Ctrl-S and Ctrl-Q reach the host as every other key does (and
  // Ctrl-S no longer freezes the session), and tells curses these are the
  // program's modes. curses puts the user's modes back when it ends.
  void PassFlowControlKeys();

  // From now on also with the terminal's CR-to-LF input translation off, so
  // that Enter (CR) and Ctrl-J (LF) reach the program apart; applied again by
  // every PassFlowControlKeys, and put back with the user's modes.
  void KeepReturnApart();

  // Sizes the curses screen to width columns by height lines. The terminal is
  // asked for that size first when it has another; the screen then gets the
  // asked-for size, reduced to what the terminal really has. Only the first
  // fit of a screen, and the fits in a terminal that has taken a request
  // before, wait a moment for the terminal's answer. Fewer than 2 columns or
  // lines throw Generic_x "Terminal resize failed".
  void Fit(std::int32_t width, std::int32_t height);

  // Gives the terminal back the size it had before the first request (unless
  // no size was ever asked for: then a size the user chose by hand stays), fits
  // the curses screen to the terminal and gives the terminal its whole height
  // as the scrolling region again. Never throws; call it before curses ends.
  void Restore() noexcept;

  // Makes RescueTerminal put back what this screen changed (the modes, the
  // alternate screen, the cursor, the scrolling region, the size), or nothing.
  void ArmRescue();
  static void DisarmRescue();

private:
  bool mReturnApart = false;
  struct Size_c {
    int mColumns = -1;
    int mLines = -1;
    bool Valid() const { return mColumns > 0 && mLines > 0; }
  };

  Size_c ReadSize() const;
  void Write(const char* text, std::size_t length) const;
  // Asks the terminal for a size; with wait, waits a moment for it to take
  // the size. Returns whether it did within the wait.
  bool RequestSize(int columns, int lines, bool wait);
  void FitCurses(int columns, int lines);
  void SetScrollRegion(const std::string& region);

  int mOutputFd;
  int mInputFd;
  bool mModesSaved = false;
  struct termios mUserModes {};
  // The terminal's size before this object asked for another, and whether it
  // asked; only then does Restore ask for the former size again.
  Size_c mOriginal;
  bool mSizeRequested = false;
  // Whether this screen has been fitted once, and whether the terminal ever
  // took a size request within the wait.
  bool mFitted = false;
  bool mAnswered = false;
  // Whether the scrolling region was narrowed to fewer lines than the terminal
  // has.
  bool mRegionNarrowed = false;
};

// Async-signal-safe: writes the terminal's former modes (tcsetattr) and the
// precomputed string that leaves the alternate screen, gives back the whole
// scrolling region, shows the cursor and asks for the former size, when a
// screen is open. For a second stop signal that ends the process at once.
void RescueTerminal() noexcept;
