#include "net/TcpLink.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>

#include <algorithm>
#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/socket_base.hpp>
#include <boost/system/system_error.hpp>
#include <cerrno>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

unsigned char gReceived[kReceiveLimit] = {};
std::size_t gReceivedCount = 0;
unsigned char gDataReady = 0;

namespace {

// Where the receive under way reads to.
unsigned char gReceiveBuffer[kReceiveLimit] = {};

// How often a wait looks at its stop check.
constexpr std::chrono::milliseconds kStopPoll(10);

// Counts connections, so that a receive completing after its connection
// ended (aborted by the close, or holding a byte of the old stream) is told
// apart from the present connection's own.
unsigned gConnectionNumber = 0;

bool (*gSendStopCheck)() = nullptr;

// The resolver reads a service text that is a decimal number (after blanks and
// a sign) as a port and keeps only its low 16 bits: 70000 would connect to
// port 4464, and -1 to 65535. Such a port must be in range instead.
void CheckNumericPort(const std::string& port) {
  std::size_t at = port.find_first_not_of(" \t\n\v\f\r");
  bool negative = false;
  if (at != std::string::npos && (port[at] == '+' || port[at] == '-')) {
    negative = port[at] == '-';
    ++at;
  }
  if (at == std::string::npos || at == port.size() ||
      port.find_first_not_of("0123456789", at) != std::string::npos) {
    return; // a service name, or not a number the resolver would take
  }
  const std::size_t digits = port.find_first_not_of('0', at);
  const bool inRange = !negative && digits != std::string::npos && port.size() - digits <= 5 &&
                       std::stoul(port.substr(digits)) <= 65535;
  if (!inRange) {
    throw PortOutOfRange_x("resolve: port " + port + " is outside the range 1 to 65535");
  }
}

// What the lookup thread hands back. It outlives an abandoned wait.
struct Lookup_c {
  std::mutex mLock;
  std::condition_variable mDone;
  bool mFinished = false;
  ResolvedEndpoints mEndpoints;
  std::exception_ptr mError;
};

void Lookup(const std::shared_ptr<Lookup_c>& lookup, const std::string& host,
            const std::string& port) {
  ResolvedEndpoints endpoints;
  std::exception_ptr error;
  try {
    boost::asio::io_context io;
    boost::asio::ip::tcp::resolver resolver(io);
    // No flags: the address-configured flag makes the resolver ignore
    // loopback, so on a machine whose only network is loopback even 127.0.0.1
    // and localhost would not resolve.
    for (const auto& entry : resolver.resolve(boost::asio::ip::tcp::v4(), host, port)) {
      endpoints.push_back(entry.endpoint());
    }
  } catch (...) {
    error = std::current_exception();
  }
  const std::lock_guard<std::mutex> hold(lookup->mLock);
  lookup->mEndpoints = std::move(endpoints);
  lookup->mError = error;
  lookup->mFinished = true;
  lookup->mDone.notify_all();
}

// The lookup thread is started with every signal blocked, so signals keep
// reaching the program thread, whose waits they are meant to end.
void StartLookup(const std::shared_ptr<Lookup_c>& lookup, const std::string& host,
                 const std::string& port) {
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  try {
    std::thread(Lookup, lookup, host, port).detach();
  } catch (...) {
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    throw;
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

void SetIntOption(int fd, int level, int name, int value) {
  if (setsockopt(fd, level, name, &value, sizeof value) != 0) {
    throw boost::system::system_error(
        boost::system::error_code(errno, boost::system::system_category()), "set_option");
  }
}

// Keys go out one byte a write, and a host's delayed acknowledgement of the
// first byte would hold back the rest of the key under Nagle's algorithm: a
// full-screen program then reads ESC alone as the Escape key. A host that
// vanishes without closing is noticed by the keep-alive probes within about
// two minutes of silence, and by the limit on unacknowledged data within one
// minute of typing.
void SetOptions(TcpSocket& socket) {
  socket.set_option(boost::asio::ip::tcp::no_delay(true));
  socket.set_option(boost::asio::socket_base::keep_alive(true));
  const int fd = socket.native_handle();
  SetIntOption(fd, IPPROTO_TCP, TCP_KEEPIDLE, 60);
  SetIntOption(fd, IPPROTO_TCP, TCP_KEEPINTVL, 10);
  SetIntOption(fd, IPPROTO_TCP, TCP_KEEPCNT, 6);
  SetIntOption(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, 60000);
}

// One address: a non-blocking connect whose wait is bounded by limit and ends
// when stop says so. Returns false for a stop; error is set on failure.
bool ConnectOne(TcpSocket& socket, const boost::asio::ip::tcp::endpoint& endpoint,
                const StopCheck& stop, std::chrono::milliseconds limit,
                boost::system::error_code& error) {
  boost::system::error_code ignored;
  socket.close(ignored);
  socket.open(endpoint.protocol(), error);
  if (error) {
    return true;
  }
  socket.non_blocking(true, error);
  if (error) {
    return true;
  }
  const int fd = socket.native_handle();
  if (::connect(fd, endpoint.data(), static_cast<socklen_t>(endpoint.size())) == 0) {
    socket.non_blocking(false, error);
    return true;
  }
  if (errno != EINPROGRESS && errno != EINTR) {
    error.assign(errno, boost::system::system_category());
    return true;
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (stop && stop()) {
      socket.close(ignored);
      return false;
    }
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      error = boost::asio::error::timed_out;
      return true;
    }
    struct pollfd wait {
      fd, POLLOUT, 0
    };
    const int ready = poll(&wait, 1, static_cast<int>(std::min(left, kStopPoll).count()));
    if (ready > 0) {
      break;
    }
    if (ready < 0 && errno != EINTR) {
      error.assign(errno, boost::system::system_category());
      return true;
    }
  }
  int result = 0;
  socklen_t length = sizeof result;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &result, &length) != 0) {
    result = errno;
  }
  if (result != 0) {
    error.assign(result, boost::system::system_category());
    return true;
  }
  socket.non_blocking(false, error);
  return true;
}

} // namespace

std::optional<ResolvedEndpoints> ResolveHost(const std::string& host, const std::string& port,
                                             const StopCheck& stop) {
  CheckNumericPort(port);
  auto lookup = std::make_shared<Lookup_c>();
  StartLookup(lookup, host, port);
  std::unique_lock<std::mutex> hold(lookup->mLock);
  while (!lookup->mDone.wait_for(hold, kStopPoll, [&] { return lookup->mFinished; })) {
    if (stop && stop()) {
      return std::nullopt;
    }
  }
  if (lookup->mError) {
    std::rethrow_exception(lookup->mError);
  }
  return lookup->mEndpoints;
}

bool ConnectToHost(TcpSocket& socket, const ResolvedEndpoints& endpoints, const StopCheck& stop,
                   std::chrono::milliseconds limit) {
  boost::system::error_code error = boost::asio::error::host_not_found;
  for (const auto& endpoint : endpoints) {
    error.clear();
    if (!ConnectOne(socket, endpoint, stop, limit, error)) {
      return false;
    }
    if (!error) {
      ++gConnectionNumber;
      SetOptions(socket);
      return true;
    }
  }
  boost::system::error_code ignored;
  socket.close(ignored);
  throw boost::system::system_error(error, "connect");
}

void StartReceive(TcpSocket& socket) {
  const unsigned connection = gConnectionNumber;
  socket.async_receive(boost::asio::buffer(gReceiveBuffer), 0,
                       [connection](const boost::system::error_code& error, std::size_t bytes) {
                         if (connection == gConnectionNumber) {
                           OnReceiveComplete(error, bytes);
                         }
                       });
}

void OnReceiveComplete(const boost::system::error_code& error, std::size_t bytes) {
  if (error) {
    throw error;
  }
  // A receive never takes more than its buffer holds.
  if (bytes > 0) {
    gReceivedCount = bytes;
    std::copy(gReceiveBuffer, gReceiveBuffer + bytes, gReceived);
    gDataReady = 1;
  }
}

void RunReadyHandlers(boost::asio::io_context& io) {
  io.restart();
  io.poll();
}

void SetSendStopCheck(bool (*stop)()) {
  gSendStopCheck = stop;
}

namespace {

// A write of all bytes that waits as long as the host needs. The socket is
// written without blocking, and a full one is waited for in short polls that
// ask the send stop check between them, so a host that stops reading never
// holds the program past a stop, Ctrl-Z or a terminal that went away (the
// check acts on those). Only a real send error ends the connection.
void WriteAll(TcpSocket& socket, const unsigned char* data, std::size_t size, int flags = 0) {
  const int fd = socket.native_handle();
  std::size_t done = 0;
  while (done < size) {
    const ssize_t sent = ::send(fd, data + done, size - done, flags | MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent >= 0) {
      done += static_cast<std::size_t>(sent);
      continue;
    }
    const int failure = errno;
    if (failure != EAGAIN && failure != EWOULDBLOCK && failure != EINTR) {
      throw boost::system::system_error(
          boost::system::error_code(failure, boost::system::system_category()), "write");
    }
    if (gSendStopCheck != nullptr && gSendStopCheck()) {
      throw boost::system::system_error(boost::asio::error::interrupted, "write");
    }
    struct pollfd wait {
      fd, POLLOUT, 0
    };
    if (poll(&wait, 1, static_cast<int>(kStopPoll.count())) < 0 && errno != EINTR) {
      throw boost::system::system_error(
          boost::system::error_code(errno, boost::system::system_category()), "write");
    }
  }
}

} // namespace

void SendByte(TcpSocket& socket, unsigned char byte, bool moreFollows) {
  WriteAll(socket, &byte, 1, moreFollows ? MSG_MORE : 0);
}

void SendBytes(TcpSocket& socket, const std::string& bytes) {
  WriteAll(socket, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

void SendTerminalId(TcpSocket& socket) {
  static const unsigned char kTerminalId[] = {'5', '0', '\r'};
  WriteAll(socket, kTerminalId, sizeof kTerminalId);
}
