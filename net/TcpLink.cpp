#include "net/TcpLink.h"

#include <boost/asio/buffer.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/socket_base.hpp>
#include <boost/asio/write.hpp>
#include <boost/system/system_error.hpp>

#include "support/Stop.h"

unsigned char gReceivedByte = 0;
unsigned char gDataReady = 0;

namespace {

// The resolver takes a service text that is a decimal number (after blanks and
// a plus sign) as a port, and keeps only its low 16 bits: 70000 would connect
// to port 4464. Such a port must be in range instead.
void CheckNumericPort(const std::string& port) {
  std::size_t at = port.find_first_not_of(" \t\n\v\f\r");
  if (at != std::string::npos && port[at] == '+') {
    ++at;
  }
  if (at == std::string::npos || at == port.size() ||
      port.find_first_not_of("0123456789", at) != std::string::npos) {
    return; // a service name, or not a number the resolver would take
  }
  const std::size_t digits = port.find_first_not_of('0', at);
  const bool inRange = digits != std::string::npos && port.size() - digits <= 5 &&
                       std::stoul(port.substr(digits)) <= 65535;
  if (!inRange) {
    throw PortOutOfRange_x("resolve: port " + port + " is outside the range 1 to 65535");
  }
}

} // namespace

ResolvedEndpoints ResolveHost(boost::asio::io_context& io, const std::string& host,
                              const std::string& port) {
  CheckNumericPort(port);
  boost::asio::ip::tcp::resolver resolver(io);
  // No flags: the address-configured flag makes the resolver ignore loopback,
  // so on a machine whose only network is loopback even 127.0.0.1 and
  // localhost would not resolve.
  return resolver.resolve(boost::asio::ip::tcp::v4(), host, port);
}

void ConnectToHost(TcpSocket& socket, const ResolvedEndpoints& endpoints) {
  boost::asio::connect(socket, endpoints);
  socket.set_option(boost::asio::socket_base::keep_alive(true));
}

void StartReceive(TcpSocket& socket) {
  socket.async_receive(boost::asio::buffer(&gReceivedByte, 1), 0, OnReceiveComplete);
}

void OnReceiveComplete(const boost::system::error_code& error, std::size_t bytes) {
  if (error) {
    throw error;
  }
  if (bytes == 1) {
    gDataReady = 1;
  }
}

void RunReadyHandlers(boost::asio::io_context& io) {
  io.restart();
  io.poll();
}

namespace {

// A blocking write of all bytes. Once a receive is pending the socket is in
// non-blocking mode underneath, and a send waits in poll(), which any signal
// (a window resize, Ctrl-Z) interrupts: the send then goes on, unless the
// signal asked the run to stop. Only a real send error ends the connection.
void WriteAll(TcpSocket& socket, const unsigned char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    boost::system::error_code error;
    done += socket.write_some(boost::asio::buffer(data + done, size - done), error);
    if (error == boost::asio::error::interrupted && gStopRequested == 0) {
      continue;
    }
    if (error) {
      throw boost::system::system_error(error, "write");
    }
  }
}

} // namespace

void SendByte(TcpSocket& socket, unsigned char byte) {
  WriteAll(socket, &byte, 1);
}

void SendTerminalId(TcpSocket& socket) {
  static const unsigned char kTerminalId[] = {'5', '0', '\r'};
  WriteAll(socket, kTerminalId, sizeof kTerminalId);
}
