// The Wyse-50 display terminal. The emulator keeps no state of its own: an
// unfinished escape sequence lives in the connection's pending text (empty:
// ground; ESC alone: escape; ESC, selector and parameters: sequence), and
// everything else in the curses window.
#pragma once

#include <optional>

#include "emul/TerminalEmulator.h"
#include "emul/Wyse50Keyboard.h"
#include "emul/Wyse50Screen.h"
#include "emul/Wyse50Sequences.h"

// The emulation's attribute bits (1 invisible, 2 blink, 4 reverse, 8
// underline) as curses draws them.
chtype Wyse50CursesAttributes(unsigned bits);

// The cursor and the window's size, read once before a control code or a
// sequence is acted on: every step of the action works from these values.
class Wyse50Emulator_c : public TerminalEmulator_i {
public:
  // Without a keyboard, keys go to the host untranslated.
  Wyse50Emulator_c() = default;
  // With the Wyse-50 keyboard: keys go to the host as a Wyse-50's would.
  // With wholeScreen, the whole Wyse-50 screen (RAVELTERM_SCREEN=wy50), ENQ
  // answered with answerback.
  // Print jobs go to printer (the user's command; counted when empty).
  explicit Wyse50Emulator_c(const Wyse50Keyboard_c& keyboard, bool wholeScreen = false,
                            const std::string& answerback = "", const std::string& printer = "")
      : mKeyboard(keyboard) {
    if (wholeScreen) {
      mScreen.emplace(answerback, printer);
    }
  }
  explicit Wyse50Emulator_c(bool wholeScreen, const std::string& answerback = "",
                            const std::string& printer = "") {
    if (wholeScreen) {
      mScreen.emplace(answerback, printer);
    }
  }
  void OnConnect() override {
    if (mScreen) {
      mScreen->Reset();
    }
  }
  void OnDisconnect() override {
    if (mScreen) {
      mScreen->Disconnect();
    }
  }
  void BeforeFrame(Window_c& window) override {
    if (mScreen) {
      mScreen->PrepareFrame(window);
    }
  }
  std::int32_t OwnRows() const override { return mScreen ? Wyse50Screen_c::kOwnRows : 0; }
  std::vector<std::string> ClosingLines() override {
    return mScreen ? mScreen->PrintReport() : std::vector<std::string>{};
  }

  bool OnReceive(char byte, std::string& pending, Window_c& window, TcpSocket& link) override;
  // Plain text in ground state; a line feed keeps the column.
  std::size_t PlainRun(const unsigned char* bytes, std::size_t count,
                       const std::string& pending) const override {
    return pending.empty() && (!mScreen || mScreen->TakesPlainRuns()) ? PlainRunLength(bytes, count)
                                                                      : 0;
  }
  void OnReceivePlain(const unsigned char* bytes, std::size_t count, Window_c& window) override {
    DrawPlainText(bytes, count, window, true);
  }
  bool OnKey(int key, std::string& pending, TcpSocket& link) override;
  bool TakesKeysAsTyped() const override { return mKeyboard.has_value(); }
  std::optional<std::chrono::steady_clock::time_point>
  KeyDeadline(const std::string& pending) const override;
  void OnKeyTimeUp(std::string& pending, TcpSocket& link) override;

private:
  // The whole Wyse-50 screen acts on its own sequences, and on the rest as
  // this emulation does.
  friend class Wyse50Screen_c;

  // The keys the host programmed (only the whole Wyse-50 screen takes
  // programming).
  const std::map<std::string, std::string>& Programmed() const;
  // Sends what the keyboard made of the keys, in one send.
  static void Deliver(const KeyboardOutput_c& out, TcpSocket& link);

  std::optional<Wyse50Keyboard_c> mKeyboard;
  std::optional<Wyse50Screen_c> mScreen;
  // When the last byte of an unfinished key arrived.
  std::chrono::steady_clock::time_point mLastKeyByte{};

  // Draws one cell as curses character output does, ignoring the result.
  static void PutChar(chtype cell, const Window_c& window);
  static bool OnControl(ControlAction action, const Place_c& at, const Window_c& window);
  static void OnSequence(const Wyse50Step_c& step, const Place_c& at, const Window_c& window,
                         TcpSocket& link);
};
