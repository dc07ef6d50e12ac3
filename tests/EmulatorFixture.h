// A Wyse-50 or pass-through emulator on a real curses screen, with its link
// connected to a host socket on 127.0.0.1, and the terminal loop's default
// treatment of bytes the emulator does not take.
#pragma once

#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>

#include "LoopbackLink.h"
#include "TestTerminal.h"
#include "emul/TerminalEmulator.h"

class EmulatorFixture : public testing::Test {
protected:
  // Offers each byte to the emulator and draws what it does not take, as the
  // terminal loop does (with DrawReceived; the refresh is the loop's, so the
  // tests read the window's cells).
  // Returns one letter per byte: T taken, F not taken, X thrown (the
  // exception's text goes to mError and the rest is not fed).
  std::string Feed(TerminalEmulator_i& emulator, const std::string& bytes) {
    std::string results;
    mError.clear();
    for (char byte : bytes) {
      try {
        if (emulator.OnReceive(byte, mPending, mScreen.Window(), mLink)) {
          results += 'T';
        } else {
          results += 'F';
          mScreen.Window().DrawReceived(static_cast<unsigned char>(byte));
        }
      } catch (const std::exception& e) {
        mError = e.what();
        results += 'X';
        break;
      }
    }
    // What the loop does before each frame.
    emulator.BeforeFrame(mScreen.Window());
    return results;
  }

  // Everything the host has received: a marker is sent on the link after
  // whatever the emulator sent, and the host reads up to it, so a reply that
  // should not have come shows without a wait for quiet.
  std::string Received() {
    static const std::string kMarker = "\x01end-of-replies\x01";
    boost::asio::write(mLink, boost::asio::buffer(kMarker));
    std::string received;
    while (received.size() < kMarker.size() ||
           received.compare(received.size() - kMarker.size(), kMarker.size(), kMarker) != 0) {
      char chunk[512];
      received.append(chunk, mHost.read_some(boost::asio::buffer(chunk)));
    }
    return received.substr(0, received.size() - kMarker.size());
  }

  void Drain() { mLoopback.Drain(); }

  LoopbackLink_c mLoopback;
  boost::asio::ip::tcp::socket& mLink = mLoopback.mLink;
  boost::asio::ip::tcp::socket& mHost = mLoopback.mHost;
  TestScreen_c mScreen{80, 25};
  std::string mPending;
  std::string mError;
};

inline std::string Rep(char c, int n) {
  return std::string(static_cast<std::size_t>(n), c);
}
