// A fault for the end-to-end tests, preloaded into ravelhost: the next
// non-blocking pipe2() of any process fails with EMFILE once the file
// RAVEL_FAIL_PIPE2 names exists. The file is removed by the process that
// fails, so exactly one call fails however many processes look.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

extern "C" int pipe2(int fds[2], int flags) {
  using Pipe2_f = int (*)(int*, int);
  static const auto real = reinterpret_cast<Pipe2_f>(dlsym(RTLD_NEXT, "pipe2"));
  const char* trigger = std::getenv("RAVEL_FAIL_PIPE2");
  if ((flags & O_NONBLOCK) != 0 && trigger != nullptr && unlink(trigger) == 0) {
    errno = EMFILE;
    return -1;
  }
  return real(fds, flags);
}
