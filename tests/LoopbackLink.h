// A connected pair of TCP sockets on 127.0.0.1: the terminal's link and the
// host's end, for tests, benchmarks and fuzzing of code that replies to a host.
#pragma once

#include <boost/asio/ip/tcp.hpp>

struct LoopbackLink_c {
  LoopbackLink_c()
      : mAcceptor(mIo,
                  boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0)) {
    mLink.connect(mAcceptor.local_endpoint());
    mAcceptor.accept(mHost);
  }

  // Reads away whatever the host end has received, without waiting.
  void Drain() {
    char buffer[4096];
    while (mHost.available() > 0) {
      mHost.read_some(boost::asio::buffer(buffer));
    }
  }

  boost::asio::io_context mIo;
  boost::asio::ip::tcp::acceptor mAcceptor;
  boost::asio::ip::tcp::socket mLink{mIo};
  boost::asio::ip::tcp::socket mHost{mIo};
};
