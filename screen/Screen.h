// A thin facade over curses: Screen_c owns the library's life cycle for one
// connection, Window_c wraps the window everything is drawn on. Every curses
// failure becomes a Generic_x with a fixed text, so callers never test curses
// results themselves.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

#include <memory>

#include "screen/Curses.h"
#include "screen/Grid.h"
#include "screen/TerminalControl.h"

class Screen_c;

struct CellPosition {
  std::int32_t mColumn;
  std::int32_t mRow;
};

struct CellSize {
  std::int32_t mColumns;
  std::int32_t mRows;
};

// Where the cursor stands and how large the window is, read at once.
struct Place_c {
  std::int32_t mRow = 0;
  std::int32_t mColumn = 0;
  std::int32_t mRows = 0;
  std::int32_t mColumns = 0;
};

// A small value: copies address the same screen. Valid only while the
// Screen_c it came from is open. Positions are (column, row), counted from 0.
// Every operation acts on the screen's cells (Grid_c), with the effects
// curses' own would have on its window; curses gets them a frame at a time,
// at Refresh.
class Window_c {
public:
  // screen: the one the window belongs to, for what only it can do (asking
  // the terminal for a size).
  explicit Window_c(WINDOW* window, Grid_c* grid = nullptr, Screen_c* screen = nullptr)
      : mWindow(window), mGrid(grid), mScreen(screen) {}

  // The terminal loop uses the curses window directly for key input.
  WINDOW* GetCursesWindow() const { return mWindow; }

  // The cursor and the size: the one way the emulation reads them.
  Place_c Place() const;
  void Move(std::int32_t column, std::int32_t row) const;
  void Clear() const;
  // Hands curses what changed since the last frame (the changed rows, the
  // cursor, the attribute set), then refreshes the terminal once.
  void Refresh() const;
  // The frame handed to curses's window without refreshing the terminal
  // (what Refresh does first; tests read curses' cells after it).
  void Present() const;
  // Scrolling on the bottom row (on when the screen opens).
  void SetScrolling(bool on) const;
  // The attribute set drawing adds.
  chtype Attributes() const;

  // For the whole Wyse-50 screen: a blank at the cursor, the rest of its row
  // moving right (its last cell lost); the cell at the cursor taken out, the
  // rest moving left and a blank at the end; a blank row at row, the rows
  // from it moving down (the bottom one lost). The cursor stays; blanks have
  // the window's background.
  void InsertCell() const;
  void DeleteCell() const;
  void InsertRow(std::int32_t row) const;
  // The cursor shown or hidden (from the next frame).
  void SetCursorVisible(bool visible) const;
  // The screen off (frames show blanks, the cells kept) or on again.
  void SetScreenOn(bool on) const;
  // The terminal's own lines (the Wyse-50's status line): count rows at
  // the window's bottom kept apart from the page, which is the rest (at
  // least a row) and all Place and the drawing operations know; the next
  // frame repaints. Each is drawn whole: index 0 is the first below the
  // page, text cut at the window's width, what is not printable ASCII shown
  // blank; a line the window does not keep is not drawn.
  void SetOwnRows(std::int32_t count) const;
  void DrawOwnRow(std::int32_t index, const std::string& text, chtype attributes) const;
  // The host asks for a width (the Wyse-50's 80 or 132 columns): the
  // terminal is asked for it as -w asks, and the window takes what the
  // terminal then has, from the next operation on.
  void AskColumns(std::int32_t columns) const;
  // The state each cell written from now on gets (protected, ...).
  void SetWriteState(std::uint8_t state) const;
  // A cell as it stands (Move failed outside the window).
  Cell_c CellAt(std::int32_t column, std::int32_t row) const;
  // A cell's attributes in place of its own (its character and line drawing
  // kept).
  void SetCellAttributes(std::int32_t column, std::int32_t row, chtype attributes) const;
  // A cell set as given.
  void SetCell(std::int32_t column, std::int32_t row, const Cell_c& cell) const;
  // The page's cells written, erased or moved since the last call, as a
  // span of row-major indices [first, second) (none when first >= second).
  std::pair<std::int32_t, std::int32_t> TakeDisturbed() const;
  // A page row's cells, to be changed in place (Move failed outside).
  Cell_c* RowCells(std::int32_t row) const;
  void Scroll() const;
  // Scrolls up by count rows at once (count at least 1; more than the height
  // blanks it all), as count scrolls would.
  void ScrollBy(std::int32_t count) const;
  // Draws printable ASCII (0x20 to 0x7E) at the cursor in one call, as
  // DrawCell would one by one, for a run that ends before the last column;
  // the cursor then stands after it. Throws "Move failed" for a run that
  // would reach the last column.
  void DrawText(const unsigned char* text, std::int32_t count) const;
  // Copies a rectangle of cells, attributes included, and leaves the cursor
  // where it was. Every source cell is read before any is written, so the two
  // rectangles may overlap. Each cell gets the window's attributes added, as
  // drawing it would. A rectangle outside the window throws "Move failed"
  // before anything is written.
  void CopyRegion(const CellPosition& source, const CellPosition& destination,
                  const CellSize& size) const;
  // Blanks a row from a column to its end, as drawing blanks there would (the
  // window's attributes on each), without moving the cursor, wrapping or
  // scrolling. Throws "Move failed" outside the window.
  void BlankRow(std::int32_t row, std::int32_t fromColumn) const;
  // Deletes a row: the rows below move up, each cell with the window's
  // attributes added as CopyRegion does, and the bottom row is blanked as
  // BlankRow does; the cursor stays. Throws "Move failed" outside the window.
  void DeleteRow(std::int32_t row) const;
  // Draws count blanks at the cursor as count DrawCell(' ') would (wrapping,
  // and scrolling on the bottom row, past the last column), a row's part at
  // a time.
  void DrawBlanks(std::int32_t count) const;
  void AttrSet(chtype attributes) const;

  // Draws one cell at the cursor as character output does (cursor advance,
  // wrap, scroll, the window's attributes added), for a character code from 0 to
  // 255 as the host sends it: codes below 0x80 and line-drawing cells go to
  // waddch unchanged; 0xA0 to 0xFF are drawn as the Latin-1 characters of the
  // same codes, or as '?' where the locale's character set lacks one, so each
  // takes exactly one cell; 0x80 to 0x9F are drawn visibly as '~' and a
  // character, the way curses shows C1 codes. In a UTF-8 locale waddch would take a byte from 0x80
  // up as the start of a multibyte character and swallow the bytes after it, and
  // a C1 byte passed through raw could act on the user's terminal. Returns the
  // curses result, which callers that mimic plain waddch ignore.
  // A tab ('\t') writes blanks, with the cell's attributes, up to the next
  // multiple of 8 and stops on the last column: it never wraps or scrolls.
  int DrawCell(chtype cell) const;

  // Draws a byte the host sent that no emulation took. As DrawCell, except that
  // a line feed moves to column 0 of the next row (scrolling on the bottom row)
  // and erases nothing: curses' line feed would clear the rest of the row, and
  // so wipe out every line a host ends with CR LF.
  void DrawReceived(unsigned char byte) const;

private:
  // The grid, once it has the size curses' window has now.
  Grid_c* Synced() const;
  int AddLiteral(const Cell_c& cell) const;
  int AddCharacter(chtype cell) const;
  int DrawTab(chtype attributes) const;
  void PresentRow(std::int32_t row) const;

  WINDOW* mWindow;
  Grid_c* mGrid;
  Screen_c* mScreen;
};

class Screen_c {
public:
  // Opens curses in cbreak, no-echo, no-delay and scrolling modes.
  Screen_c();
  // Puts back whatever the screen changed on the terminal (size, scrolling
  // region), clears the screen and ends curses. Never throws.
  ~Screen_c();
  Screen_c(const Screen_c&) = delete;
  Screen_c& operator=(const Screen_c&) = delete;

  Window_c GetWindow() { return Window_c(mWindow, mGrid.get(), this); }

  // Sizes the screen to width columns by height lines. The terminal is asked
  // for that size first (xterm's window-size request); the screen then gets the
  // asked-for size, reduced to what the terminal really has. Fewer than 2
  // columns or lines throw "Terminal resize failed".
  void Resize(std::int32_t width, std::int32_t height);
  // The width the host asked for (Window_c::AskColumns) in place of the
  // one Resize is given, for the rest of this screen's life.
  void AskColumns(std::int32_t columns);

  // The descriptor keys are read from, for a wait on keys and the network.
  int InputFd() const;

  // Keys as typed: Enter arrives as CR and Ctrl-J as LF, also after Resume;
  // the user's modes come back when the screen closes.
  void KeepReturnApart();

  // Closes the screen as every ending does (the terminal's size, scrolling
  // region, modes, alternate screen and cursor put back) but keeps what it
  // shows, for the process to be stopped (Ctrl-Z).
  void Suspend();
  // Opens the screen again after Suspend and repaints what it showed. A size
  // the user asked for is then applied again with Resize.
  void Resume();

  // Why the terminal cannot hold a screen, or nothing: standard input or output
  // that is not a terminal, a terminal type without a description ("Error
  // opening terminal: NAME."), or one that cannot address the cursor.
  static std::string CheckTerminal();

  // curses may have taken a new size: a key read (KEY_RESIZE), a refresh or
  // a fit. Window operations compare sizes only after one.
  static void CursesMayHaveResized();

  // The terminal the next screen opens on: standard output and input unless
  // told otherwise (tests open screens on a pseudo-terminal).
  static void SetTerminal(std::FILE* out, std::FILE* in);

private:
  WINDOW* mWindow;
  SCREEN* mScreen;
  TerminalControl_c mControl;
  std::unique_ptr<Grid_c> mGrid;
  std::int32_t mHostColumns = 0; // the host's width, once it asked for one
  std::int32_t mAskedLines = 0;  // the height Resize was last given
};
