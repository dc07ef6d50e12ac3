// The reference for the idle figures: the prescribed idle pass alone (a key
// poll, a poll of the I/O context's reactor, the 10 ms Boost.Thread sleep),
// run for the given seconds; prints the CPU it used in percent of one core.
#include <poll.h>
#include <sys/epoll.h>
#include <sys/resource.h>

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/thread/thread.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
  const int reactor = epoll_create1(0);
  const auto start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - start < std::chrono::seconds(seconds)) {
    struct pollfd key {
      0, POLLIN, 0
    };
    poll(&key, 1, 0);
    epoll_event event;
    epoll_wait(reactor, &event, 1, 0);
    boost::this_thread::sleep(boost::posix_time::milliseconds(10));
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  std::printf("%.3f\n", cpu / seconds * 100);
  return 0;
}
