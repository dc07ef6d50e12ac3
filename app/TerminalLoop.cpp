#include "app/TerminalLoop.h"

#include <algorithm>
#include <boost/asio/error.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/system/system_error.hpp>
#include <boost/thread/thread.hpp>
#include <chrono>
#include <cstdint>
#include <iostream>
#include <string>
#include <thread>

#include "screen/Screen.h"
#include "support/Stop.h"

namespace {

const boost::posix_time::milliseconds kIdleSleep(10);
// A refused connect on this machine returns in microseconds; without a pause
// the attempts would spin a core and flood the host.
const boost::posix_time::milliseconds kRetryPause(100);
// Connections are started no more often than this, so a host that accepts and
// closes at once does not get hundreds of connections a second, nor the user
// as many screens.
const std::chrono::milliseconds kConnectionSpacing(100);
// How many busy passes may go by without a look at whether the terminal is
// still there; idle passes always look.
const unsigned kBusyPassesPerTerminalCheck = 1024;

// Returns false when SIGTERM or SIGHUP ended the attempts. A Ctrl-C does not:
// it takes effect once a connection is up.
bool ConnectUntilUp(TcpSocket& socket, const ResolvedEndpoints& endpoints) {
  while (gTerminateSignal == 0) {
    try {
      ConnectToHost(socket, endpoints);
      return true;
    } catch (const boost::system::system_error&) {
      boost::this_thread::sleep(kRetryPause);
    }
  }
  return false;
}

void ApplyWindowSize(Screen_c& screen, const Settings_c& settings) {
  const std::uint32_t limit = 0x7FFFFFFF;
  screen.Resize(static_cast<std::int32_t>(std::min(settings.mWindowWidth, limit)),
                static_cast<std::int32_t>(std::min(settings.mWindowHeight, limit)));
}

void RunConnection(const Settings_c& settings, TerminalEmulator_i& emulator, std::ofstream& log,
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

  // Completions left from the previous connection run here. An aborted
  // receive ends this connection at once. A receive that had already taken a
  // byte of the previous connection (the link reads at once when data is
  // waiting) raises the data flag: that byte is not this connection's, and
  // taking it would leave two receives sharing the one-byte buffer, so the
  // first byte of this connection would be overwritten.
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
          SendByte(socket, static_cast<unsigned char>(key & 0xFF));
        }
      }
    }

    RunReadyHandlers(io);

    while (gDataReady) {
      const unsigned char byte = gReceivedByte;
      gDataReady = 0;
      StartReceive(socket);
      if (logging) {
        log.put(static_cast<char>(byte));
      }
      if (!emulator.OnReceive(static_cast<char>(byte), receivedPending, window, socket)) {
        static_cast<void>(window.DrawCell(byte));
        window.Refresh();
      }
      progress = true;
    }

    if (!progress) {
      boost::this_thread::sleep(kIdleSleep);
      if (logging) {
        log.flush();
      }
    }
    // A terminal that hung up (its window closed while SIGHUP is ignored)
    // only ever reports "no key", and every write to it fails: the run ends
    // as for a stop request.
    if ((!progress || ++busyPasses % kBusyPassesPerTerminalCheck == 0) && screen.TerminalGone()) {
      gStopRequested = 1;
    }
  }
}

// A send that a stop request interrupted ends the connection quietly, as the
// stop itself would.
bool EndedByStop(const boost::system::system_error& error) {
  return gStopRequested != 0 && error.code() == boost::asio::error::interrupted;
}

} // namespace

void RunTerminalLoop(const Settings_c& settings, TerminalEmulator_i& emulator, std::ofstream& log,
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
