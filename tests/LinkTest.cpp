// The TCP link against real sockets on 127.0.0.1.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>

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
  static ResolvedEndpoints Resolve(const std::string& host, const std::string& port) {
    return ResolveHost(host, port, nullptr).value();
  }
  std::string Port() const { return std::to_string(mAcceptor.local_endpoint().port()); }

  // Connects the terminal's socket and accepts the host's end.
  tcp::socket Connect() {
    ConnectToHost(mSocket, Resolve("127.0.0.1", Port()), nullptr);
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

  // Waits until count bytes from the host wait in the terminal's socket: they
  // have arrived, and no completion has taken them.
  void WaitArrived(std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (mSocket.available() < count && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(mSocket.available(), count);
  }

  boost::asio::io_context mIo;
  tcp::acceptor mAcceptor;
  tcp::socket mSocket{mIo};
};

int IntOption(TcpSocket& socket, int level, int name) {
  int value = -1;
  socklen_t length = sizeof value;
  EXPECT_EQ(getsockopt(socket.native_handle(), level, name, &value, &length), 0);
  return value;
}

TEST_F(LinkTest, ConnectsWithoutNagleAndWithBoundedSilence) {
  tcp::socket host = Connect();
  EXPECT_TRUE(mSocket.is_open());
  const struct {
    int mLevel;
    int mName;
    int mValue;
    const char* mWhat;
  } options[] = {
      {IPPROTO_TCP, TCP_NODELAY, 1, "TCP_NODELAY"},
      {SOL_SOCKET, SO_KEEPALIVE, 1, "SO_KEEPALIVE"},
      {IPPROTO_TCP, TCP_KEEPIDLE, 60, "TCP_KEEPIDLE"},
      {IPPROTO_TCP, TCP_KEEPINTVL, 10, "TCP_KEEPINTVL"},
      {IPPROTO_TCP, TCP_KEEPCNT, 6, "TCP_KEEPCNT"},
      {IPPROTO_TCP, TCP_USER_TIMEOUT, 60000, "TCP_USER_TIMEOUT"},
  };
  for (const auto& option : options) {
    EXPECT_EQ(IntOption(mSocket, option.mLevel, option.mName), option.mValue) << option.mWhat;
  }
}

TEST_F(LinkTest, TriesEveryEndpointInOrderAndTakesTheFirstThatAccepts) {
  // A closed port first, then the listening one.
  tcp::acceptor closed(mIo, tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0));
  const unsigned short closedPort = closed.local_endpoint().port();
  closed.close();
  const ResolvedEndpoints endpoints = {
      tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), closedPort),
      mAcceptor.local_endpoint()};
  ASSERT_TRUE(ConnectToHost(mSocket, endpoints, nullptr));
  EXPECT_EQ(mSocket.remote_endpoint(), mAcceptor.local_endpoint());
}

// A listener whose accept queue is full drops every further SYN, as an
// address behind a dead network does: its connect never completes.
class SilentAddress_c {
public:
  explicit SilentAddress_c(boost::asio::io_context& io) : mListener(io), mFill(io) {
    mListener.open(tcp::v4());
    mListener.bind(tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0));
    mListener.listen(0);
    // A backlog of 0 still queues one connection: fill it.
    mFill.connect(mListener.local_endpoint());
  }
  tcp::endpoint Endpoint() const { return mListener.local_endpoint(); }

private:
  tcp::acceptor mListener;
  tcp::socket mFill;
};

TEST_F(LinkTest, AnAddressThatNeverAnswersIsGivenUpForTheNextAfterTheLimit) {
  SilentAddress_c silent(mIo);
  const ResolvedEndpoints endpoints = {silent.Endpoint(), mAcceptor.local_endpoint()};
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(ConnectToHost(mSocket, endpoints, nullptr, std::chrono::milliseconds(300)));
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(mSocket.remote_endpoint(), mAcceptor.local_endpoint());
  EXPECT_GE(took, std::chrono::milliseconds(300));
  EXPECT_LT(took, std::chrono::seconds(3));

  // Alone, it fails with a time-out once the limit is reached.
  try {
    ConnectToHost(mSocket, {silent.Endpoint()}, nullptr, std::chrono::milliseconds(100));
    FAIL() << "connected";
  } catch (const boost::system::system_error& e) {
    EXPECT_EQ(e.code(), boost::asio::error::timed_out) << e.what();
  }
}

TEST_F(LinkTest, AStopEndsAConnectAttemptAtOnce) {
  SilentAddress_c silent(mIo);
  const auto start = std::chrono::steady_clock::now();
  const StopCheck stopSoon = [start] {
    return std::chrono::steady_clock::now() - start > std::chrono::milliseconds(50);
  };
  EXPECT_FALSE(ConnectToHost(mSocket, {silent.Endpoint()}, stopSoon));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_FALSE(mSocket.is_open());
}

TEST_F(LinkTest, ConnectToAClosedPortThrowsConnect) {
  tcp::acceptor closed(mIo, tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0));
  const std::string port = std::to_string(closed.local_endpoint().port());
  closed.close();
  try {
    ConnectToHost(mSocket, Resolve("127.0.0.1", port), nullptr);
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
  WaitArrived(1);
  EXPECT_FALSE(gDataReady); // arrived, but no handler has run yet
  PollFor(std::chrono::seconds(2));
  EXPECT_TRUE(gDataReady);
  EXPECT_EQ(std::string(gReceived, gReceived + gReceivedCount), "Z");
}

// Asio may read into the buffer of a receive inside the call that starts it:
// a batch handled in place would be overwritten by the next one.
TEST_F(LinkTest, ABatchIsWhatWasWaitingAndTheNextReceiveLeavesItAlone) {
  tcp::socket host = Connect();
  boost::asio::write(host, boost::asio::buffer(std::string("first batch")));
  WaitArrived(11);
  StartReceive(mSocket);
  PollFor(std::chrono::seconds(2));
  ASSERT_TRUE(gDataReady);
  EXPECT_EQ(std::string(gReceived, gReceived + gReceivedCount), "first batch");
  gDataReady = 0;
  boost::asio::write(host, boost::asio::buffer(std::string("SECOND")));
  WaitArrived(6);
  StartReceive(mSocket);
  EXPECT_EQ(std::string(gReceived, gReceived + gReceivedCount), "first batch");
  PollFor(std::chrono::seconds(2));
  EXPECT_EQ(std::string(gReceived, gReceived + gReceivedCount), "SECOND");
}

// A receive never takes more than its bound; the rest waits for the next.
TEST_F(LinkTest, ABatchIsBoundedAndNothingIsLostBetweenBatches) {
  tcp::socket host = Connect();
  std::string sent;
  for (std::size_t i = 0; i < 3 * kReceiveLimit + 17; ++i) {
    sent.push_back(static_cast<char>(i * 7 % 251));
  }
  boost::asio::write(host, boost::asio::buffer(sent));
  std::string received;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (received.size() < sent.size() && std::chrono::steady_clock::now() < deadline) {
    gDataReady = 0;
    StartReceive(mSocket);
    PollFor(std::chrono::seconds(2));
    ASSERT_TRUE(gDataReady);
    ASSERT_LE(gReceivedCount, kReceiveLimit);
    received.append(gReceived, gReceived + gReceivedCount);
  }
  EXPECT_EQ(received, sent);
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

int gSendChecks = 0;
bool StopAtTheTenthCheck() {
  return ++gSendChecks == 10;
}

// A host that stops reading holds a send, which waits and asks the stop check
// in its wait until that says to end; what was sent before arrives whole.
TEST_F(LinkTest, ASendHeldByAHostThatDoesNotReadAsksTheStopCheck) {
  tcp::socket host = Connect();
  // Small buffers fill soon.
  mSocket.set_option(boost::asio::socket_base::send_buffer_size(4096));
  host.set_option(boost::asio::socket_base::receive_buffer_size(4096));
  gSendChecks = 0;
  SetSendStopCheck(StopAtTheTenthCheck);
  std::size_t sent = 0;
  try {
    for (;;) {
      SendTerminalId(mSocket);
      sent += 3;
    }
  } catch (const boost::system::system_error& e) {
    EXPECT_EQ(e.code(), boost::asio::error::interrupted) << e.what();
  }
  SetSendStopCheck(nullptr);
  EXPECT_EQ(gSendChecks, 10);
  std::string received(sent, '\0');
  boost::asio::read(host, boost::asio::buffer(&received[0], sent));
  std::string expected;
  for (std::size_t i = 0; i < sent / 3; ++i) {
    expected += "50\r";
  }
  EXPECT_EQ(received, expected);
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

// A receive left outstanding when a connection ended (the emulation ended it
// on a sequence) completes as aborted later; it must not end the next
// connection.
TEST_F(LinkTest, AReceiveLeftFromTheLastConnectionNeverReachesTheNext) {
  tcp::socket first = Connect();
  StartReceive(mSocket);
  tcp::socket second = Connect(); // closes the socket, aborting the receive
  EXPECT_NO_THROW(RunReadyHandlers(mIo));
  EXPECT_FALSE(gDataReady);
  StartReceive(mSocket);
  boost::asio::write(second, boost::asio::buffer("b", 1));
  PollFor(std::chrono::seconds(2));
  EXPECT_TRUE(gDataReady);
  EXPECT_EQ(std::string(gReceived, gReceived + gReceivedCount), "b");
}

TEST_F(LinkTest, ResolutionFailuresReadResolveAndTheReason) {
  const std::pair<const char*, const char*> cases[] = {
      {"no-such-host.invalid", "23"},
      {"127.0.0.1", "no-such-service-name"},
  };
  for (const auto& [host, port] : cases) {
    try {
      Resolve(host, port);
      ADD_FAILURE() << host << " " << port << " resolved";
    } catch (const boost::system::system_error& e) {
      EXPECT_EQ(std::string(e.what()).rfind("resolve: ", 0), 0u) << e.what();
    }
  }
}

TEST_F(LinkTest, ResolvesIPv4OnlyAndServiceNames) {
  const ResolvedEndpoints telnet = Resolve("127.0.0.1", "telnet");
  ASSERT_FALSE(telnet.empty());
  EXPECT_EQ(telnet.front().port(), 23);
  for (const auto& endpoint : Resolve("localhost", Port())) {
    EXPECT_TRUE(endpoint.address().is_v4());
  }
  EXPECT_THROW(Resolve("::1", "23"), boost::system::system_error);
}

// The resolver would keep the low 16 bits of a numeric port; the ends of the
// range and the texts it reads as numbers are checked here instead.
TEST_F(LinkTest, NumericPortsMustBeInRange) {
  const std::pair<const char*, int> accepted[] = {
      {"1", 1}, {"65535", 65535}, {"023", 23}, {"+23", 23}, {" 23", 23}, {"0000000023", 23}};
  for (const auto& [port, number] : accepted) {
    const ResolvedEndpoints endpoints = Resolve("127.0.0.1", port);
    ASSERT_FALSE(endpoints.empty()) << port;
    EXPECT_EQ(endpoints.front().port(), number) << port;
  }
  // The resolver also reads a minus sign: " -0" would be port 0 and "-1" port
  // 65535.
  for (const char* port :
       {"0", "00", "65536", "70000", "4294967319", "+0", "-0", " -0", "\t-0", "-1", "-65535"}) {
    try {
      Resolve("127.0.0.1", port);
      ADD_FAILURE() << port << " resolved";
    } catch (const PortOutOfRange_x& e) {
      EXPECT_EQ(std::string(e.what()),
                std::string("resolve: port ") + port + " is outside the range 1 to 65535");
    }
  }
}

} // namespace
