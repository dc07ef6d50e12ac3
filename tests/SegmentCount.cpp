/*
 * Asks the kernel for the socket's TCP_INFO; a failed query reads as 0 segments.
 */
#include "SegmentCount.h"

#include <linux/in.h>
#include <linux/tcp.h>
#include <sys/socket.h>

unsigned DataSegmentsIn(int socket) {
  tcp_info info{};
  socklen_t length = sizeof info;
  if (getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) {
    return 0;
  }
  return info.tcpi_data_segs_in;
}
