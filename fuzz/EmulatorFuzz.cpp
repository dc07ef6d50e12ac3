// Arbitrary byte streams through the real emulators on a real curses screen,
// with the link connected to a host socket on 127.0.0.1. The failures the
// emulation raises by design (a failed move, an unsupported sequence, a
// failed send) are normal outcomes here; anything else is a finding.
#include <fcntl.h>
#include <unistd.h>

#include <boost/system/system_error.hpp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "LoopbackLink.h"
#include "TestTerminal.h"
#include "emul/Wyse50Emulator.h"
#include "emul/Wyse50Sequences.h"
#include "support/Exceptions.h"

namespace {

struct World_c {
  LoopbackLink_c mLoopback;
  TestScreen_c mScreen{80, 25};
  Wyse50Emulator_c mWyse50;
  // The whole Wyse-50 screen: nothing the host sends may end its connection.
  Wyse50Emulator_c mWholeScreen{true};
  NullEmulator_c mNull;
};

World_c* gWorld = nullptr;

void Feed(TerminalEmulator_i& emulator, const std::uint8_t* data, std::size_t size,
          bool nothingEnds = false) {
  // Each input on a screen as a connection opens it.
  Window_c& window = gWorld->mScreen.Window();
  window.AttrSet(A_NORMAL);
  window.SetScrolling(true);
  window.SetCursorVisible(true);
  window.SetWriteState(0);
  window.Clear();
  std::string pending;
  for (std::size_t i = 0; i < size; ++i) {
    try {
      if (!emulator.OnReceive(static_cast<char>(data[i]), pending, window,
                              gWorld->mLoopback.mLink)) {
        window.DrawReceived(data[i]);
      }
    } catch (const Generic_x&) {
      if (nothingEnds) {
        std::abort();
      }
      return;
    } catch (const Assert_x&) {
      if (nothingEnds) {
        std::abort();
      }
      return;
    } catch (const boost::system::system_error&) {
      return;
    }
    // The pending text is bounded whatever the host sends.
    if (pending.size() > 2 + kMaxSequenceText + 1) {
      std::abort();
    }
    if ((i & 0xFF) == 0) {
      gWorld->mLoopback.Drain();
      emulator.BeforeFrame(window); // a frame now and then, as the loop has
    }
  }
  emulator.BeforeFrame(window);
  window.Refresh();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  PrepareCursesTestEnvironment();
  // The assertion's message goes to standard output; keep the fuzzer's quiet.
  const int null = open("/dev/null", O_WRONLY);
  dup2(null, STDOUT_FILENO);
  close(null);
  gWorld = new World_c();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Feed(gWorld->mWyse50, data, size);
  gWorld->mWholeScreen.OnConnect();
  Feed(gWorld->mWholeScreen, data, size, true);
  gWorld->mWholeScreen.OnDisconnect();
  Feed(gWorld->mNull, data, size);
  gWorld->mLoopback.Drain();
  return 0;
}
