#include "host/Listen.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace {

// One socket address of either family, as bind() and getsockname() take it.
union Socket_u {
  sockaddr mAny;
  sockaddr_in mV4;
  sockaddr_in6 mV6;
};

} // namespace

int Listen(const std::string& bind, unsigned short& port) {
  const std::string address = bind == "localhost" ? "127.0.0.1" : bind;
  Socket_u at{};
  socklen_t length = 0;
  if (inet_pton(AF_INET, address.c_str(), &at.mV4.sin_addr) == 1) {
    at.mV4.sin_family = AF_INET;
    at.mV4.sin_port = htons(port);
    length = sizeof at.mV4;
  } else if (inet_pton(AF_INET6, address.c_str(), &at.mV6.sin6_addr) == 1) {
    at.mV6.sin6_family = AF_INET6;
    at.mV6.sin6_port = htons(port);
    length = sizeof at.mV6;
  } else {
    throw std::runtime_error("cannot listen on " + bind + ": not an address");
  }
  const int fd = socket(at.mAny.sa_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  if (fd < 0 || setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
      ::bind(fd, &at.mAny, length) != 0 || listen(fd, 64) != 0 ||
      getsockname(fd, &at.mAny, &length) != 0) {
    const std::string why = std::strerror(errno);
    if (fd >= 0) {
      close(fd);
    }
    throw std::runtime_error("cannot listen on " + bind + " port " + std::to_string(port) + ": " +
                             why);
  }
  port = ntohs(at.mAny.sa_family == AF_INET ? at.mV4.sin_port : at.mV6.sin6_port);
  return fd;
}
