#include "app/TerminalLoop.h"

#include <algorithm>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/system/system_error.hpp>
#include <boost/thread/thread.hpp>
#include <cstdint>
#include <iostream>
#include <string>

#include "screen/Screen.h"

volatile std::sig_atomic_t gStopRequested = 0;

void OnInterrupt(int) {
  gStopRequested = 1;
}

void InstallInterruptHandler() {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND;
  sigaction(SIGINT, &action, nullptr);
}

namespace {

const boost::posix_time::milliseconds kIdleSleep(10);
// A refused connect on this machine returns in microseconds; without a pause
// the attempts would spin a core and flood the host.
const boost::posix_time::milliseconds kRetryPause(100);

void ConnectUntilUp(TcpSocket& socket, const ResolvedEndpoints& endpoints) {
  for (;;) {
    try {
      ConnectToHost(socket, endpoints);
      return;
    } catch (const boost::system::system_error&) {
      boost::this_thread::sleep(kRetryPause);
    }
  }
}

void ApplyWindowSize(const Settings_c& settings) {
  const std::uint32_t limit = 0x7FFFFFFF;
  Screen_c::Resize(static_cast<std::int32_t>(std::min(settings.mWindowWidth, limit)),
                   static_cast<std::int32_t>(std::min(settings.mWindowHeight, limit)));
}

void RunConnection(const Settings_c& settings, TerminalEmulator_i& emulator, std::ofstream& log,
                   boost::asio::io_context& io, TcpSocket& socket) {
  Screen_c screen;
  Window_c window = screen.GetWindow();
  if (settings.mWindowSizeGiven) {
    ApplyWindowSize(settings);
  }
  std::string receivedPending;
  std::string keyPending;
  const bool logging = !settings.mLogFileName.empty();
  WINDOW* curses = window.GetCursesWindow();

  // Completions left from the previous connection (an aborted receive) run
  // here and end this connection at once.
  RunReadyHandlers(io);
  StartReceive(socket);

  while (socket.is_open() && !gStopRequested) {
    bool progress = false;

    int key = wgetch(curses);
    if (key != ERR) {
      progress = true;
      if (key == KEY_RESIZE) {
        // curses has taken the terminal's new size; a size the user asked for
        // is applied again. Our own resize does not come back here a second
        // time, since the terminal then already has the asked-for size.
        if (settings.mWindowSizeGiven) {
          ApplyWindowSize(settings);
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
  }
}

} // namespace

void RunTerminalLoop(const Settings_c& settings, TerminalEmulator_i& emulator, std::ofstream& log,
                     boost::asio::io_context& io, const ResolvedEndpoints& endpoints,
                     TcpSocket& socket) {
  for (;;) {
    ConnectUntilUp(socket, endpoints);
    bool failed = false;
    try {
      RunConnection(settings, emulator, log, io, socket);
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
  }
}
