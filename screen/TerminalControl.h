// What curses does not do for a screen of another size than the terminal's:
// asking the terminal for a window size (xterm's window-size request) and
// keeping the terminal's scrolling region to the screen's lines. The object
// remembers every change it made to the terminal, and Restore puts each one
// back, so every way a screen closes leaves the terminal as it was found.
#pragma once

#include <cstdint>

class TerminalControl_c {
public:
  // The terminal curses writes to and reads from.
  TerminalControl_c(int outputFd, int inputFd);

  // Sizes the curses screen to width columns by height lines. The terminal is
  // asked for that size first when it has another; the screen then gets the
  // asked-for size, reduced to what the terminal really has. Fewer than 2
  // columns or lines throw Generic_x "Terminal resize failed".
  void Fit(std::int32_t width, std::int32_t height);

  // Gives the terminal back the size it had before the first request, fits the
  // curses screen to the terminal and gives the terminal its whole height as
  // the scrolling region again. Never throws; call it before the screen ends.
  void Restore() noexcept;

  // Whether the terminal has gone away (hung up, or its input reached the end):
  // curses then reports only "no key", forever.
  bool Gone() const;

private:
  struct Size_c {
    int mColumns = -1;
    int mLines = -1;
    bool Valid() const { return mColumns > 0 && mLines > 0; }
  };

  Size_c ReadSize() const;
  void Write(const char* text, std::size_t length) const;
  void RequestSize(int columns, int lines);
  void FitCurses(int columns, int lines);
  void SetScrollRegion(int lines);

  int mOutputFd;
  int mInputFd;
  // The terminal's size before this object asked for another, and whether it
  // asked; only then does Restore ask for the former size again, so a user who
  // resized the window by hand keeps that size.
  Size_c mOriginal;
  bool mSizeRequested = false;
  // Whether the scrolling region was narrowed to fewer lines than the terminal
  // has.
  bool mRegionNarrowed = false;
};
