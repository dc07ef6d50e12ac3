// Who a served program is given to: the decision as a table of what the
// kernel may say, networks as the user writes them, and the kernel's own
// answer for real sockets on this machine.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include "host/serve/PeerCheck.h"

namespace {

// The optional from ReadAddress is dereferenced unchecked, so address must be text that
// ReadAddress accepts, a numeric address and not a name such as localhost.
End_c At(const char* address, unsigned port) {
  return End_c{*ReadAddress(address), port};
}

// The defaults describe a socket that a process still holds: established and with a non-zero
// inode. The table passes an inode of 0 for a socket that nobody holds any more, which is refused
// whatever its uid and state.
Owner_c Found(uid_t uid, int state = TCP_ESTABLISHED, unsigned long inode = 4242) {
  Owner_c owner;
  owner.mFound = Owner_c::kFound;
  owner.mUid = uid;
  owner.mState = state;
  owner.mInode = inode;
  return owner;
}

// The lookup worked but listed no such socket. Uid, state and inode keep their defaults, as there
// is nothing to report in them.
Owner_c Missing() {
  Owner_c owner;
  owner.mFound = Owner_c::kMissing;
  return owner;
}

// mFound is left at its default, so that default has to mean a failed lookup. The text in mWhy
// comes back in brackets at the end of the refusal.
Owner_c Unknown() {
  Owner_c owner;
  owner.mWhy = "Permission denied";
  return owner;
}

// RefusalOf gives an empty string to serve and the whole message to refuse, so a row fixes both
// the decision and its wording. The rule is not symmetric: uid 0 is served by a program of uid
// 1000, but uid 1000 is refused by one of uid 0.
TEST(PeerCheck, OnlyTheServingUserAndRootFromThisMachine) {
  const std::vector<Network_c> none;
  const std::vector<Network_c> lan = ReadNetworks("192.168.1.0/24");
  const struct {
    const char* peer;
    // True for an address of this machine, false for one from elsewhere, empty when that is not
    // known. Only false lets the allowed networks decide: with true or empty, a peer inside lan is
    // still refused when its owner is missing.
    std::optional<bool> own;
    Owner_c owner;
    uid_t serving;
    // A reference, so none and lan have to be declared before the table and outlive it.
    const std::vector<Network_c>& allowed;
    const char* refusal;
  } cases[] = {
      {"127.0.0.1", true, Found(1000), 1000, none, ""},
      {"127.0.0.1", true, Found(0), 1000, none, ""}, // root is served by everyone's serve
      {"127.0.0.1", true, Found(1000), 0, none, "refused a connection from uid 1000"},
      {"127.0.0.2", true, Found(65534), 1000, none, "refused a connection from uid 65534"},
      {"::1", true, Found(65534), 0, none, "refused a connection from uid 65534"},
      // A client that sent its input and half-closed still holds its socket.
      {"127.0.0.1", true, Found(0, TCP_FIN_WAIT1), 0, none, ""},
      {"127.0.0.1", true, Found(1000, TCP_FIN_WAIT2), 1000, none, ""},
      {"127.0.0.1", true, Found(65534, TCP_FIN_WAIT2), 0, none,
       "refused a connection from uid 65534"},
      // A client that closed at once: no process holds its socket, which is
      // listed as root's.
      {"127.0.0.1", true, Found(0, TCP_FIN_WAIT2, 0), 0, none,
       "refused a connection from 127.0.0.1: its socket is FIN_WAIT2, no longer open"},
      {"127.0.0.1", true, Found(0, TCP_TIME_WAIT, 0), 0, none,
       "refused a connection from 127.0.0.1: its socket is TIME_WAIT, no longer open"},
      {"127.0.0.1", true, Found(0, TCP_ESTABLISHED, 0), 0, none,
       "refused a connection from 127.0.0.1: its socket is ESTABLISHED, no longer open"},
      {"127.0.0.1", true, Missing(), 0, none,
       "refused a connection from 127.0.0.1 whose owner cannot be found"},
      // An address of this machine's own interfaces, seen through --allow.
      {"192.168.1.2", true, Missing(), 0, lan,
       "refused a connection from 192.168.1.2 whose owner cannot be found"},
      {"192.168.1.2", true, Found(65534), 0, lan, "refused a connection from uid 65534"},
      {"192.168.1.2", std::nullopt, Missing(), 0, lan,
       "refused a connection from 192.168.1.2 whose owner cannot be found"},
      {"192.168.1.7", false, Missing(), 0, lan, ""}, // from elsewhere: --allow decides
      {"192.168.2.7", false, Missing(), 0, lan,
       "refused a connection from 192.168.2.7 (outside --allow)"},
      {"2001:db8::7", false, Missing(), 0, lan,
       "refused a connection from 2001:db8::7 (outside --allow)"},
      {"192.168.1.7", false, Missing(), 0, none,
       "refused a connection from 192.168.1.7 (not from this machine, and no --allow)"},
      {"127.0.0.1", true, Unknown(), 0, none,
       "refused a connection from 127.0.0.1: its owner cannot be looked up (Permission denied)"},
  };
  for (const auto& c : cases) {
    // The port is arbitrary, as none of the expected messages contains it.
    EXPECT_EQ(RefusalOf(At(c.peer, 40000), c.own, c.owner, c.serving, c.allowed), c.refusal)
        << c.peer << " " << c.serving;
  }
}

TEST(PeerCheck, AddressesOfBothFamilies) {
  // An IPv4-mapped IPv6 address is the IPv4 address it stands for.
  EXPECT_EQ(*ReadAddress("::ffff:127.0.0.1"), *ReadAddress("127.0.0.1"));
  EXPECT_EQ(ReadAddress("::ffff:192.0.2.2")->Text(), "192.0.2.2");
  EXPECT_EQ(ReadAddress("::1")->Text(), "::1");
  for (const char* address : {"127.0.0.1", "127.1.2.3", "::1", "::ffff:127.0.0.9"}) {
    EXPECT_TRUE(IsLoopback(*ReadAddress(address))) << address;
  }
  for (const char* address : {"0.0.0.0", "192.168.1.1", "128.0.0.1", "::2", "::"}) {
    EXPECT_FALSE(IsLoopback(*ReadAddress(address))) << address;
  }
  // This check also takes the name localhost, which ReadAddress rejects. The name has to match
  // whole, so a longer name that begins with it fails.
  EXPECT_TRUE(IsLoopbackText("localhost"));
  EXPECT_FALSE(IsLoopbackText("localhost.example"));
  for (const char* wrong : {"", "localhost", "1.2.3", "1.2.3.4.5", "::ffff:1.2.3", "[::1]"}) {
    EXPECT_FALSE(ReadAddress(wrong)) << wrong;
  }
  // The answer is dereferenced unchecked, so the test needs a machine on which the lookup gives
  // one.
  EXPECT_TRUE(*IsOwnAddress(*ReadAddress("127.0.0.1")));
  EXPECT_FALSE(*IsOwnAddress(*ReadAddress("192.0.2.254"))); // documentation range
}

TEST(PeerCheck, AllowedNetworks) {
  const std::vector<Network_c> allowed = ReadNetworks("192.168.1.0/24,10.0.0.1,127.0.0.1/32");
  for (const char* inside :
       {"192.168.1.0", "192.168.1.255", "10.0.0.1", "127.0.0.1", "::ffff:10.0.0.1"}) {
    EXPECT_TRUE(InNetworks(*ReadAddress(inside), allowed)) << inside;
  }
  for (const char* outside : {"192.168.2.1", "10.0.0.2", "127.0.0.2", "::1", "::a00:1"}) {
    EXPECT_FALSE(InNetworks(*ReadAddress(outside), allowed)) << outside;
  }
  // A prefix length of 0 fixes no bits, so any IPv4 address is inside.
  EXPECT_TRUE(InNetworks(*ReadAddress("8.8.8.8"), ReadNetworks("0.0.0.0/0")));
  // One bad entry rejects the whole list, as the trailing comma after a valid address shows.
  // Networks are IPv4 only, so ::1/128 throws although ReadAddress reads ::1.
  for (const char* wrong : {"", "192.168.1.0/33", "192.168.1/24", "host.example", "10.0.0.0/",
                            "10.0.0.0/x", "1.2.3.4,", "::1/128"}) {
    EXPECT_THROW(ReadNetworks(wrong), std::runtime_error) << wrong;
  }
}

// A listener on address, a client connected to it and the server's end.
struct Connection_s {
  // -1 marks a descriptor that was not opened, which the destructor skips. That lets Connect
  // return at any step and leave the cleanup to this struct.
  int mListener = -1;
  int mClient = -1;
  int mServer = -1;
  ~Connection_s() {
    for (int fd : {mListener, mClient, mServer}) {
      if (fd >= 0) {
        close(fd);
      }
    }
  }
};

// Connects a client of clientFamily to a listener of listenFamily on
// address; false where this machine has no such address.
bool Connect(Connection_s& c, int listenFamily, int clientFamily, const char* listenAt,
             const char* connectTo) {
  sockaddr_storage storage{};
  socklen_t length = 0;
  // Sets storage and length together for the next bind or connect. Storage is zeroed first because
  // both calls share it, and the fields of one family would otherwise show through in the other.
  auto fill = [&](int family, const char* text, unsigned short port) {
    storage = {};
    if (family == AF_INET) {
      auto& v4 = reinterpret_cast<sockaddr_in&>(storage);
      v4.sin_family = AF_INET;
      v4.sin_port = htons(port);
      inet_pton(AF_INET, text, &v4.sin_addr);
      length = sizeof v4;
    } else {
      auto& v6 = reinterpret_cast<sockaddr_in6&>(storage);
      v6.sin6_family = AF_INET6;
      v6.sin6_port = htons(port);
      inet_pton(AF_INET6, text, &v6.sin6_addr);
      length = sizeof v6;
    }
  };
  c.mListener = socket(listenFamily, SOCK_STREAM, 0);
  // Port 0 lets the kernel pick a free port, which getsockname reads back below for the client.
  fill(listenFamily, listenAt, 0);
  if (bind(c.mListener, reinterpret_cast<sockaddr*>(&storage), length) != 0 ||
      listen(c.mListener, 1) != 0) {
    return false;
  }
  sockaddr_storage bound{};
  socklen_t boundLength = sizeof bound;
  getsockname(c.mListener, reinterpret_cast<sockaddr*>(&bound), &boundLength);
  // fill applies htons, so mPort has to be in host byte order.
  fill(clientFamily, connectTo, static_cast<unsigned short>(EndOf(bound)->mPort));
  c.mClient = socket(clientFamily, SOCK_STREAM, 0);
  // The kernel completes the handshake from the listen queue before accept is called, so a single
  // thread can play both ends.
  if (connect(c.mClient, reinterpret_cast<sockaddr*>(&storage), length) != 0) {
    return false;
  }
  c.mServer = accept(c.mListener, nullptr, nullptr);
  return c.mServer >= 0;
}

TEST(PeerCheck, TheKernelNamesTheClientsOwnSocketInEitherFamily) {
  const struct {
    int listenFamily;
    int clientFamily;
    const char* listenAt;
    const char* connectTo;
  } cases[] = {
      {AF_INET, AF_INET, "127.0.0.1", "127.0.0.1"},
      {AF_INET, AF_INET6, "127.0.0.1", "::ffff:127.0.0.1"}, // an IPv6 socket to IPv4
      {AF_INET6, AF_INET, "::", "127.0.0.1"},
      {AF_INET6, AF_INET6, "::1", "::1"},
  };
  for (const auto& c : cases) {
    Connection_s connection;
    if (!Connect(connection, c.listenFamily, c.clientFamily, c.listenAt, c.connectTo)) {
      std::cout << "no connection to " << c.connectTo << " here; case skipped\n";
      continue;
    }
    const int server = connection.mServer;
    EXPECT_EQ(CheckConnection(server, getuid(), {}), "") << c.connectTo;
    // A different serving user: run as uid 1000, the check for 1001 refuses uid 1000. Run as root,
    // the client is root's and is served by anyone.
    EXPECT_EQ(CheckConnection(server, getuid() + 1, {}),
              getuid() == 0 ? "" : "refused a connection from uid " + std::to_string(getuid()))
        << c.connectTo;
    // The client half-closes: it still holds its socket, and is served.
    shutdown(connection.mClient, SHUT_WR);
    EXPECT_EQ(CheckConnection(server, getuid(), {}), "") << c.connectTo;
    // The client closes: no process holds its end any more.
    close(connection.mClient);
    // Keeps the destructor from closing the same number again, which could by then belong to
    // another descriptor.
    connection.mClient = -1;
    const std::string refusal = CheckConnection(server, getuid(), {});
    // Only the start and end of the message are compared, since the address and the state's name
    // between them depend on the case and on the kernel.
    EXPECT_EQ(refusal.rfind("refused a connection from ", 0), 0u) << refusal;
    EXPECT_NE(refusal.find("no longer open"), std::string::npos) << refusal;
  }
}

} // namespace
