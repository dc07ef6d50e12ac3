// Arbitrary byte streams through the real emulators on a real curses screen,
// with the link connected to a host socket on 127.0.0.1. The failures the
// emulation is specified to raise (a failed move, an unsupported sequence, a
// failed send) are normal outcomes here; anything else is a finding.
#include <fcntl.h>
#include <unistd.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/system/system_error.hpp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "TestTerminal.h"
#include "emul/Wyse50Emulator.h"
#include "emul/Wyse50Sequences.h"
#include "support/Exceptions.h"

namespace {

using boost::asio::ip::tcp;

struct World_c {
  World_c() : mAcceptor(mIo, tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0)) {
    mLink.connect(mAcceptor.local_endpoint());
    mAcceptor.accept(mHost);
    mHost.non_blocking(true);
  }

  // The replies are read away, so the link's sends never block.
  void DrainHost() {
    char buffer[4096];
    boost::system::error_code error;
    while (mHost.read_some(boost::asio::buffer(buffer), error) > 0 && !error) {
    }
  }

  boost::asio::io_context mIo;
  tcp::acceptor mAcceptor;
  tcp::socket mLink{mIo};
  tcp::socket mHost{mIo};
  TestScreen_c mScreen{80, 25};
  Wyse50Emulator_c mWyse50;
  NullEmulator_c mNull;
};

World_c* gWorld = nullptr;

void Feed(TerminalEmulator_i& emulator, const std::uint8_t* data, std::size_t size) {
  Window_c& window = gWorld->mScreen.Window();
  window.AttrSet(A_NORMAL);
  window.Clear();
  std::string pending;
  for (std::size_t i = 0; i < size; ++i) {
    try {
      if (!emulator.OnReceive(static_cast<char>(data[i]), pending, window, gWorld->mLink)) {
        static_cast<void>(window.DrawCell(data[i]));
      }
    } catch (const Generic_x&) {
      return;
    } catch (const Assert_x&) {
      return;
    } catch (const boost::system::system_error&) {
      return;
    }
    // The pending text is bounded whatever the host sends.
    if (pending.size() > 2 + kMaxSequenceText + 1) {
      std::abort();
    }
    if ((i & 0xFF) == 0) {
      gWorld->DrainHost();
    }
  }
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
  Feed(gWorld->mNull, data, size);
  gWorld->DrainHost();
  return 0;
}
