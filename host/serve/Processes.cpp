#include "host/serve/Processes.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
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

} // namespace

void ExecCommand(const std::vector<std::string>& command) {
  std::vector<char*> argv;
  for (const std::string& word : command) {
    argv.push_back(const_cast<char*>(word.c_str()));
  }
  argv.push_back(nullptr);
  execvp(argv[0], argv.data());
  const std::string line =
      "ravelhost: cannot run " + command[0] + ": " + std::strerror(errno) + "\n";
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

void EndDescendants(const Reaped_f& reaped) {
  for (pid_t pid : Descendants(getpid())) {
    kill(pid, SIGHUP);
    kill(pid, SIGTERM);
    kill(pid, SIGCONT);
  }
  // A process that ignores the signals may go on starting others, and one
  // started after a listing is not in it: each round lists afresh, after
  // half a second kills all it lists, and ends only when none is left.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  for (;;) {
    ReapEnded(reaped);
    const std::vector<pid_t> left = Descendants(getpid());
    if (left.empty()) {
      return;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      for (pid_t pid : left) {
        kill(pid, SIGKILL);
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
