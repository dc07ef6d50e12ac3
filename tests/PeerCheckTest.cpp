// Who a served program is given to: the kernel's socket table as it is read,
// networks as the user writes them.
#include <gtest/gtest.h>

#include <stdexcept>

#include "host/PeerCheck.h"

namespace {

// Two connections to 127.0.0.1:2323 (port 0x0913): from port 0xD9B2 by uid
// 1000, from 127.0.0.2 port 0x9C40 by uid 65534; and serve's listener.
const char* const kTable =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout "
    "inode\n"
    "   0: 0100007F:0913 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 "
    "1 1 0000000000000000 100 0 0 10 0\n"
    "   1: 0100007F:D9B2 0100007F:0913 01 00000000:00000000 00:00000000 00000000  1000        0 "
    "2 1 0000000000000000 20 4 30 10 -1\n"
    "   2: 0100007F:0913 0100007F:D9B2 01 00000000:00000000 00:00000000 00000000     0        0 "
    "3 1 0000000000000000 20 4 30 10 -1\n"
    "   3: 0200007F:9C40 0100007F:0913 01 00000000:00000000 00:00000000 00000000 65534        0 "
    "4 1 0000000000000000 20 4 30 10 -1\n";

// A connection within this machine has two rows with the ends swapped, one for each socket. The
// end asked about goes first: port 0xD9B2 first finds the client's row, uid 1000, while 2323 first
// finds the serving end, uid 0. No match gives an empty result, which is distinct from uid 0,
// root.
TEST(PeerCheck, TheClientsOwnEndNamesItsOwner) {
  EXPECT_EQ(SocketOwner(kTable, "127.0.0.1", 0xD9B2, "127.0.0.1", 2323), 1000u);
  EXPECT_EQ(SocketOwner(kTable, "127.0.0.2", 0x9C40, "127.0.0.1", 2323), 65534u);
  EXPECT_EQ(SocketOwner(kTable, "127.0.0.1", 2323, "127.0.0.1", 0xD9B2), 0u);
  EXPECT_FALSE(SocketOwner(kTable, "127.0.0.1", 0xD9B3, "127.0.0.1", 2323));
  EXPECT_FALSE(SocketOwner("", "127.0.0.1", 0xD9B2, "127.0.0.1", 2323));
}

TEST(PeerCheck, OnlyTheServingUserAndRootFromThisMachine) {
  // With no networks listed, the owner of the peer's socket decides for local peers.
  const std::vector<Network_c> none;
  const struct {
    const char* peer;
    unsigned port;
    uid_t serving;
    // An empty text means the connection is served.
    const char* refusal;
  } cases[] = {
      {"127.0.0.1", 0xD9B2, 1000, ""},
      {"127.0.0.1", 0xD9B2, 0, "refused a connection from uid 1000"}, // against root's serve
      {"127.0.0.2", 0x9C40, 1000, "refused a connection from uid 65534"},
      {"127.0.0.1", 0xD9B2, 1001, "refused a connection from uid 1000"},
      {"127.0.0.1", 0x1234, 1000,
       "refused a connection from 127.0.0.1 whose owner cannot be found"},
      {"192.168.1.7", 0x1234, 1000, ""}, // from elsewhere: --allow decides
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RefusalOf(kTable, c.peer, c.port, "127.0.0.1", 2323, c.serving, none), c.refusal)
        << c.peer << " " << c.serving;
  }
  // Root is served by everyone's serve (row 2 stands for root's client).
  EXPECT_EQ(RefusalOf(kTable, "127.0.0.1", 2323, "127.0.0.1", 0xD9B2, 1000, none), "");
}

TEST(PeerCheck, AllowedNetworks) {
  const std::vector<Network_c> allowed = ReadNetworks("192.168.1.0/24,10.0.0.1,127.0.0.1/32");
  for (const char* inside : {"192.168.1.0", "192.168.1.255", "10.0.0.1", "127.0.0.1"}) {
    EXPECT_TRUE(InNetworks(inside, allowed)) << inside;
  }
  // Text that is no address is simply outside, whereas ReadNetworks throws on malformed input.
  for (const char* outside : {"192.168.2.1", "10.0.0.2", "127.0.0.2", "not an address"}) {
    EXPECT_FALSE(InNetworks(outside, allowed)) << outside;
  }
  // A prefix length of 0 leaves no bits to compare, so every IPv4 address is inside.
  EXPECT_TRUE(InNetworks("8.8.8.8", ReadNetworks("0.0.0.0/0")));
  EXPECT_EQ(RefusalOf(kTable, "127.0.0.2", 0x9C40, "127.0.0.1", 2323, 65534, allowed),
            "refused a connection from 127.0.0.2 (outside --allow)");
  // One bad entry rejects the whole list, even the empty one after a trailing comma.
  for (const char* wrong : {"", "192.168.1.0/33", "192.168.1/24", "host.example", "10.0.0.0/",
                            "10.0.0.0/x", "1.2.3.4,"}) {
    EXPECT_THROW(ReadNetworks(wrong), std::runtime_error) << wrong;
  }
}

TEST(PeerCheck, Loopback) {
  for (const char* address : {"127.0.0.1", "127.1.2.3", "localhost"}) {
    EXPECT_TRUE(IsLoopback(address)) << address;
  }
  for (const char* address : {"0.0.0.0", "192.168.1.1", "128.0.0.1", "localhost.example"}) {
    EXPECT_FALSE(IsLoopback(address)) << address;
  }
}

} // namespace
