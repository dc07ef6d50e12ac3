// The whole Wyse-50 screen (RAVELTERM_SCREEN=wy50): the Wyse-50's own set
// of sequences over the same parser, with tables of its own, none of them
// ending the connection. Its modes and tab stops are one object per
// connection; protection is state of the screen's cells.
#pragma once

#include <array>
#include <bitset>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "emul/Wyse50Sequences.h"
#include "net/TcpLink.h"
#include "screen/Screen.h"
#include "support/PrintSpool.h"

// A cell written while write-protect is on.
constexpr std::uint8_t kProtectedCell = 1;
// An attribute cell (ESC G with an attribute code), shown blank: its
// attribute bits (1 invisible, 2 blink, 4 reverse, 8 underline) are the
// state's upper four bits, and every cell after it up to the next attribute
// cell of the page shows them.
constexpr std::uint8_t kAttributeCell = 2;

class Wyse50Screen_c {
public:
  // answerback: what ENQ is answered with (nothing when empty); printer:
  // the user's printer command (jobs only counted when empty).
  explicit Wyse50Screen_c(std::string answerback = "", const std::string& printer = "")
      : mAnswerback(std::move(answerback)), mSpool(std::make_shared<PrintSpool_c>(printer)) {
    Reset();
  }
  // A connection ends: a print job still open is complete.
  void Disconnect() {
    mPrinting = mCopyPrinting = false;
    mSpool->End();
    mSpool->Reap();
  }
  // The print jobs' lines for after the screen has closed.
  std::vector<std::string> PrintReport() { return mSpool->Report(); }
  // A new connection: every mode off, tab stops every 8 columns, the status
  // line, the labels and the keys' programming empty.
  void Reset();

  // The window's rows this screen keeps below the host's page for the
  // Wyse-50's own lines: the status line, where the label line shows while
  // it is on.
  static constexpr std::int32_t kOwnRows = kWyse50StatusRows;
  // The function keys the host programmed: a key's Wyse-50 code (F1's
  // ^A @ CR) and what it sends instead.
  const std::map<std::string, std::string>& ProgrammedKeys() const { return mProgrammed; }

  // As the emulator's OnReceive: true when the byte was taken; a byte not
  // taken is drawn by the caller (with the attributes set here).
  bool OnReceive(unsigned char byte, std::string& pending, const Window_c& window, TcpSocket& link);
  // Before a frame: what was written, erased or moved since the last shows
  // the attribute cells before it (a page with embedded attributes).
  void PrepareFrame(const Window_c& window);
  // Whether plain text may be drawn as a run: not while characters are
  // inserted, drawn as graphics, or printed.
  bool TakesPlainRuns() const {
    return !mInsert && !mGraphics && !mPrinting && !mProtectMode && !mMonitor;
  }

private:
  bool OnControl(ControlAction action, const Place_c& at, const Window_c& window, TcpSocket& link);
  void OnSequence(const Wyse50Step_c& step, const Place_c& at, const Window_c& window,
                  TcpSocket& link);
  void OnFeature(unsigned char n, const Window_c& window);
  // ESC F's message, ESC z's and ESC Z's labels and key definitions, ESC A's
  // label line; then the lines drawn again.
  void OnOwnLines(const Wyse50Step_c& step, const std::string& text, const Window_c& window);
  void DrawOwnLines(const Window_c& window) const;
  void OnGraphics(unsigned char n, const Window_c& window);
  // A character as the mode writes it: inserted, or as a graphic.
  bool OnText(unsigned char byte, const Window_c& window);
  // The window's attribute set: ESC G's, and the protect attribute while
  // write-protect is on.
  void ApplyAttributes(const Window_c& window) const;
  // Embedded attributes: an attribute cell at the cursor; every cell's
  // attributes from the attribute cells before it; those a character
  // written at the cursor gets.
  void PlaceAttributeCell(unsigned bits, const Window_c& window);
  // The cells from index from (row-major) restyled, up to the first
  // attribute cell at or after to.
  void Restyle(const Window_c& window, int from, int to);
  // Protect mode: the cells from one place (a row-major index) up to
  // another blanked, protected ones spared while the mode is on; every cell
  // blank and protected; the protect mode and scrolling together.
  void Erase(const Window_c& window, int from, int to) const;
  void ProtectAll(const Window_c& window) const;
  void SetProtectMode(bool on, const Window_c& window);
  // The cursor on the next unprotected cell from where it stands, in
  // protect mode.
  void SkipProtected(const Window_c& window) const;
  // The page's text (the unprotected only, or all), rows as lines with
  // their trailing blanks cut, as a print job.
  void PrintPage(const Window_c& window, bool unprotectedOnly);
  static std::string RowText(const Window_c& window, int row, int end, bool unprotectedOnly);
  // ESC 4 to ESC 7, ESC S and ESC s: the reply, in one write.
  static void SendText(unsigned char selector, const Place_c& at, const Window_c& window,
                       TcpSocket& link);
  int NextStop(int column, int columns) const;
  int PreviousStop(int column) const;

  bool mWriteProtect = false;
  bool mInsert = false;
  bool mGraphics = false;
  bool mPrinting = false;     // CAN or ESC d #, up to DC4: to the printer only
  bool mCopyPrinting = false; // DC2, up to DC4: drawn and printed
  bool mEmbedded = false;     // the page holds attribute cells
  bool mProtectMode = false;
  bool mMonitor = false; // ESC U, up to ESC u or ESC X
  // Monitor mode: the byte shown; true once ESC u or ESC X has ended it.
  bool OnMonitor(unsigned char byte, std::string& pending, const Window_c& window);
  chtype mAttributes = A_NORMAL;
  chtype mProtectAttribute = A_DIM;
  std::bitset<256> mTabStops;
  std::string mMessage;                // the status line's message field
  std::array<std::string, 16> mLabels; // labels 0 to 7, then the shifted ones
  bool mShiftedLabels = false;         // shown once the host set one, to ESC z DEL
  bool mLabelLine = false;
  std::map<std::string, std::string> mProgrammed;
  std::string mAnswerback;
  std::shared_ptr<PrintSpool_c> mSpool; // the run's, across connections
};
