/*
 * Decides whether a TCP client may be served, from text alone: the allowed networks, the peer's
 * address and port, and the kernel's socket table. Addresses become host-order numbers first, so
 * prefixes and table entries compare as plain integers. RefusalOf ties the parts together: it
 * tests the peer against the networks, looks up who owns the client's socket, and falls back on
 * the loopback rule when no owner turns up. No state is kept between calls.
 */
#include "host/PeerCheck.h"

#include <arpa/inet.h>

#include <sstream>
#include <stdexcept>

namespace {

// Takes dotted IPv4 only, since inet_pton resolves no names: "localhost" and IPv6 text give
// nothing, and each caller decides what that means.
std::optional<std::uint32_t> Address(const std::string& text) {
  in_addr address{};
  if (inet_pton(AF_INET, text.c_str(), &address) != 1) {
    return std::nullopt;
  }
  return ntohl(address.s_addr);
}

// "0100007F:1F90" as /proc/net/tcp prints it: the address as the kernel
// keeps it (network order, printed as a native number) and the port.
bool ReadEnd(const std::string& text, std::uint32_t& address, unsigned& port) {
  const std::size_t colon = text.find(':');
  if (colon != 8 || text.size() != 13) {
    return false;
  }
  try {
    const std::uint32_t raw =
        static_cast<std::uint32_t>(std::stoul(text.substr(0, 8), nullptr, 16));
    address = ntohl(raw);
    port = static_cast<unsigned>(std::stoul(text.substr(9), nullptr, 16));
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

} // namespace

std::vector<Network_c> ReadNetworks(const std::string& text) {
  std::vector<Network_c> networks;
  std::size_t from = 0;
  for (;;) {
    const std::size_t comma = text.find(',', from);
    const std::string item = text.substr(from, comma == std::string::npos ? comma : comma - from);
    const std::size_t slash = item.find('/');
    const std::optional<std::uint32_t> address = Address(item.substr(0, slash));
    const std::string count = slash == std::string::npos ? "32" : item.substr(slash + 1);
    const bool digits = !count.empty() && count.size() <= 2 &&
                        count.find_first_not_of("0123456789") == std::string::npos;
    // 33 stands for an unreadable count, so the range test below rejects it too. An empty item, as
    // after a trailing comma, fails through its address.
    const unsigned bits = digits ? static_cast<unsigned>(std::stoul(count)) : 33;
    if (!address || bits > 32) {
      throw std::runtime_error("--allow wants NET[,NET...], each A.B.C.D/BITS: not " +
                               (item.empty() ? std::string("an empty one") : item));
    }
    networks.push_back(Network_c{*address, bits});
    if (comma == std::string::npos) {
      return networks;
    }
    from = comma + 1;
  }
}

bool InNetworks(const std::string& text, const std::vector<Network_c>& networks) {
  const std::optional<std::uint32_t> address = Address(text);
  if (!address) {
    return false;
  }
  for (const Network_c& network : networks) {
    // Shifting a 32-bit value by 32 is undefined, so /0 gets its mask separately and matches every
    // address. /24 gives 0xFFFFFF00; masking both sides lets a network be written with host bits
    // set.
    const std::uint32_t mask = network.mBits == 0 ? 0 : ~std::uint32_t{0} << (32 - network.mBits);
    if ((*address & mask) == (network.mAddress & mask)) {
      return true;
    }
  }
  return false;
}

bool IsLoopback(const std::string& text) {
  const std::optional<std::uint32_t> address = Address(text);
  return text == "localhost" || (address && (*address >> 24) == 127);
}

std::optional<uid_t> SocketOwner(const std::string& table, const std::string& address,
                                 unsigned port, const std::string& peer, unsigned peerPort) {
  const std::optional<std::uint32_t> own = Address(address);
  const std::optional<std::uint32_t> other = Address(peer);
  if (!own || !other) {
    return std::nullopt;
  }
  std::stringstream lines(table);
  std::string line;
  std::getline(lines, line); // the heading
  while (std::getline(lines, line)) {
    // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid ...
    std::stringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits;
    unsigned long uid = 0;
    if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid)) {
      continue;
    }
    std::uint32_t localAddress = 0, remoteAddress = 0;
    unsigned localPort = 0, remotePort = 0;
    // A connection within this machine has a row for each end, with the addresses swapped, so all
    // four values must match to get the right end's uid.
    if (ReadEnd(local, localAddress, localPort) && ReadEnd(remote, remoteAddress, remotePort) &&
        localAddress == *own && localPort == port && remoteAddress == *other &&
        remotePort == peerPort) {
      return static_cast<uid_t>(uid);
    }
  }
  return std::nullopt;
}

std::string RefusalOf(const std::string& table, const std::string& peer, unsigned peerPort,
                      const std::string& local, unsigned localPort, uid_t servingUid,
                      const std::vector<Network_c>& allowed) {
  // An empty list sets no limit here. A peer inside the list still goes through the owner check
  // below.
  if (!allowed.empty() && !InNetworks(peer, allowed)) {
    return "refused a connection from " + peer + " (outside --allow)";
  }
  // The client's own socket: its local end is the peer's address and port.
  const std::optional<uid_t> owner = SocketOwner(table, peer, peerPort, local, localPort);
  if (owner) {
    if (*owner != servingUid && *owner != 0) {
      return "refused a connection from uid " + std::to_string(*owner);
    }
    return "";
  }
  // A loopback connection always has its other end on this machine: one
  // whose owner cannot be found is not served.
  if (IsLoopback(peer)) {
    return "refused a connection from " + peer + " whose owner cannot be found";
  }
  return "";
}
