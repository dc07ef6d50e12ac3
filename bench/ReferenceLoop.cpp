// An information row of the benchmark: the work the terminal's first loop did
// for each received byte (one 1-byte receive, one byte drawn, one refresh,
// one key poll), on the same curses set-up, with nothing else around it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>

#include "screen/Curses.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    return 2;
  }
  std::setlocale(LC_ALL, "");
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<unsigned short>(std::atoi(argv[2])));
  inet_pton(AF_INET, argv[1], &address.sin_addr);
  while (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    usleep(10000);
  }
  initscr();
  cbreak();
  noecho();
  nodelay(stdscr, TRUE);
  scrollok(stdscr, TRUE);
  unsigned char byte = 0;
  while (recv(fd, &byte, 1, 0) == 1) {
    waddch(stdscr, byte);
    wrefresh(stdscr);
    wgetch(stdscr);
  }
  endwin();
  close(fd);
  return 0;
}
