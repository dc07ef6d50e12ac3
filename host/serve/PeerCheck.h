// Who may use a served program: a connection from this machine is taken only
// when its client's socket belongs to the serving user or to root, and a
// connection that may come from elsewhere only from the networks the user
// named. Every check fails closed: a peer whose address cannot be read, or
// whose owner cannot be found where it must be, is refused.
#pragma once

#include <sys/socket.h>
#include <sys/types.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// An address of either family; an IPv4-mapped IPv6 address (::ffff:a.b.c.d)
// is kept as the IPv4 address it stands for, so that --allow and the owner
// lookup see one address whichever socket the client used.
struct Address_c {
  bool mIsV4 = true;
  std::array<std::uint8_t, 16> mBytes{}; // IPv4: the first four, network order

  std::string Text() const;
  bool operator==(const Address_c& other) const {
    return mIsV4 == other.mIsV4 && mBytes == other.mBytes;
  }
};

// A socket's end: an address and a port.
struct End_c {
  Address_c mAddress;
  unsigned mPort = 0;
};

// "A.B.C.D", "::1" or "::ffff:A.B.C.D"; nothing for any other text.
std::optional<Address_c> ReadAddress(const std::string& text);
// The end a socket address names; nothing for a family other than IPv4 or IPv6.
std::optional<End_c> EndOf(const sockaddr_storage& address);

// An IPv4 network: an address and a prefix length.
struct Network_c {
  std::uint32_t mAddress; // host order
  unsigned mBits;
};

// Reads "NET[,NET...]", each "A.B.C.D/BITS" or a single "A.B.C.D". Throws
// std::runtime_error with a text for the user.
std::vector<Network_c> ReadNetworks(const std::string& text);
// Whether an address lies in one of the networks; an IPv6 address never does.
bool InNetworks(const Address_c& address, const std::vector<Network_c>& networks);
// 127.0.0.0/8 or ::1.
bool IsLoopback(const Address_c& address);
// A loopback address, or the name localhost.
bool IsLoopbackText(const std::string& text);

// What the kernel says of the client's socket, found by its four-tuple.
struct Owner_c {
  enum Found_e { kFound, kMissing, kUnknown } mFound = kUnknown;
  uid_t mUid = 0;
  int mState = 0; // the TCP state, as the kernel numbers it (1: established)
  // The socket's inode: 0 once no process holds the socket (its owner is
  // then listed as root, whoever it was).
  unsigned long mInode = 0;
  std::string mWhy; // kUnknown: why the kernel could not be asked
};

// The socket on this machine whose own end is client and whose other end is
// server, through the kernel's socket diagnostics (NETLINK_SOCK_DIAG), looked
// for in both families.
Owner_c OwnerOf(const End_c& client, const End_c& server);

// Whether address is one of this machine's own: loopback, or an address of
// one of its interfaces. Nothing when the interfaces cannot be listed.
std::optional<bool> IsOwnAddress(const Address_c& address);

// The decision, from what was found: an empty text when the connection may be
// served, else the line that says why not ("refused a connection from uid
// 65534"). isOwn is whether the peer's address is one of this machine's
// (nothing: unknown).
std::string RefusalOf(const End_c& peer, std::optional<bool> isOwn, const Owner_c& owner,
                      uid_t servingUid, const std::vector<Network_c>& allowed);

// The whole check of an accepted connection: its ends, the networks, the
// owner. An empty text when it may be served.
std::string CheckConnection(int socket, uid_t servingUid, const std::vector<Network_c>& allowed);
