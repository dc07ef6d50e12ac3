// A Wyse-50 or pass-through emulator on a real curses screen, with its link
// connected to a host socket on 127.0.0.1, and the terminal loop's default
// treatment of bytes the emulator does not take.
#pragma once

#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <thread>

#include "LoopbackLink.h"
#include "TestTerminal.h"
#include "emul/TerminalEmulator.h"

class EmulatorFixture : public testing::Test {
protected:
  // Offers each byte to the emulator and draws what it does not take, as the
  // terminal loop does. Returns one letter per byte: T taken, F not taken, X
  // thrown (the exception's text goes to mError and the rest is not fed).
  std::string Feed(TerminalEmulator_i& emulator, const std::string& bytes) {
    std::string results;
    mError.clear();
    for (char byte : bytes) {
      try {
        if (emulator.OnReceive(byte, mPending, mScreen.Window(), mLink)) {
          results += 'T';
        } else {
          results += 'F';
          mScreen.Window().DrawCell(static_cast<unsigned char>(byte));
          mScreen.Window().Refresh();
        }
      } catch (const std::exception& e) {
        mError = e.what();
        return results + 'X';
      }
    }
    return results;
  }

  // What the host received: waits up to a moment for `expected` bytes, or
  // briefly when none are expected, so that a stray reply shows up too.
  std::string Received(std::size_t expected) {
    const auto limit = std::chrono::milliseconds(expected > 0 ? 500 : 30);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string received;
    do {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      const std::size_t available = mHost.available();
      if (available > 0) {
        std::string chunk(available, '\0');
        mHost.read_some(boost::asio::buffer(&chunk[0], available));
        received += chunk;
      }
    } while ((expected == 0 || received.size() < expected) &&
             std::chrono::steady_clock::now() < deadline);
    return received;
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
