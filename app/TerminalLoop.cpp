#include "app/TerminalLoop.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>
#include <chrono>
#include <cstdint>
#include <iostream>
#include <string>
#include <thread>

#include "app/Signals.h"
#include "screen/HangUp.h"
#include "screen/Screen.h"
#include "support/Stop.h"

namespace {

// The longest an idle pass waits; a key or a byte from the host ends the wait
// at once.
constexpr std::chrono::milliseconds kIdleWait(10);
// A refused connect on this machine returns in microseconds; without a pause
// the attempts would spin a core and flood the host.
constexpr std::chrono::milliseconds kRetryPause(100);
// Connections are started no more often than this, so a host that accepts and
// closes at once does not get hundreds of connections a second, nor the user
// as many screens.
constexpr std::chrono::milliseconds kConnectionSpacing(100);
// How many busy passes may go by without a look at whether the terminal is
// still there; idle passes always look.
const unsigned kBusyPassesPerTerminalCheck = 1024;

// While no screen is open, the terminal's input is standard input.
bool StdinHungUp() {
  if (TerminalHungUp(STDIN_FILENO)) {
    gStopRequested = 1;
    return true;
  }
  return false;
}

// Ctrl-Z while no screen is open stops the process at once.
void SuspendIfAsked() {
  if (gSuspendRequested) {
    StopThisProcess();
  }
}

// Returns false when SIGTERM or SIGHUP ended the attempts, or the terminal
// went away. A Ctrl-C does not: it takes effect once a connection is up.
bool ConnectUntilUp(TcpSocket& socket, const ResolvedEndpoints& endpoints) {
  const StopCheck stop = [] {
    SuspendIfAsked();
    return gTerminateSignal != 0 || StdinHungUp();
  };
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

// Waits at most kIdleWait for a key or for the host's side of the connection
// to have something (a byte, an end, an error). A signal ends the wait too.
void WaitForInput(int keyFd, int linkFd) {
  struct pollfd fds[2] = {{keyFd, POLLIN, 0}, {linkFd, POLLIN, 0}};
  static_cast<void>(poll(fds, 2, static_cast<int>(kIdleWait.count())));
}

void ApplyWindowSize(Screen_c& screen, const Settings_c& settings) {
  const std::uint32_t limit = 0x7FFFFFFF;
  screen.Resize(static_cast<std::int32_t>(std::min(settings.mWindowWidth, limit)),
                static_cast<std::int32_t>(std::min(settings.mWindowHeight, limit)));
}

void RunConnection(const Settings_c& settings, TerminalEmulator_i& emulator, LogFile_c& log,
                   boost::asio::io_context& io, TcpSocket& socket) {
  Screen_c screen;
  Window_c window = screen.GetWindow();
  if (settings.mWindowSizeGiven) {
    ApplyWindowSize(screen, settings);
  }
  std::string receivedPending;
  std::string keyPending;
  const bool logging = !settings.mLogFileName.empty();
  WINDOW* curses = window.GetCursesWindow();

  // Completions left from the previous connection (a receive aborted by the
  // close, or one that had already taken a byte of the old stream) run here
  // and are dropped by the link, before this connection's first receive
  // starts: two receives must never share the one-byte buffer, or the first
  // byte of this connection would be overwritten.
  RunReadyHandlers(io);
  gDataReady = 0;
  StartReceive(socket);

  unsigned busyPasses = 0;
  while (socket.is_open() && !gStopRequested) {
    bool progress = false;

    int key = wgetch(curses);
    if (key != ERR) {
      progress = true;
      if (key == KEY_RESIZE) {
        // curses has taken the terminal's new size; a size the user asked for
        // is applied again. A terminal that obeys our own size request also
        // comes back here once; it has the asked-for size by then, so the
        // screen is only fitted again and nothing more is asked.
        if (settings.mWindowSizeGiven) {
          ApplyWindowSize(screen, settings);
        }
      } else if (key >= 0 && key <= 0xFF) {
        // Codes above 255 are curses' own key codes, never bytes for the host.
        if (key == 10) {
          key = 13;
        }
        if (!emulator.OnKey(key, keyPending, socket)) {
          SendByte(socket, static_cast<unsigned char>(key & 0xFF), KeyWaiting(screen.InputFd()));
        }
      }
    }

    RunReadyHandlers(io);

    while (gDataReady) {
      const unsigned char byte = gReceivedByte;
      gDataReady = 0;
      StartReceive(socket);
      if (logging) {
        log.Put(static_cast<char>(byte));
      }
      if (!emulator.OnReceive(static_cast<char>(byte), receivedPending, window, socket)) {
        window.DrawReceived(byte);
        window.Refresh();
      }
      progress = true;
    }

    if (!progress) {
      if (logging) {
        log.Flush();
      }
      WaitForInput(screen.InputFd(), socket.native_handle());
    }
    // A terminal that hung up (its window closed while SIGHUP is ignored)
    // only ever reports "no key", and every write to it fails: the run ends
    // as for a stop request.
    if ((!progress || ++busyPasses % kBusyPassesPerTerminalCheck == 0) && screen.TerminalGone()) {
      gStopRequested = 1;
    }
    if (gSuspendRequested && !gStopRequested) {
      // Nothing is lost meanwhile: the host's bytes wait in the socket.
      if (logging) {
        log.Flush();
      }
      screen.Suspend();
      StopThisProcess();
      screen.Resume();
      if (settings.mWindowSizeGiven) {
        ApplyWindowSize(screen, settings);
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

void RunTerminalLoop(const Settings_c& settings, TerminalEmulator_i& emulator, LogFile_c& log,
                     boost::asio::io_context& io, const ResolvedEndpoints& endpoints,
                     TcpSocket& socket) {
  for (;;) {
    if (!ConnectUntilUp(socket, endpoints)) {
      return;
    }
    const auto started = std::chrono::steady_clock::now();
    bool failed = false;
    try {
      RunConnection(settings, emulator, log, io, socket);
    } catch (const boost::system::system_error& error) {
      failed = !EndedByStop(error);
    } catch (...) {
      failed = true;
    }
    // The screen is closed by now, so these lines reach the ordinary terminal.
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
