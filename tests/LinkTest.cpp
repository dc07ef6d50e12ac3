// The TCP link against real sockets on 127.0.0.1.
#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/system/system_error.hpp>
#include <chrono>
#include <thread>

#include "net/TcpLink.h"

namespace {

using boost::asio::ip::tcp;

// A host on a free loopback port, with the terminal side's objects.
class LinkTest : public testing::Test {
protected:
  LinkTest() : mAcceptor(mIo, tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0)) {
    gDataReady = 0;
  }
  std::string Port() const { return std::to_string(mAcceptor.local_endpoint().port()); }

  // Connects the terminal's socket and accepts the host's end.
  tcp::socket Connect() {
    ConnectToHost(mSocket, ResolveHost(mIo, "127.0.0.1", Port()));
    tcp::socket host(mIo);
    mAcceptor.accept(host);
    return host;
  }

  // Polls until a completion ran or the time is up.
  void PollFor(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!gDataReady && std::chrono::steady_clock::now() < deadline) {
      RunReadyHandlers(mIo);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  boost::asio::io_context mIo;
  tcp::acceptor mAcceptor;
  tcp::socket mSocket{mIo};
};

TEST_F(LinkTest, ConnectsWithKeepAlive) {
  tcp::socket host = Connect();
  EXPECT_TRUE(mSocket.is_open());
  int value = 0;
  socklen_t length = sizeof value;
  ASSERT_EQ(getsockopt(mSocket.native_handle(), SOL_SOCKET, SO_KEEPALIVE, &value, &length), 0);
  EXPECT_EQ(value, 1);
  int noDelay = 1;
  length = sizeof noDelay;
  getsockopt(mSocket.native_handle(), IPPROTO_TCP, TCP_NODELAY, &noDelay, &length);
  EXPECT_EQ(noDelay, 0);
}

TEST_F(LinkTest, TriesEveryEndpointInOrderAndTakesTheFirstThatAccepts) {
  // A closed port first, then the listening one.
  tcp::acceptor closed(mIo, tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0));
  const unsigned short closedPort = closed.local_endpoint().port();
  closed.close();
  const tcp::endpoint endpoints[] = {
      tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), closedPort),
      mAcceptor.local_endpoint()};
  const ResolvedEndpoints results =
      ResolvedEndpoints::create(std::begin(endpoints), std::end(endpoints), "127.0.0.1", "x");
  ConnectToHost(mSocket, results);
  EXPECT_EQ(mSocket.remote_endpoint(), mAcceptor.local_endpoint());
}

TEST_F(LinkTest, ConnectToAClosedPortThrowsConnect) {
  tcp::acceptor closed(mIo, tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0));
  const std::string port = std::to_string(closed.local_endpoint().port());
  closed.close();
  try {
    ConnectToHost(mSocket, ResolveHost(mIo, "127.0.0.1", port));
    FAIL() << "connected";
  } catch (const boost::system::system_error& e) {
    EXPECT_EQ(e.code(), boost::asio::error::connection_refused);
    EXPECT_EQ(std::string(e.what()).rfind("connect: ", 0), 0u) << e.what();
  }
}

TEST_F(LinkTest, AReceivedByteRaisesTheFlagOnlyInsideRunReadyHandlers) {
  tcp::socket host = Connect();
  StartReceive(mSocket);
  boost::asio::write(host, boost::asio::buffer("Z", 1));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(gDataReady); // arrived, but no handler has run yet
  PollFor(std::chrono::seconds(2));
  EXPECT_TRUE(gDataReady);
  EXPECT_EQ(gReceivedByte, 'Z');
}

TEST_F(LinkTest, TheHostClosingGivesEndOfFileAsTheErrorCodeItself) {
  tcp::socket host = Connect();
  StartReceive(mSocket);
  host.close();
  try {
    PollFor(std::chrono::seconds(2));
    FAIL() << "no error";
  } catch (const boost::system::error_code& code) {
    EXPECT_EQ(code, boost::asio::error::eof);
  }
  EXPECT_FALSE(gDataReady);
}

TEST_F(LinkTest, SendsBytesAndTheTerminalId) {
  tcp::socket host = Connect();
  SendByte(mSocket, 0x0D);
  SendTerminalId(mSocket);
  SendByte(mSocket, 0xFF);
  unsigned char received[5] = {};
  boost::asio::read(host, boost::asio::buffer(received));
  const unsigned char expected[5] = {0x0D, 0x35, 0x30, 0x0D, 0xFF};
  EXPECT_EQ(0, std::memcmp(received, expected, sizeof expected));
}

TEST_F(LinkTest, SendingOnAClosedSocketThrowsWrite) {
  try {
    SendByte(mSocket, 'x');
    FAIL() << "sent";
  } catch (const boost::system::system_error& e) {
    EXPECT_EQ(std::string(e.what()).rfind("write: ", 0), 0u) << e.what();
  }
}

TEST_F(LinkTest, RunReadyHandlersWithNothingOutstandingReturnsAndTheNextStillWorks) {
  RunReadyHandlers(mIo);
  RunReadyHandlers(mIo);
  tcp::socket host = Connect();
  StartReceive(mSocket);
  boost::asio::write(host, boost::asio::buffer("a", 1));
  PollFor(std::chrono::seconds(2));
  EXPECT_TRUE(gDataReady);
}

TEST_F(LinkTest, TheNextConnectAbortsAReceiveLeftOutstanding) {
  tcp::socket first = Connect();
  StartReceive(mSocket);
  tcp::socket second = Connect(); // closes the socket, aborting the receive
  try {
    RunReadyHandlers(mIo);
    FAIL() << "no error";
  } catch (const boost::system::error_code& code) {
    EXPECT_EQ(code, boost::asio::error::operation_aborted);
  }
  // The connection after it starts clean.
  StartReceive(mSocket);
  boost::asio::write(second, boost::asio::buffer("b", 1));
  PollFor(std::chrono::seconds(2));
  EXPECT_TRUE(gDataReady);
  EXPECT_EQ(gReceivedByte, 'b');
}

TEST_F(LinkTest, ResolutionFailuresReadResolveAndTheReason) {
  const std::pair<const char*, const char*> cases[] = {
      {"no-such-host.invalid", "23"},
      {"127.0.0.1", "no-such-service-name"},
  };
  for (const auto& [host, port] : cases) {
    try {
      ResolveHost(mIo, host, port);
      ADD_FAILURE() << host << " " << port << " resolved";
    } catch (const boost::system::system_error& e) {
      EXPECT_EQ(std::string(e.what()).rfind("resolve: ", 0), 0u) << e.what();
    }
  }
}

TEST_F(LinkTest, ResolvesIPv4OnlyAndServiceNames) {
  const ResolvedEndpoints telnet = ResolveHost(mIo, "127.0.0.1", "telnet");
  ASSERT_FALSE(telnet.empty());
  EXPECT_EQ(telnet.begin()->endpoint().port(), 23);
  for (const auto& entry : ResolveHost(mIo, "localhost", Port())) {
    EXPECT_TRUE(entry.endpoint().address().is_v4());
  }
  EXPECT_THROW(ResolveHost(mIo, "::1", "23"), boost::system::system_error);
}

// The resolver would keep the low 16 bits of a numeric port; the ends of the
// range and the texts it reads as numbers are checked here instead.
TEST_F(LinkTest, NumericPortsMustBeInRange) {
  const std::pair<const char*, int> accepted[] = {
      {"1", 1}, {"65535", 65535}, {"023", 23}, {"+23", 23}, {" 23", 23}, {"0000000023", 23}};
  for (const auto& [port, number] : accepted) {
    const ResolvedEndpoints endpoints = ResolveHost(mIo, "127.0.0.1", port);
    ASSERT_FALSE(endpoints.empty()) << port;
    EXPECT_EQ(endpoints.begin()->endpoint().port(), number) << port;
  }
  for (const char* port : {"0", "00", "65536", "70000", "4294967319", "+0"}) {
    try {
      ResolveHost(mIo, "127.0.0.1", port);
      ADD_FAILURE() << port << " resolved";
    } catch (const PortOutOfRange_x& e) {
      EXPECT_EQ(std::string(e.what()),
                std::string("resolve: port ") + port + " is outside the range 1 to 65535");
    }
  }
}

} // namespace
