#include "app/TerminalLoop.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>
#include <chrono>
#include <cstdint>
#include <iostream>
#include <optional>
#include <string>
#include <thread>

#include "app/Signals.h"
#include "screen/HangUp.h"
#include "screen/Screen.h"
#include "support/Assert.h"
#include "support/Stop.h"

namespace {

// A refused connect on this machine returns in microseconds; without a pause
// the attempts would spin a core and flood the host.
constexpr std::chrono::milliseconds kRetryPause(100);
// Connections are started no more often than this, so a host that accepts and
// closes at once does not get hundreds of connections a second, nor the user
// as many screens.
constexpr std::chrono::milliseconds kConnectionSpacing(100);
// A batch of received bytes gives way to waiting keys and signals after this
// long, so keys interleave with a stream.
constexpr std::chrono::microseconds kBatchTime(2000);
// During a stream the screen is refreshed at most this often; whatever
// arrives is shown as soon as nothing more is waiting.
constexpr std::chrono::milliseconds kFrameTime(10);
// How many bytes of a batch go by between looks at the clock and at the
// keys. Handling one byte takes well under a microsecond, so a look comes
// every few tens of microseconds; each is a system call, a cost per byte a
// sequence-dense stream feels at fewer bytes between looks.
constexpr std::size_t kBytesPerLook = 1024;
// Where the signal handlers cannot wake the loop (no pipe could be made), an
// idle wait looks at the flags this often.
constexpr int kUnwokenWaitMs = 100;

// The connection's screen while one is open, for a Ctrl-Z that comes while
// the program waits inside a send or a write of the log. A size the user
// asked for is applied again by the loop once the wait is over (sizeDue): a
// failure there ends the connection, which no wait can do in the middle of a
// write.
struct OpenScreen_c {
  Screen_c* mScreen = nullptr;
  bool mSizeDue = false;
};
OpenScreen_c gOpenScreen;

// The emulation's own lines (ownRows) come below a height the user gave,
// which is then the host's page.
void ApplyWindowSize(Screen_c& screen, const Settings_c& settings, std::int32_t ownRows) {
  const std::uint32_t limit = 0x7FFFFFFF;
  const std::uint64_t height =
      std::uint64_t{settings.mWindowHeight} +
      static_cast<std::uint64_t>(settings.mWindowHeightGiven ? ownRows : 0);
  screen.Resize(static_cast<std::int32_t>(std::min(settings.mWindowWidth, limit)),
                static_cast<std::int32_t>(std::min<std::uint64_t>(height, limit)));
}

// Ctrl-Z with a screen open: the screen is closed, the process stops, and on
// its return the screen is opened again; the size the user asked for is then
// due again.
void SuspendScreen(Screen_c& screen) {
  screen.Suspend();
  StopThisProcess();
  screen.Resume();
  gOpenScreen.mSizeDue = true;
}

// What no wait may leave for later: a Ctrl-Z stops the process (closing the
// screen first, if one is open), and a terminal that went away ends the run.
// Returns whether the terminal went away.
bool ActOnWaitRequests() {
  if (gSuspendRequested) {
    if (gOpenScreen.mScreen == nullptr) {
      StopThisProcess();
    } else if (!gStopRequested) {
      SuspendScreen(*gOpenScreen.mScreen);
    }
  }
  const int input = gOpenScreen.mScreen != nullptr ? gOpenScreen.mScreen->InputFd() : STDIN_FILENO;
  if (TerminalHungUp(input)) {
    gStopRequested = 1;
    return true;
  }
  return false;
}

// Returns false when SIGTERM or SIGHUP ended the attempts, or the terminal
// went away. A Ctrl-C does not: it takes effect once a connection is up.
bool ConnectUntilUp(TcpSocket& socket, const ResolvedEndpoints& endpoints) {
  const StopCheck stop = [] { return ActOnWaitRequests() || gTerminateSignal != 0; };
  while (!stop()) {
    try {
      return ConnectToHost(socket, endpoints, stop);
    } catch (const boost::system::system_error&) {
      std::this_thread::sleep_for(kRetryPause);
    }
  }
  return false;
}

// Whether more of what the user typed is already waiting: the terminal writes
// a key's bytes (ESC [ A) at once, and curses takes them one at a time.
bool KeyWaiting(int keyFd) {
  int waiting = 0;
  return ioctl(keyFd, FIONREAD, &waiting) == 0 && waiting > 0;
}

// Waits for a key, for the host's side of the connection to have something (a
// byte, an end, an error), for the user's terminal to go away, or for a signal
// the loop acts on; with wait false only looks. Every handler the loop relies
// on writes to the wake pipe, so a signal that came after the last look at
// the flags ends the wait as well. Returns false when the terminal went away:
// a hang-up is reported by the wait itself (POLLHUP, POLLERR), and from then
// on reads give nothing and writes fail.
// A key the emulation is still waiting to complete (a lone ESC) bounds the
// wait with its deadline.
bool WaitForInput(int keyFd, int linkFd, bool wait,
                  std::optional<std::chrono::steady_clock::time_point> keyDeadline) {
  struct pollfd fds[3] = {{keyFd, POLLIN, 0}, {linkFd, POLLIN, 0}, {WakeFd(), POLLIN, 0}};
  int timeout = !wait ? 0 : WakeFd() >= 0 ? -1 : kUnwokenWaitMs;
  if (wait && keyDeadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(
        *keyDeadline - std::chrono::steady_clock::now());
    const int bound = static_cast<int>(std::max<long long>(0, left.count()));
    timeout = timeout < 0 ? bound : std::min(timeout, bound);
  }
  if (poll(fds, WakeFd() >= 0 ? 3 : 2, timeout) <= 0) {
    return true;
  }
  if ((fds[2].revents & POLLIN) != 0) {
    DrainWakeUps();
  }
  return (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) == 0;
}

// The received bytes not yet handled: gReceived from next up to its count.
struct Batch_c {
  std::size_t mNext = 0;
  std::size_t mCount = 0;
  bool Done() const { return mNext == mCount; }
};

// Offers each byte of the batch, in order, to the log and then to the
// emulation, and draws what the emulation leaves. Gives way, with bytes left,
// to a stop or suspend request at once, and to a waiting key or the end of
// kBatchTime at the next look. A byte that throws (an unsupported sequence, a
// failed screen operation, a failed reply) ends the connection at that byte:
// it is logged, and nothing after it is drawn, logged or answered.
void HandleBatch(Batch_c& batch, TerminalEmulator_i& emulator, std::string& pending,
                 Window_c& window, TcpSocket& socket, LogFile_c* log, int keyFd) {
  const auto deadline = std::chrono::steady_clock::now() + kBatchTime;
  std::size_t sinceLook = 0;
  while (!batch.Done() && !gStopRequested && !gSuspendRequested) {
    const unsigned char* next = &gReceived[batch.mNext];
    const std::size_t plain = emulator.PlainRun(next, batch.mCount - batch.mNext, pending);
    if (plain > 0) {
      // A run of plain text, logged byte by byte and then drawn at once.
      if (log != nullptr) {
        for (std::size_t i = 0; i < plain; ++i) {
          log->Put(static_cast<char>(next[i]));
        }
      }
      batch.mNext += plain;
      sinceLook += plain;
      emulator.OnReceivePlain(next, plain, window);
    } else {
      const unsigned char byte = *next;
      ++batch.mNext;
      ++sinceLook;
      if (log != nullptr) {
        log->Put(static_cast<char>(byte));
      }
      if (!emulator.OnReceive(static_cast<char>(byte), pending, window, socket)) {
        window.DrawReceived(byte);
      }
    }
    if (sinceLook >= kBytesPerLook) {
      sinceLook = 0;
      if (std::chrono::steady_clock::now() >= deadline || KeyWaiting(keyFd)) {
        return;
      }
    }
  }
}

// A key for the host: the emulation's key hook, or the host as one byte.
// Enter and Ctrl-J both go out as CR, unless the emulation takes keys as
// typed.
void SendKey(int key, bool moreFollows, TerminalEmulator_i& emulator, std::string& pending,
             TcpSocket& socket) {
  if (key == 10 && !emulator.TakesKeysAsTyped()) {
    key = 13;
  }
  if (!emulator.OnKey(key, pending, socket)) {
    SendByte(socket, static_cast<unsigned char>(key & 0xFF), moreFollows);
  }
}

// A key the emulation waited to complete, whose time is up: what it holds
// goes out as it stands (a lone ESC is Esc).
void GiveUpWaitingKey(TerminalEmulator_i& emulator, std::string& pending, TcpSocket& socket) {
  const auto deadline = emulator.KeyDeadline(pending);
  if (deadline && std::chrono::steady_clock::now() >= *deadline) {
    emulator.OnKeyTimeUp(pending, socket);
  }
}

// Whether curses hands typed bytes on with all 8 bits, as it does where the
// terminal passes 8 bits; elsewhere it drops the eighth. (Its other change with
// keypad mode off, CR to LF, SendKey undoes, since both go out as CR.)
bool EightBitKeys(int keyFd) {
  struct termios modes {};
  return tcgetattr(keyFd, &modes) != 0 ||
         ((modes.c_cflag & CSIZE) == CS8 && (modes.c_iflag & ISTRIP) == 0);
}

// Sends every typed byte already waiting, read straight from the terminal:
// wgetch would first refresh the screen, and a refresh can wait for a
// terminal that is still drawing a stream, holding the keys behind it.
// Returns whether there was one.
bool SendWaitingKeys(int keyFd, bool eightBits, TerminalEmulator_i& emulator, std::string& pending,
                     TcpSocket& socket) {
  bool any = false;
  unsigned char typed[64];
  while (!gStopRequested && KeyWaiting(keyFd)) {
    const ssize_t count = read(keyFd, typed, sizeof typed);
    if (count <= 0) {
      break;
    }
    any = true;
    for (ssize_t i = 0; i < count; ++i) {
      const int key = eightBits ? typed[i] : typed[i] & 0x7F;
      SendKey(key, i + 1 < count || KeyWaiting(keyFd), emulator, pending, socket);
    }
  }
  return any;
}

// Takes what curses has for the loop: a resize arrives as KEY_RESIZE, and a
// key typed since the last look comes as itself. Returns whether there was
// one.
bool HandleKeys(Screen_c& screen, const Settings_c& settings, TerminalEmulator_i& emulator,
                std::string& pending, WINDOW* curses, TcpSocket& socket) {
  bool any = false;
  // A key read may find the terminal resized.
  struct Resized_c {
    ~Resized_c() { Screen_c::CursesMayHaveResized(); }
  } resized;
  for (int key = wgetch(curses); key != ERR && !gStopRequested; key = wgetch(curses)) {
    any = true;
    if (key == KEY_RESIZE) {
      // curses has taken the terminal's new size; a size the user asked for
      // is applied again. A terminal that obeys our own size request also
      // comes back here once; it has the asked-for size by then, so the
      // screen is only fitted again and nothing more is asked.
      if (settings.mWindowSizeGiven) {
        ApplyWindowSize(screen, settings, emulator.OwnRows());
      }
    } else if (key >= 0 && key <= 0xFF) {
      // Codes above 255 are curses' own key codes, never bytes for the host.
      SendKey(key, KeyWaiting(screen.InputFd()), emulator, pending, socket);
    }
  }
  return any;
}

void RunConnection(const Settings_c& settings, TerminalEmulator_i& emulator, LogFile_c& log,
                   boost::asio::io_context& io, TcpSocket& socket) {
  Screen_c screen;
  gOpenScreen = {&screen, false};
  struct Forget_c {
    ~Forget_c() { gOpenScreen = {}; }
  } forget;
  WakeOnResize();
  emulator.OnConnect();
  struct Disconnect_c {
    TerminalEmulator_i& mEmulator;
    ~Disconnect_c() { mEmulator.OnDisconnect(); }
  } disconnect{emulator};
  Window_c window = screen.GetWindow();
  window.SetOwnRows(emulator.OwnRows());
  if (settings.mWindowSizeGiven) {
    ApplyWindowSize(screen, settings, emulator.OwnRows());
  }
  if (emulator.TakesKeysAsTyped()) {
    screen.KeepReturnApart();
  }
  std::string receivedPending;
  std::string keyPending;
  LogFile_c* const logging = settings.mLogFileName.empty() ? nullptr : &log;
  WINDOW* curses = window.GetCursesWindow();
  const int keyFd = screen.InputFd();
  const bool eightBits = EightBitKeys(keyFd);

  // Completions left from the previous connection (a receive aborted by the
  // close, or one that had already taken bytes of the old stream) run here
  // and are dropped by the link, before this connection's first receive
  // starts.
  RunReadyHandlers(io);
  gDataReady = 0;
  StartReceive(socket);

  Batch_c batch;
  // Whether the window holds what the terminal does not show yet, and when
  // the terminal was last brought up to date.
  bool drawn = false;
  auto refreshed = std::chrono::steady_clock::now();
  while (socket.is_open() && !gStopRequested) {
    bool progress = SendWaitingKeys(keyFd, eightBits, emulator, keyPending, socket);
    GiveUpWaitingKey(emulator, keyPending, socket);
    // wgetch refreshes a window that changed before it looks for a key, so
    // it is asked only once the terminal is up to date.
    if (!drawn) {
      progress = HandleKeys(screen, settings, emulator, keyPending, curses, socket) || progress;
    }

    // The next receive starts as soon as a batch is taken, so the host's
    // bytes flow while this one is handled; its completion runs only here,
    // once the batch is done, and never overwrites bytes still to handle.
    if (batch.Done()) {
      RunReadyHandlers(io);
      if (gDataReady) {
        gDataReady = 0;
        batch = Batch_c{0, gReceivedCount};
        StartReceive(socket);
      }
    }
    if (!batch.Done()) {
      progress = true;
      HandleBatch(batch, emulator, receivedPending, window, socket, logging, keyFd);
      drawn = true;
      // A batch that gave way to a key: the key goes out before the refresh.
      SendWaitingKeys(keyFd, eightBits, emulator, keyPending, socket);
    }
    // The terminal is brought up to date once nothing more is waiting, and
    // during a long stream once a frame: every refresh is work for the
    // terminal, which would otherwise spend the stream drawing screens no one
    // can see, and answer keys late.
    const auto now = std::chrono::steady_clock::now();
    if (drawn && (!progress || now - refreshed >= kFrameTime)) {
      emulator.BeforeFrame(window);
      window.Refresh();
      drawn = false;
      refreshed = now;
    }

    // Nothing done in this pass: nothing is ready (every completion has run),
    // so the loop sleeps until something is. The log is on disk meanwhile.
    if (!progress && logging != nullptr) {
      logging->Flush();
    }
    if (!gStopRequested && !gSuspendRequested &&
        !WaitForInput(keyFd, socket.native_handle(), !progress, emulator.KeyDeadline(keyPending))) {
      gStopRequested = 1;
    }
    if (gSuspendRequested && !gStopRequested) {
      // Nothing is lost meanwhile: the host's bytes wait in the batch and the
      // socket.
      if (logging != nullptr) {
        logging->Flush();
      }
      SuspendScreen(screen);
    }
    if (gOpenScreen.mSizeDue) {
      gOpenScreen.mSizeDue = false;
      if (settings.mWindowSizeGiven) {
        ApplyWindowSize(screen, settings, emulator.OwnRows());
      }
    }
  }
}

// A send that a stop request interrupted ends the connection quietly, as the
// stop itself would.
bool EndedByStop(const boost::system::system_error& error) {
  return gStopRequested != 0 && error.code() == boost::asio::error::interrupted;
}

} // namespace

bool WaitMustEnd() {
  ActOnWaitRequests();
  return gStopRequested != 0;
}

void RunTerminalLoop(const Settings_c& settings, TerminalEmulator_i& emulator, LogFile_c& log,
                     boost::asio::io_context& io, const ResolvedEndpoints& endpoints,
                     TcpSocket& socket) {
  for (;;) {
    if (!ConnectUntilUp(socket, endpoints)) {
      return;
    }
    const auto started = std::chrono::steady_clock::now();
    bool failed = false;
    HoldAssertionLines();
    try {
      RunConnection(settings, emulator, log, io, socket);
    } catch (const boost::system::system_error& error) {
      failed = !EndedByStop(error);
    } catch (...) {
      failed = true;
    }
    // The screen is closed by now, so these lines reach the ordinary terminal:
    // the assertion that ended the connection, if one did, and then the end.
    WriteHeldAssertionLines();
    if (failed) {
      std::cout << "connection terminated" << std::endl;
    }
    if (!settings.mKeepTrying || gStopRequested) {
      return;
    }
    std::cout << "retrying connection" << std::endl;
    std::this_thread::sleep_until(started + kConnectionSpacing);
  }
}
