#include "support/PrintSpool.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace {

// An unlinked file in TMPDIR (or /tmp) that only this process holds.
int SpoolFile() {
  const char* tmp = std::getenv("TMPDIR");
  std::string path =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/ravelterm-print-XXXXXX";
  const int fd = mkostemp(path.data(), O_CLOEXEC);
  if (fd >= 0) {
    unlink(path.c_str());
  }
  return fd;
}

std::string Plural(std::size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

} // namespace

PrintSpool_c::PrintSpool_c(std::string command) : mCommand(std::move(command)) {}

PrintSpool_c::~PrintSpool_c() {
  if (mFile >= 0) {
    close(mFile);
  }
}

void PrintSpool_c::Begin() {
  if (mOpen) {
    End();
  }
  mOpen = true;
  mBytes = 0;
  ++mJobs;
  if (!mCommand.empty()) {
    mFile = SpoolFile();
    if (mFile < 0) {
      Failed(std::string("could not be spooled: ") + std::strerror(errno));
    }
  }
}

void PrintSpool_c::Add(const char* bytes, std::size_t count) {
  if (!mOpen) {
    return;
  }
  mBytes += count;
  if (mFile < 0) {
    return;
  }
  // A job comes a byte at a time: written in pieces, not a call a byte.
  mPiece.append(bytes, count);
  if (mPiece.size() >= kPieceSize) {
    Flush();
  }
}

void PrintSpool_c::Flush() {
  std::size_t written = 0;
  while (mFile >= 0 && written < mPiece.size()) {
    const ssize_t n = write(mFile, mPiece.data() + written, mPiece.size() - written);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      Failed(std::string("could not be spooled: ") + std::strerror(errno));
      close(mFile);
      mFile = -1;
      break;
    }
    written += static_cast<std::size_t>(n);
  }
  mPiece.clear();
}

void PrintSpool_c::End() {
  if (!mOpen) {
    return;
  }
  mOpen = false;
  if (mCommand.empty()) {
    ++mUnprinted;
    mUnprintedBytes += mBytes;
    return;
  }
  Flush();
  if (mFile < 0) {
    return; // said when it could not be spooled
  }
  // The job on the command's standard input; its output would draw over
  // the screen, so it goes nowhere.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, mFile, STDIN_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // Nothing else of the session: the host's connection held open by a
  // printer would outlive its close.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  // Its own process group: the user's Ctrl-C is for ravelterm, not the printer.
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  const char* const argv[] = {"sh", "-c", mCommand.c_str(), nullptr};
  pid_t pid = -1;
  const int error = lseek(mFile, 0, SEEK_SET) == 0
                        ? posix_spawn(&pid, "/bin/sh", &actions, &attributes,
                                      const_cast<char* const*>(argv), environ)
                        : errno;
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(mFile);
  mFile = -1;
  if (error != 0) {
    Failed(std::string("could not start the printer command: ") + std::strerror(error));
    return;
  }
  mRunning.emplace_back(pid, mJobs);
}

void PrintSpool_c::Reap() {
  for (auto running = mRunning.begin(); running != mRunning.end();) {
    int status = 0;
    if (waitpid(running->first, &status, WNOHANG) != running->first) {
      ++running;
      continue;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      const std::string how = WIFEXITED(status) ? "status " + std::to_string(WEXITSTATUS(status))
                                                : "signal " + std::to_string(WTERMSIG(status));
      mFailures.push_back("ravelterm: print job " + std::to_string(running->second) +
                          ": the printer command (" + mCommand + ") ended with " + how);
    }
    running = mRunning.erase(running);
  }
}

void PrintSpool_c::Failed(const std::string& why) {
  mFailures.push_back("ravelterm: print job " + std::to_string(mJobs) + " " + why);
}

std::vector<std::string> PrintSpool_c::Report() {
  End();
  Reap();
  std::vector<std::string> lines = mFailures;
  mFailures.clear();
  if (mUnprinted > 0) {
    lines.push_back("ravelterm: " + Plural(mUnprinted, "print job", "print jobs") + " (" +
                    Plural(mUnprintedBytes, "byte", "bytes") +
                    ") not printed: set RAVELTERM_PRINTER to a printer command (for example lp) "
                    "to print them");
    mUnprinted = mUnprintedBytes = 0;
  }
  return lines;
}
