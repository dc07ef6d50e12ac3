// The one TCP connection to the host: resolution once per run, connection with
// keep-alive and bounded waits, an asynchronous receive of whatever is
// waiting (a bounded batch) that the terminal loop polls, and synchronous
// sends. The byte stream is opaque here, and the link knows nothing of
// signals: every wait asks a stop check that its caller passes in.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/Exceptions.h"

using TcpSocket = boost::asio::ip::tcp::socket;
using ResolvedEndpoints = std::vector<boost::asio::ip::tcp::endpoint>;

// Asked every few milliseconds while the link waits; true ends the wait.
using StopCheck = std::function<bool()>;

// The most one receive takes. A batch is handled before the next one is
// taken, giving way to keys and signals within 2 ms; a large one lets the
// rows that scroll away within it go undrawn.
constexpr std::size_t kReceiveLimit = 65536;

// The last batch received, copied out of the receive's own buffer by its
// completion, and the flag that completion raises. The next receive may read
// into its buffer as soon as it is started, so a batch must never be handled
// in place. All three are touched only on the program thread: completions run
// inside RunReadyHandlers.
extern unsigned char gReceived[kReceiveLimit];
extern std::size_t gReceivedCount;
extern unsigned char gDataReady;

// A numeric port outside 1 to 65535. Its text reads like the resolver's own
// errors: "resolve: port 70000 is outside the range 1 to 65535".
class PortOutOfRange_x : public Message_x {
public:
  using Message_x::Message_x;
};

// IPv4 only; the port text is passed as a service name, so "23" and "telnet"
// both work. The lookup runs on a thread of its own, so a stop ends the wait
// at once (the lookup itself cannot be interrupted and is abandoned): the
// result is then empty. Throws boost::system::system_error "resolve: ..." on
// failure, and PortOutOfRange_x for a numeric port the resolver would
// silently wrap.
std::optional<ResolvedEndpoints> ResolveHost(const std::string& host, const std::string& port,
                                             const StopCheck& stop);

// How long one address may take to accept before the next one is tried.
constexpr std::chrono::milliseconds kConnectLimit(10000);

// Tries every endpoint in order, each for at most limit (closing the socket
// first, which makes any completion left from a previous connection stale),
// and sets the socket's options: no Nagle delay, keep-alive probes after a
// minute of silence, and a minute's limit on unacknowledged data. Returns
// false when stop ended the attempt. Throws boost::system::system_error
// "connect" with the last address's error.
bool ConnectToHost(TcpSocket& socket, const ResolvedEndpoints& endpoints, const StopCheck& stop,
                   std::chrono::milliseconds limit = kConnectLimit);

// Starts one receive of up to kReceiveLimit bytes; it never runs the
// completion itself, though it may already read what is waiting.
// Only the receives of the present connection ever complete: one left from an
// earlier connection is dropped unseen.
void StartReceive(TcpSocket& socket);

// The receive's completion: copies the bytes to gReceived and raises
// gDataReady, or throws the error code itself (end of file when the host
// closed, aborted after a close).
void OnReceiveComplete(const boost::system::error_code& error, std::size_t bytes);

// Runs every completion that is ready and returns without waiting.
void RunReadyHandlers(boost::asio::io_context& io);

// Asked while a send waits for a host that does not read (every 10 ms, and
// at once when a signal arrives); true ends the send. It may act on what it
// finds (stop the process for Ctrl-Z) before it returns. Without one, sends go
// on.
void SetSendStopCheck(bool (*stop)());

// Synchronous writes that go on when a signal interrupts them; a failure (or
// an end the send stop check asks for) throws
// boost::system::system_error "write". moreFollows: the next byte is already
// known (the rest of a key the terminal sent), so the kernel holds this one
// and sends them together with the first byte sent without it: a host then
// reads a key whole, never ESC alone.
void SendByte(TcpSocket& socket, unsigned char byte, bool moreFollows = false);
void SendTerminalId(TcpSocket& socket);
// Several bytes in one write (a translated key, a reply), the same way.
void SendBytes(TcpSocket& socket, const std::string& bytes);
