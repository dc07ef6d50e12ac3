#include "host/serve/Processes.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <sstream>
#include <thread>

#include "host/Decimal.h"

namespace {

// A file of /proc, read with plain reads: a process that ends meanwhile makes
// the read fail (ESRCH), which must not end the caller. Empty when it cannot
// be read.
std::string ProcFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  std::string text;
  if (fd < 0) {
    return text;
  }
  char piece[4096];
  for (ssize_t n; (n = read(fd, piece, sizeof piece)) > 0;) {
    text.append(piece, static_cast<std::size_t>(n));
  }
  close(fd);
  return text;
}

std::vector<pid_t> ChildrenOf(pid_t pid) {
  std::vector<pid_t> children;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* folder = opendir(tasks.c_str());
  if (folder == nullptr) {
    return children;
  }
  while (const dirent* task = readdir(folder)) {
    if (!DecimalOf(task->d_name, 0x7FFFFFFF)) {
      continue;
    }
    std::istringstream list(ProcFile(tasks + "/" + task->d_name + "/children"));
    for (std::string word; list >> word;) {
      if (const auto child = DecimalOf(word, 0x7FFFFFFF)) {
        children.push_back(static_cast<pid_t>(*child));
      }
    }
  }
  closedir(folder);
  return children;
}

int WaitFor(pid_t child) {
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) {
      return 127 << 8;
    }
  }
  return status;
}

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kKillAfter(500);
constexpr std::chrono::milliseconds kGiveUpAfter(2500);

// pid's parent, from its stat line (after the name, which may hold
// anything but ends at the last ')'); nothing once it has ended.
std::optional<pid_t> ParentOf(pid_t pid) {
  const std::string stat = ProcFile("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t name = stat.rfind(')');
  std::istringstream fields(name == std::string::npos ? "" : stat.substr(name + 1));
  std::string state;
  std::string parent;
  fields >> state >> parent;
  const std::optional<std::uint32_t> number = DecimalOf(parent, 0x7FFFFFFF);
  return number ? std::optional<pid_t>(static_cast<pid_t>(*number)) : std::nullopt;
}

// Whether pid is below this process, by the chain of its parents (bounded
// by the deepest chain a system may have).
bool IsBelowThis(pid_t pid) {
  for (int depth = 0; depth < 4096 && pid > 1; ++depth) {
    const std::optional<pid_t> parent = ParentOf(pid);
    if (!parent) {
      return false;
    }
    if (*parent == getpid()) {
      return true;
    }
    pid = *parent;
  }
  return false;
}

// A pidfd for pid while it is below this process: the chain is read after
// the pidfd is open, so both name one process. -1 when it is not below, or
// has ended.
int HoldBelow(pid_t pid) {
  const int handle = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (handle >= 0 && !IsBelowThis(pid)) {
    close(handle);
    return -1;
  }
  return handle;
}

// A signal to pid through a pidfd, only while it is below this process: a
// number reused by a process elsewhere is never hit.
void SignalBelow(pid_t pid, int signal) {
  const int handle = HoldBelow(pid);
  if (handle >= 0) {
    static_cast<void>(syscall(SYS_pidfd_send_signal, handle, signal, nullptr, 0));
    close(handle);
  }
}

// Every process below this one but the children spared and what is below
// them.
std::vector<pid_t> Below(const Spared_f& spared) {
  std::vector<pid_t> found;
  for (pid_t child : ChildrenOf(getpid())) {
    if (spared && spared(child)) {
      continue;
    }
    found.push_back(child);
    for (pid_t below : Descendants(child)) {
      found.push_back(below);
    }
  }
  return found;
}

// "1234 (sleep), 1240 (sh)".
std::string Named(const std::vector<pid_t>& pids) {
  std::string text;
  for (pid_t pid : pids) {
    std::string name = ProcFile("/proc/" + std::to_string(pid) + "/comm");
    if (!name.empty() && name.back() == '\n') {
      name.pop_back();
    }
    text += (text.empty() ? "" : ", ") + std::to_string(pid) + " (" + name + ")";
  }
  return text;
}

} // namespace

void ExecCommand(const std::vector<std::string>& command, int failed) {
  std::vector<char*> argv;
  for (const std::string& word : command) {
    argv.push_back(const_cast<char*>(word.c_str()));
  }
  argv.push_back(nullptr);
  execvp(argv[0], argv.data());
  const int error = errno;
  if (failed >= 0) {
    static_cast<void>(write(failed, &error, sizeof error) < 0);
  }
  const std::string line =
      "ravelhost: cannot run " + command[0] + ": " + std::strerror(error) + "\n";
  static_cast<void>(write(STDERR_FILENO, line.data(), line.size()) < 0);
  _exit(127);
}

int RunProgram(const std::vector<std::string>& command, std::string* output) {
  int pipeFds[2] = {-1, -1};
  if (output != nullptr && pipe2(pipeFds, O_CLOEXEC) != 0) {
    return 127;
  }
  const pid_t child = fork();
  if (child == 0) {
    if (output != nullptr) {
      const int quiet = open("/dev/null", O_WRONLY);
      if (dup2(pipeFds[1], STDOUT_FILENO) < 0 || quiet < 0 || dup2(quiet, STDERR_FILENO) < 0) {
        _exit(127);
      }
    }
    ExecCommand(command);
  }
  if (output != nullptr) {
    close(pipeFds[1]);
    char piece[4096];
    for (ssize_t n; (n = read(pipeFds[0], piece, sizeof piece)) != 0;) {
      if (n > 0) {
        output->append(piece, static_cast<std::size_t>(n));
      } else if (errno != EINTR) {
        break;
      }
    }
    close(pipeFds[0]);
  }
  if (child < 0) {
    return 127;
  }
  const int status = WaitFor(child);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::vector<pid_t> Descendants(pid_t pid) {
  std::vector<pid_t> found;
  std::vector<pid_t> queue{pid};
  while (!queue.empty()) {
    const pid_t next = queue.back();
    queue.pop_back();
    for (pid_t child : ChildrenOf(next)) {
      found.push_back(child);
      queue.push_back(child);
    }
  }
  return found;
}

void ReapEnded(const Reaped_f& reaped) {
  int status = 0;
  for (pid_t ended; (ended = waitpid(-1, &status, WNOHANG)) > 0;) {
    reaped(ended, status);
  }
}

std::string EndDescendants(const Reaped_f& reaped, const Spared_f& spared) {
  const Clock::time_point start = Clock::now();
  for (pid_t pid : Below(spared)) {
    for (int signal : {SIGHUP, SIGTERM, SIGCONT}) {
      SignalBelow(pid, signal);
    }
  }
  // A process that ignores the signals may go on starting others, and one
  // started after a listing is not in it: each round lists afresh, and after
  // kKillAfter kills all it lists. One that cannot be signalled, or that
  // sleeps where even a kill waits, is given up after kGiveUpAfter.
  for (;;) {
    ReapEnded(reaped);
    const std::vector<pid_t> left = Below(spared);
    if (left.empty()) {
      return "";
    }
    const Clock::duration gone = Clock::now() - start;
    if (gone >= kGiveUpAfter) {
      return Named(left);
    }
    if (gone >= kKillAfter) {
      for (pid_t pid : left) {
        SignalBelow(pid, SIGKILL);
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::string HowItEnded(int status) {
  if (WIFEXITED(status)) {
    return "ended with status " + std::to_string(WEXITSTATUS(status));
  }
  if (WIFSIGNALED(status)) {
    const char* name = sigabbrev_np(WTERMSIG(status));
    return "ended by signal " +
           (name != nullptr ? std::string(name) : std::to_string(WTERMSIG(status)));
  }
  return "ended";
}
