#include "host/serve/Keeper.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <system_error>

#include "host/serve/Deadline.h"
#include "host/serve/Processes.h"
#include "support/SignalPipe.h"

namespace {

using Clock = std::chrono::steady_clock;

// What each direction holds at most: a client that does not read stops the
// program's output there (its terminal fills and its writes wait), and a
// program that does not read stops the client's input.
constexpr std::size_t kBuffer = 64 * 1024;
// How long a program may go on after its client has closed its side before
// it is hung up: time for the last input to be acted on and answered.
constexpr std::chrono::milliseconds kGrace(1000);
// How long the program's last words may take to reach the client.
constexpr std::chrono::milliseconds kDrain(2000);

// What the program must not inherit from the terminal serve runs in: tmux on
// the host would believe it is nested, and programs would take the size or
// the colours of another terminal.
const char* const kForeignVariables[] = {
    "TMUX",        "TMUX_PANE", "TERM_PROGRAM", "TERM_PROGRAM_VERSION",
    "COLORTERM",   "STY",       "WINDOW",       "WINDOWID",
    "VTE_VERSION", "COLUMNS",   "LINES",
};

// The modes of stty sane, in which a program on the terminal starts.
termios SaneModes() {
  termios modes{};
  modes.c_iflag = BRKINT | ICRNL | IMAXBEL | IXON;
  modes.c_oflag = OPOST | ONLCR;
  modes.c_cflag = CS8 | CREAD | HUPCL;
  modes.c_lflag = ISIG | ICANON | IEXTEN | ECHO | ECHOE | ECHOK | ECHOCTL | ECHOKE;
  const struct {
    int mIndex;
    cc_t mValue;
  } keys[] = {{VINTR, 003},  {VQUIT, 034},    {VERASE, 0177}, {VKILL, 025},    {VEOF, 004},
              {VSTART, 021}, {VSTOP, 023},    {VSUSP, 032},   {VREPRINT, 022}, {VWERASE, 027},
              {VLNEXT, 026}, {VDISCARD, 017}, {VMIN, 1},      {VTIME, 0}};
  for (const auto& key : keys) {
    modes.c_cc[key.mIndex] = key.mValue;
  }
  cfsetispeed(&modes, B38400);
  cfsetospeed(&modes, B38400);
  return modes;
}

// Every disposition back to the default and nothing blocked. The C library
// keeps two real-time signals for itself and refuses to change them, yet an
// ignored one is inherited all the same: the kernel is asked directly, with
// the default action (all zero).
void DefaultSignals() {
  struct {
    unsigned long mHandler = 0;
    unsigned long mFlags = 0;
    unsigned long mRestorer = 0;
    unsigned long mMask = 0;
  } byDefault;
  for (int signal = 1; signal < NSIG; ++signal) {
    if (signal != SIGKILL && signal != SIGSTOP && std::signal(signal, SIG_DFL) == SIG_ERR) {
      static_cast<void>(
          syscall(SYS_rt_sigaction, signal, &byDefault, nullptr, sizeof byDefault.mMask));
    }
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

// The program, in the child forkpty made: its terminal is already its
// standard input, output and error and its controlling terminal.
// failed (closed on exec) is where the error number goes when it cannot be
// run.
[[noreturn]] void ExecProgram(const ProgramSetup_c& setup, int failed) {
  DefaultSignals();
  // The one descriptor beyond the terminal it keeps until the exec.
  if (failed != 3 && dup3(failed, 3, O_CLOEXEC) < 0) {
    _exit(127);
  }
  close_range(4, ~0U, 0);
  for (const char* name : kForeignVariables) {
    unsetenv(name);
  }
  for (const auto& [name, value] : setup.mVariables) {
    setenv(name.c_str(), value.c_str(), 1);
  }
  ExecCommand(setup.mProgram, 3);
}

bool SetNonBlocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0 &&
         fcntl(fd, F_SETFD, FD_CLOEXEC) == 0;
}

// The relay between the client's socket and the program's terminal, with a
// bounded buffer each way.
class Relay_c {
public:
  Relay_c(int socket, int master) : mSocket(socket), mMaster(master) {}

  // One wait (at most timeout, -1 for none) on the two ends and wake, then
  // every read and write that the buffers allow, none of them blocking.
  void Step(int wake, int timeout, bool readClient);

  bool ClientClosed() const { return mClientClosed; }
  bool ClientGone() const { return mClientGone; }
  bool TerminalClosed() const { return mTerminalClosed; }
  bool Delivered() const { return mToClient.empty() || mClientGone; }

private:
  void ReadClient();
  void WriteClient();
  void ReadTerminal();
  void WriteTerminal();

  int mSocket;
  int mMaster;
  std::string mToProgram;
  std::string mToClient;
  bool mClientClosed = false;   // the client has closed its side
  bool mClientGone = false;     // the client takes nothing more
  bool mTerminalClosed = false; // the terminal's last writer has closed it
};

void Relay_c::Step(int wake, int timeout, bool readClient) {
  const bool takeClient = readClient && !mClientClosed && !mClientGone && !mTerminalClosed &&
                          mToProgram.size() < kBuffer;
  const bool giveClient = !mToClient.empty() && !mClientGone;
  const bool takeTerminal = !mTerminalClosed && mToClient.size() < kBuffer;
  const bool giveTerminal = !mToProgram.empty() && !mTerminalClosed;
  pollfd fds[3] = {{wake, POLLIN, 0}, {mSocket, 0, 0}, {mMaster, 0, 0}};
  fds[1].events = static_cast<short>((takeClient ? POLLIN : 0) | (giveClient ? POLLOUT : 0));
  fds[2].events = static_cast<short>((takeTerminal ? POLLIN : 0) | (giveTerminal ? POLLOUT : 0));
  for (pollfd& fd : fds) {
    fd.fd = fd.events != 0 ? fd.fd : -1;
  }
  if (poll(fds, 3, timeout) <= 0) {
    return;
  }
  // A hang-up or an error shows in the read or write it wakes.
  const short ready = POLLIN | POLLOUT | POLLHUP | POLLERR;
  if ((fds[1].revents & ready) != 0) {
    if (takeClient) {
      ReadClient();
    }
    if (giveClient) {
      WriteClient();
    }
  }
  if ((fds[2].revents & ready) != 0) {
    if (takeTerminal) {
      ReadTerminal();
      // What was read goes on at once; a full socket waits for the next poll.
      if (!mToClient.empty() && !mClientGone) {
        WriteClient();
      }
    }
    if (giveTerminal) {
      WriteTerminal();
    }
  }
}

void Relay_c::ReadClient() {
  char piece[16384];
  const ssize_t n = recv(mSocket, piece, std::min(sizeof piece, kBuffer - mToProgram.size()), 0);
  if (n > 0) {
    mToProgram.append(piece, static_cast<std::size_t>(n));
  } else if (n == 0) {
    mClientClosed = true;
  } else if (errno != EAGAIN && errno != EINTR) {
    mClientGone = true;
  }
}

void Relay_c::WriteClient() {
  const ssize_t n = send(mSocket, mToClient.data(), mToClient.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  if (n > 0) {
    mToClient.erase(0, static_cast<std::size_t>(n));
  } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
    mClientGone = true;
    mToClient.clear();
  }
}

void Relay_c::ReadTerminal() {
  // Everything the terminal holds now, a piece at a time, so that it goes
  // to the client in as few sends as it can.
  char piece[16384];
  while (mToClient.size() < kBuffer) {
    const ssize_t n = read(mMaster, piece, std::min(sizeof piece, kBuffer - mToClient.size()));
    if (n > 0) {
      mToClient.append(piece, static_cast<std::size_t>(n));
      continue;
    }
    if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
      // EIO: every writer has closed the terminal, and all it held has been
      // read.
      mTerminalClosed = true;
    }
    return;
  }
}

void Relay_c::WriteTerminal() {
  const ssize_t n = write(mMaster, mToProgram.data(), mToProgram.size());
  if (n > 0) {
    mToProgram.erase(0, static_cast<std::size_t>(n));
  } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
    mToProgram.clear();
  }
}

// One connection once its program runs: the relay, the program's status
// (taken by whichever reaping sees it end) and the signals.
class Connection_c {
public:
  Connection_c(int socket, int master, pid_t program, SignalPipe_c& signals)
      : mRelay(socket, master), mProgram(program), mSignals(signals) {}

  // Relays until the program ends, its terminal closes, the client goes (or
  // closes its side and the program does not end within kGrace), or serve
  // ends it.
  void RelayUntilEnd();
  // Hangs up the program, if it still runs, and ends what it left; the
  // processes it could not end, named, or empty.
  std::string EndPrograms() {
    return EndDescendants([this](pid_t pid, int ended) { Reaped(pid, ended); });
  }
  // The program's last words: what its terminal still holds, up to the
  // close of its last writer, and all of it sent, for at most kDrain.
  void Drain();
  void Reap() {
    ReapEnded([this](pid_t pid, int ended) { Reaped(pid, ended); });
  }
  const std::optional<int>& Status() const { return mStatus; }

private:
  void Reaped(pid_t pid, int ended) {
    if (pid == mProgram) {
      mStatus = ended;
    }
  }

  Relay_c mRelay;
  pid_t mProgram;
  SignalPipe_c& mSignals;
  std::optional<int> mStatus;
};

void Connection_c::RelayUntilEnd() {
  std::optional<Clock::time_point> hangUp;
  while (!mStatus && !mRelay.TerminalClosed() && !mRelay.ClientGone()) {
    if (mRelay.ClientClosed() && !hangUp) {
      hangUp = Clock::now() + kGrace;
    }
    if (hangUp && Clock::now() >= *hangUp) {
      return;
    }
    mRelay.Step(mSignals.Fd(), hangUp ? MillisecondsUntil(*hangUp) : -1, true);
    for (int signal : mSignals.Take()) {
      if (signal != SIGCHLD) {
        return;
      }
      Reap();
    }
  }
}

void Connection_c::Drain() {
  const Clock::time_point deadline = Clock::now() + kDrain;
  while ((!mRelay.TerminalClosed() || !mRelay.Delivered()) && Clock::now() < deadline) {
    mRelay.Step(mSignals.Fd(), MillisecondsUntil(deadline), false);
    if (!mSignals.Take().empty()) {
      Reap();
    }
  }
}

// Why the program could not be run, from its exec's report (closed unread
// when the exec succeeds); empty when it runs.
std::string ExecFailure(int report, const std::string& program) {
  int error = 0;
  ssize_t n = -1;
  do {
    n = read(report, &error, sizeof error);
  } while (n < 0 && errno == EINTR);
  close(report);
  return n == static_cast<ssize_t>(sizeof error)
             ? "cannot run " + program + ": " + std::strerror(error)
             : "";
}

// The client's unread input is taken first: a close with input unread
// would reset the connection, and the client could lose the last words.
void CloseClient(int socket) {
  shutdown(socket, SHUT_WR);
  char unread[4096];
  while (recv(socket, unread, sizeof unread, MSG_DONTWAIT) > 0) {
  }
  close(socket);
}

} // namespace

std::string KeepConnection(int socket, const ProgramSetup_c& setup) {
  const std::string name = setup.mProgram[0];
  SignalPipe_c signals({SIGTERM, SIGINT, SIGHUP, SIGCHLD});
  // Whatever the program starts, however it detaches (nohup, setsid, a
  // double fork), stays below this process, which ends it all with the
  // connection.
  if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
    return "not started: cannot keep what " + name + " starts (" + std::strerror(errno) + ")";
  }
  int execReport[2];
  if (pipe2(execReport, O_CLOEXEC) != 0) {
    return "not started: " + std::string(std::strerror(errno));
  }
  termios modes = SaneModes();
  winsize size{setup.mRows, setup.mColumns, 0, 0};
  int master = -1;
  const pid_t program = forkpty(&master, nullptr, &modes, &size);
  if (program == 0) {
    ExecProgram(setup, execReport[1]);
  }
  close(execReport[1]);
  if (program < 0 || !SetNonBlocking(master) || !SetNonBlocking(socket)) {
    close(execReport[0]);
    return "not started: cannot make its terminal (" + std::string(std::strerror(errno)) + ")";
  }
  const std::string cannotRun = ExecFailure(execReport[0], name);
  const int on = 1;
  static_cast<void>(setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on));
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);

  Connection_c connection(socket, master, program, signals);
  connection.RelayUntilEnd();
  const std::string left = connection.EndPrograms();
  connection.Drain();
  CloseClient(socket);
  close(master);
  connection.Reap();
  const std::optional<int>& status = connection.Status();
  const std::string ended =
      !cannotRun.empty() ? cannotRun
                         : name + " " + (status ? HowItEnded(*status) : "ended, how is not known");
  return ended + (left.empty() ? "" : "; still running, beyond its keeper's reach: " + left);
}
