#include "host/serve/PeerCheck.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace {

constexpr std::uint8_t kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};

std::uint32_t V4Number(const Address_c& address) {
  return (std::uint32_t{address.mBytes[0]} << 24) | (std::uint32_t{address.mBytes[1]} << 16) |
         (std::uint32_t{address.mBytes[2]} << 8) | std::uint32_t{address.mBytes[3]};
}

Address_c FromV6(const in6_addr& v6) {
  Address_c address;
  if (IN6_IS_ADDR_V4MAPPED(&v6)) {
    std::memcpy(address.mBytes.data(), v6.s6_addr + 12, 4);
  } else {
    address.mIsV4 = false;
    std::memcpy(address.mBytes.data(), v6.s6_addr, 16);
  }
  return address;
}

// The address as the kernel's socket diagnostics take it for family: an IPv4
// address in the first word, or all sixteen bytes (IPv4 as ::ffff:a.b.c.d).
void Put(int family, const Address_c& address, __be32 words[4]) {
  std::uint8_t bytes[16] = {};
  if (family == AF_INET) {
    std::memcpy(bytes, address.mBytes.data(), 4);
  } else if (address.mIsV4) {
    std::memcpy(bytes, kMappedPrefix, sizeof kMappedPrefix);
    std::memcpy(bytes + 12, address.mBytes.data(), 4);
  } else {
    std::memcpy(bytes, address.mBytes.data(), 16);
  }
  std::memcpy(words, bytes, sizeof bytes);
}

Owner_c Unknown(const std::string& why) {
  Owner_c owner;
  owner.mWhy = why;
  return owner;
}

// The kernel's answer to an exact lookup: the socket, or ENOENT.
Owner_c ReadAnswer(const char* answer, ssize_t length, const End_c& client, const End_c& server) {
  auto left = static_cast<unsigned>(length);
  for (auto* header = reinterpret_cast<const nlmsghdr*>(answer); NLMSG_OK(header, left);
       header = NLMSG_NEXT(header, left)) {
    if (header->nlmsg_type == NLMSG_ERROR && header->nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr))) {
      const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(header));
      if (error->error == -ENOENT) {
        Owner_c missing;
        missing.mFound = Owner_c::kMissing;
        return missing;
      }
      return Unknown(std::strerror(-error->error));
    }
    if (header->nlmsg_type == SOCK_DIAG_BY_FAMILY &&
        header->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
      const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
      // The kernel looked for exactly these ends; an answer for any other
      // socket is not taken for this one.
      if (ntohs(found->id.idiag_sport) != client.mPort ||
          ntohs(found->id.idiag_dport) != server.mPort) {
        return Unknown("the kernel answered for another socket");
      }
      Owner_c owner;
      owner.mFound = Owner_c::kFound;
      owner.mUid = found->idiag_uid;
      owner.mState = found->idiag_state;
      owner.mInode = found->idiag_inode;
      return owner;
    }
  }
  return Unknown("the kernel's answer could not be read");
}

// One exact lookup of the socket whose own end is client, in family.
Owner_c AskKernel(int family, const End_c& client, const End_c& server) {
  const int fd = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (fd < 0) {
    return Unknown(std::string("no socket diagnostics: ") + std::strerror(errno));
  }
  struct {
    nlmsghdr mHeader;
    inet_diag_req_v2 mRequest;
  } message{};
  message.mHeader.nlmsg_len = sizeof message;
  message.mHeader.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.mHeader.nlmsg_flags = NLM_F_REQUEST;
  message.mHeader.nlmsg_seq = 1;
  message.mRequest.sdiag_family = static_cast<std::uint8_t>(family);
  message.mRequest.sdiag_protocol = IPPROTO_TCP;
  message.mRequest.idiag_states = ~0U;
  message.mRequest.id.idiag_sport = htons(static_cast<std::uint16_t>(client.mPort));
  message.mRequest.id.idiag_dport = htons(static_cast<std::uint16_t>(server.mPort));
  message.mRequest.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  message.mRequest.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  Put(family, client.mAddress, message.mRequest.id.idiag_src);
  Put(family, server.mAddress, message.mRequest.id.idiag_dst);
  // The kernel answers at once; the time-out only bounds a kernel that never does.
  const timeval second{1, 0};
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  alignas(nlmsghdr) char answer[8192];
  ssize_t length = -1;
  if (setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &second, sizeof second) == 0 &&
      sendto(fd, &message, sizeof message, 0, reinterpret_cast<const sockaddr*>(&kernel),
             sizeof kernel) == static_cast<ssize_t>(sizeof message)) {
    do {
      length = recv(fd, answer, sizeof answer, 0);
    } while (length < 0 && errno == EINTR);
  }
  const int error = errno;
  close(fd);
  if (length <= 0) {
    return Unknown(std::string("the socket diagnostics did not answer: ") + std::strerror(error));
  }
  return ReadAnswer(answer, length, client, server);
}

// The kernel's names of the TCP states a client's socket may be found in.
std::string StateName(int state) {
  static const char* const kNames[] = {
      "",      "ESTABLISHED", "SYN_SENT", "SYN_RECV", "FIN_WAIT1", "FIN_WAIT2",   "TIME_WAIT",
      "CLOSE", "CLOSE_WAIT",  "LAST_ACK", "LISTEN",   "CLOSING",   "NEW_SYN_RECV"};
  return state > 0 && state < static_cast<int>(sizeof kNames / sizeof kNames[0])
             ? kNames[state]
             : "state " + std::to_string(state);
}

} // namespace

std::string Address_c::Text() const {
  char text[INET6_ADDRSTRLEN] = {};
  if (inet_ntop(mIsV4 ? AF_INET : AF_INET6, mBytes.data(), text, sizeof text) == nullptr) {
    return "an unreadable address";
  }
  return text;
}

std::optional<Address_c> ReadAddress(const std::string& text) {
  Address_c address;
  if (inet_pton(AF_INET, text.c_str(), address.mBytes.data()) == 1) {
    return address;
  }
  in6_addr v6{};
  if (inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
    return FromV6(v6);
  }
  return std::nullopt;
}

std::optional<End_c> EndOf(const sockaddr_storage& address) {
  End_c end;
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    std::memcpy(end.mAddress.mBytes.data(), &v4.sin_addr, 4);
    end.mPort = ntohs(v4.sin_port);
    return end;
  }
  if (address.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    end.mAddress = FromV6(v6.sin6_addr);
    end.mPort = ntohs(v6.sin6_port);
    return end;
  }
  return std::nullopt;
}

std::vector<Network_c> ReadNetworks(const std::string& text) {
  std::vector<Network_c> networks;
  std::size_t from = 0;
  for (;;) {
    const std::size_t comma = text.find(',', from);
    const std::string item = text.substr(from, comma == std::string::npos ? comma : comma - from);
    const std::size_t slash = item.find('/');
    in_addr parsed{};
    const bool isAddress = inet_pton(AF_INET, item.substr(0, slash).c_str(), &parsed) == 1;
    const std::string count = slash == std::string::npos ? "32" : item.substr(slash + 1);
    const bool digits = !count.empty() && count.size() <= 2 &&
                        count.find_first_not_of("0123456789") == std::string::npos;
    const unsigned bits = digits ? static_cast<unsigned>(std::stoul(count)) : 33;
    if (!isAddress || bits > 32) {
      throw std::runtime_error("--allow wants NET[,NET...], each A.B.C.D/BITS: not " +
                               (item.empty() ? std::string("an empty one") : item));
    }
    networks.push_back(Network_c{ntohl(parsed.s_addr), bits});
    if (comma == std::string::npos) {
      return networks;
    }
    from = comma + 1;
  }
}

bool InNetworks(const Address_c& address, const std::vector<Network_c>& networks) {
  if (!address.mIsV4) {
    return false;
  }
  for (const Network_c& network : networks) {
    const std::uint32_t mask = network.mBits == 0 ? 0 : ~std::uint32_t{0} << (32 - network.mBits);
    if ((V4Number(address) & mask) == (network.mAddress & mask)) {
      return true;
    }
  }
  return false;
}

bool IsLoopback(const Address_c& address) {
  static const std::array<std::uint8_t, 16> kV6Loopback = {0, 0, 0, 0, 0, 0, 0, 0,
                                                           0, 0, 0, 0, 0, 0, 0, 1};
  return address.mIsV4 ? address.mBytes[0] == 127 : address.mBytes == kV6Loopback;
}

bool IsLoopbackText(const std::string& text) {
  const std::optional<Address_c> address = ReadAddress(text);
  return text == "localhost" || (address && IsLoopback(*address));
}

Owner_c OwnerOf(const End_c& client, const End_c& server) {
  if (!client.mAddress.mIsV4) {
    return AskKernel(AF_INET6, client, server);
  }
  // An IPv4 connection may belong to an IPv6 socket that reached an
  // IPv4-mapped address; the kernel is asked in both families.
  const Owner_c v4 = AskKernel(AF_INET, client, server);
  return v4.mFound == Owner_c::kMissing ? AskKernel(AF_INET6, client, server) : v4;
}

std::optional<bool> IsOwnAddress(const Address_c& address) {
  if (IsLoopback(address)) {
    return true;
  }
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) {
    return std::nullopt;
  }
  bool own = false;
  for (const ifaddrs* entry = list; entry != nullptr && !own; entry = entry->ifa_next) {
    sockaddr_storage storage{};
    if (entry->ifa_addr == nullptr ||
        (entry->ifa_addr->sa_family != AF_INET && entry->ifa_addr->sa_family != AF_INET6)) {
      continue;
    }
    std::memcpy(&storage, entry->ifa_addr,
                entry->ifa_addr->sa_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6));
    const std::optional<End_c> end = EndOf(storage);
    own = end && end->mAddress == address;
  }
  freeifaddrs(list);
  return own;
}

std::string RefusalOf(const End_c& peer, std::optional<bool> isOwn, const Owner_c& owner,
                      uid_t servingUid, const std::vector<Network_c>& allowed) {
  const std::string from = "refused a connection from " + peer.mAddress.Text();
  if (!allowed.empty() && !InNetworks(peer.mAddress, allowed)) {
    return from + " (outside --allow)";
  }
  switch (owner.mFound) {
  case Owner_c::kUnknown:
    return from + ": its owner cannot be looked up (" + owner.mWhy + ")";
  case Owner_c::kFound:
    // A socket its process still holds names its owner in any state (a
    // client that sent its input and half-closed is FIN_WAIT1 or FIN_WAIT2);
    // one no process holds any more has lost its inode and is listed as
    // root's, whoever made it.
    if (owner.mInode == 0) {
      return from + ": its socket is " + StateName(owner.mState) + ", no longer open";
    }
    if (owner.mUid != servingUid && owner.mUid != 0) {
      return "refused a connection from uid " + std::to_string(owner.mUid);
    }
    return "";
  case Owner_c::kMissing:
    break;
  }
  // A connection from this machine always has its client's socket here.
  if (!isOwn || *isOwn) {
    return from + " whose owner cannot be found";
  }
  return allowed.empty() ? from + " (not from this machine, and no --allow)" : "";
}

std::string CheckConnection(int socket, uid_t servingUid, const std::vector<Network_c>& allowed) {
  sockaddr_storage peerAddress{};
  sockaddr_storage ownAddress{};
  socklen_t peerLength = sizeof peerAddress;
  socklen_t ownLength = sizeof ownAddress;
  std::optional<End_c> peer;
  std::optional<End_c> own;
  if (getpeername(socket, reinterpret_cast<sockaddr*>(&peerAddress), &peerLength) == 0 &&
      getsockname(socket, reinterpret_cast<sockaddr*>(&ownAddress), &ownLength) == 0) {
    peer = EndOf(peerAddress);
    own = EndOf(ownAddress);
  }
  if (!peer || !own) {
    return "refused a connection whose addresses cannot be read";
  }
  return RefusalOf(*peer, IsOwnAddress(peer->mAddress), OwnerOf(*peer, *own), servingUid, allowed);
}
