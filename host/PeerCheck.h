// Who may use a served program: a connection is taken only from the serving
// user (or root) when it comes from this machine, and only from the networks
// the user named when it may come from elsewhere. Plain functions over text,
// so the kernel's socket table can be given as it is read.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// An IPv4 network: an address and a prefix length.
struct Network_c {
  std::uint32_t mAddress; // host order
  unsigned mBits;
};

// Reads "NET[,NET...]", each "A.B.C.D/BITS" or a single "A.B.C.D". Throws
// std::runtime_error with a text for the user.
std::vector<Network_c> ReadNetworks(const std::string& text);
bool InNetworks(const std::string& address, const std::vector<Network_c>& networks);
// 127.0.0.0/8, or the name localhost.
bool IsLoopback(const std::string& address);

// The uid that owns the local end of a TCP connection whose own address and
// port are address:port and whose other end is peer:peerPort, found in the
// text of /proc/net/tcp; nothing when no process on this machine holds it.
std::optional<uid_t> SocketOwner(const std::string& table, const std::string& address,
                                 unsigned port, const std::string& peer, unsigned peerPort);

// Whether the connection that socat hands a program (its SOCAT_PEERADDR,
// SOCAT_PEERPORT, SOCAT_SOCKADDR and SOCAT_SOCKPORT) may be served: an empty
// text, or why not ("refused a connection from uid 65534").
std::string RefusalOf(const std::string& table, const std::string& peer, unsigned peerPort,
                      const std::string& local, unsigned localPort, uid_t servingUid,
                      const std::vector<Network_c>& allowed);
