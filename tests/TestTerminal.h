// A real terminal for tests that run without one: a pseudo-terminal of a known
// size whose output is drained (and kept) by a reader thread, so curses can
// draw on it and tests can read the cells back with curses itself.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "screen/Screen.h"

class TestTerminal_c {
public:
  // obeysSizeRequests: act like xterm and take the size asked for with the
  // window-size request; otherwise ignore it, as tmux does.
  TestTerminal_c(int columns, int lines, bool obeysSizeRequests = false);
  ~TestTerminal_c();
  TestTerminal_c(const TestTerminal_c&) = delete;
  TestTerminal_c& operator=(const TestTerminal_c&) = delete;

  // Everything written to the terminal so far: waits until the reader has
  // taken all of it.
  std::string Output() const;
  void SetSize(int columns, int lines);
  int Columns() const;
  int Lines() const;
  int SlaveFd() const { return mSlave; }

private:
  void Drain();

  int mMaster = -1;
  int mSlave = -1;
  std::FILE* mOut = nullptr;
  std::FILE* mIn = nullptr;
  bool mObeysSizeRequests;
  std::atomic<bool> mStop{false};
  mutable std::mutex mMutex;
  mutable std::condition_variable mArrived;
  mutable std::string mOutput;
  // How far the output was searched for size requests.
  mutable std::size_t mScanned = 0;
  mutable std::atomic<unsigned> mMarks{0};
  std::thread mReader;
};

// A cell as curses keeps it: its (first) wide character and attributes.
struct WideCell_c {
  wchar_t mCharacter;
  attr_t mAttributes;
};

// A screen opened on a test terminal, closed before the terminal goes away.
class TestScreen_c {
public:
  TestScreen_c(int columns = 80, int lines = 25, bool obeysSizeRequests = false);
  ~TestScreen_c();

  TestTerminal_c& Terminal() { return *mTerminal; }
  Window_c& Window() { return mWindow; }
  Screen_c& Screen() { return *mScreen; }
  WINDOW* Curses() const { return mWindow.GetCursesWindow(); }
  void Close();

  // Cells are read from curses, once the window has handed it the frame,
  // without moving the cursor.
  chtype CellAt(int row, int column) const;
  WideCell_c WideCellAt(int row, int column) const;
  // The characters of a row (the low 8 bits of each cell's character).
  std::string RowText(int row) const;
  int CursorRow() const;
  int CursorColumn() const;
  // The attribute set, as curses has it once the frame is handed over.
  chtype Attributes() const;
  // Writes text at (row, column) and puts the cursor back where it was.
  void WriteAt(int row, int column, const std::string& text);
  // Fills every row r with the letter 'A' + r % 26 across the whole width.
  void FillRows();

private:
  std::unique_ptr<TestTerminal_c> mTerminal;
  std::unique_ptr<Screen_c> mScreen;
  Window_c mWindow{nullptr};
};

// Sets up the process for curses tests: a known terminal type, a UTF-8
// locale, and no size from the environment.
void PrepareCursesTestEnvironment();
