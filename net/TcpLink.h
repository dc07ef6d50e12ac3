// The one TCP connection to the host: resolution once per run, connection with
// keep-alive, a one-byte asynchronous receive that the terminal loop polls, and
// synchronous sends. The byte stream is opaque here.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>
#include <cstddef>
#include <exception>
#include <string>

using TcpSocket = boost::asio::ip::tcp::socket;
using ResolvedEndpoints = boost::asio::ip::tcp::resolver::results_type;

// The buffer of every receive, and the flag its completion raises. Both are
// touched only on the program thread: completions run inside RunReadyHandlers.
extern unsigned char gReceivedByte;
extern unsigned char gDataReady;

// A numeric port outside 1 to 65535. Its text reads like the resolver's own
// errors: "resolve: port 70000 is outside the range 1 to 65535".
class PortOutOfRange_x : public std::exception {
public:
  explicit PortOutOfRange_x(const std::string& message) : mMessage(message) {}
  const char* what() const noexcept override { return mMessage.c_str(); }

private:
  std::string mMessage;
};

// IPv4 only; the port text is passed as a service name, so "23" and "telnet"
// both work. Throws boost::system::system_error "resolve: ..." on failure, and
// PortOutOfRange_x for a numeric port the resolver would silently wrap.
ResolvedEndpoints ResolveHost(boost::asio::io_context& io, const std::string& host,
                              const std::string& port);

// Tries every endpoint in order (closing the socket first, which aborts a
// receive left from a previous connection) and turns keep-alive on. Throws
// boost::system::system_error "connect" or "set_option".
void ConnectToHost(TcpSocket& socket, const ResolvedEndpoints& endpoints);

// Starts one receive into gReceivedByte; it never runs the completion itself.
void StartReceive(TcpSocket& socket);

// The receive's completion: raises gDataReady for a byte, throws the error code
// itself (end of file when the host closed, aborted after a close).
void OnReceiveComplete(const boost::system::error_code& error, std::size_t bytes);

// Runs every completion that is ready and returns without waiting.
void RunReadyHandlers(boost::asio::io_context& io);

// Synchronous writes that go on when a signal interrupts them; a failure (or
// an interruption by a stop request) throws boost::system::system_error
// "write".
void SendByte(TcpSocket& socket, unsigned char byte);
void SendTerminalId(TcpSocket& socket);
