#include "host/Serve.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <map>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "host/TerminalKeys.h"
#include "host/Terminfo.h"
#include "support/CommandLine.h"

namespace {

// Raised by SIGINT, SIGTERM or SIGHUP: serve's own end, or in serve-run the
// end of its connection (the terminal's hang-up) or of serve.
volatile std::sig_atomic_t gServeStop = 0;

void OnStop(int) {
  gServeStop = 1;
}

void CatchStops() {
  struct sigaction action {};
  action.sa_handler = OnStop;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    if (sigaction(signal, &action, nullptr) != 0) {
      throw std::system_error(errno, std::generic_category(), "cannot catch the stop signals");
    }
  }
}

// Runs command in place of this process (a child just forked); never returns.
[[noreturn]] void ExecCommand(const std::vector<std::string>& command) {
  std::vector<char*> argv;
  for (const std::string& word : command) {
    argv.push_back(const_cast<char*>(word.c_str()));
  }
  argv.push_back(nullptr);
  execvp(argv[0], argv.data());
  _exit(127);
}

// A file of /proc, read with plain reads: a stream whose read fails throws,
// as a read of a process's file does (ESRCH) when the process ends meanwhile,
// and serve's end must not. Empty when it cannot be read.
std::string ProcFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  std::string text;
  if (fd < 0) {
    return text;
  }
  char piece[4096];
  ssize_t n = 0;
  while ((n = read(fd, piece, sizeof piece)) > 0) {
    text.append(piece, static_cast<std::size_t>(n));
  }
  close(fd);
  return text;
}

// A word for sh, quoted so that nothing in it is special.
std::string ShellQuoted(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) {
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  }
  return quoted + "'";
}

// Digits alone, of a number no larger than largest: the conversion would also
// take a sign, blanks, hexadecimal and octal, and wrap what is too large.
bool IsDecimal(const std::string& text, std::uint32_t largest) {
  const std::size_t first = text.find_first_not_of('0');
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos &&
         (first == std::string::npos ||
          (text.size() - first <= 10 && std::stoull(text.substr(first)) <= largest));
}

int ReadSize(const std::string& text, std::size_t from, std::size_t to) {
  const std::string digits = text.substr(from, to - from);
  const std::uint32_t value = IsDecimal(digits, kLargestSide)
                                  ? static_cast<std::uint32_t>(std::stoull(digits, nullptr, 10))
                                  : 0;
  if (value < 2 || value > static_cast<std::uint32_t>(kLargestSide)) {
    throw std::runtime_error(
        "--size wants COLSxROWS, each from 2 to " + std::to_string(kLargestSide) +
        " (a cursor address reaches row and column " + std::to_string(kLargestSide - 1) + ")");
  }
  return static_cast<int>(value);
}

// A free port for --port 0, held for socat: socat would not say which port it
// took, so serve picks one. The socket that picked it stays bound (not
// listening, so it takes no connection) with SO_REUSEADDR, which socat's
// reuseaddr bind shares; no other bind, and no port the kernel hands out,
// can take the port meanwhile. Returns the socket, which serve keeps open,
// and sets port.
int HoldFreePort(const std::string& bind, unsigned short& port) {
  const int held = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = 0;
  if (inet_pton(AF_INET, bind.c_str(), &address.sin_addr) != 1) {
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK); // localhost
  }
  socklen_t length = sizeof address;
  if (held < 0 || setsockopt(held, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
      ::bind(held, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(held, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (held >= 0) {
      close(held);
    }
    throw std::runtime_error("no free port on " + bind);
  }
  port = ntohs(address.sin_port);
  return held;
}

// A process number in decimal at text: with end, it may be followed by more,
// and end is set past it; without, it must be the whole text. -1 where there
// is none (0 is the parent of the first processes).
pid_t PidOf(const char* text, const char** end) {
  char* after = nullptr;
  errno = 0;
  const long value =
      std::isdigit(static_cast<unsigned char>(*text)) ? std::strtol(text, &after, 10) : -1;
  if (value < 0 || errno != 0 || value > std::numeric_limits<pid_t>::max() ||
      (end == nullptr && *after != '\0')) {
    return -1;
  }
  if (end != nullptr) {
    *end = after;
  }
  return static_cast<pid_t>(value);
}

// Every living process below pid, deepest last: the connection handlers socat
// forks and the programs they run, each in its own session.
std::vector<pid_t> Descendants(pid_t pid) {
  std::map<pid_t, std::vector<pid_t>> children;
  if (DIR* proc = opendir("/proc")) {
    while (const dirent* entry = readdir(proc)) {
      const pid_t child = PidOf(entry->d_name, nullptr);
      if (child <= 0) {
        continue;
      }
      // After the name in parentheses: the state, then the parent's number.
      const std::string text = ProcFile(std::string("/proc/") + entry->d_name + "/stat");
      const std::size_t close = text.rfind(')');
      if (close == std::string::npos || close + 4 > text.size() || text[close + 3] != ' ') {
        continue;
      }
      const char* parentEnd = nullptr;
      const pid_t parent = PidOf(text.c_str() + close + 4, &parentEnd);
      if (parent >= 0 && parentEnd != nullptr && *parentEnd == ' ') {
        children[parent].push_back(child);
      }
    }
    closedir(proc);
  }
  std::vector<pid_t> found;
  std::vector<pid_t> queue{pid};
  while (!queue.empty()) {
    const pid_t next = queue.back();
    queue.pop_back();
    for (pid_t child : children[next]) {
      found.push_back(child);
      queue.push_back(child);
    }
  }
  return found;
}

void WriteFile(const std::string& path, const std::string& text, mode_t mode) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out || chmod(path.c_str(), mode) != 0) {
    throw std::runtime_error("cannot write " + path);
  }
}

int RunAndWait(const std::vector<std::string>& command) {
  const pid_t child = fork();
  if (child == 0) {
    ExecCommand(command);
  }
  int status = 0;
  while (child > 0 && waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return child > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

// A program that asks who connects before it gives them anything.
bool IsLoginProgram(const std::string& program) {
  const std::string name = std::filesystem::path(program).filename().string();
  return name == "login" || name == "telnet" || name == "ssh";
}

std::string UserName(uid_t uid) {
  const passwd* entry = getpwuid(uid);
  return entry != nullptr ? entry->pw_name : "uid " + std::to_string(uid);
}

// This program's own path, for the start script to run its check.
std::string OwnPath() {
  std::error_code error;
  const std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) {
    throw std::runtime_error("cannot find its own program (/proc/self/exe)");
  }
  return path.string();
}

// Copies what the connections' checks reported to serve's own output.
void PrintReports(int reports) {
  char text[512];
  ssize_t n = 0;
  while ((n = read(reports, text, sizeof text)) > 0) {
    std::cout.write(text, n);
  }
  std::cout.flush();
}

// The program's start: who connected is checked first, then the
// pseudo-terminal's size (socat leaves it 0x0, and
// programs that trust it would assume 24 rows), and an environment in which
// programs draw only what the terminal description allows.
std::string StartScript(const ServeOptions_c& options, const std::string& folder) {
  std::string program;
  for (const std::string& word : options.mProgram) {
    program += " " + ShellQuoted(word);
  }
  // socat runs this script; its first pass hands it to serve-run, which
  // checks who connected and runs the script's second pass as its child.
  std::string run = ShellQuoted(OwnPath()) + " serve-run --uid " + std::to_string(geteuid()) +
                    " --report " + ShellQuoted(folder + "/reports") + " --name " +
                    ShellQuoted(options.mProgram[0]);
  if (!options.mAllowedText.empty()) {
    run += " --allow " + ShellQuoted(options.mAllowedText);
  }
  return "#!/bin/sh\n"
         "[ \"$1\" = run ] || exec " +
         run + " -- /bin/sh \"$0\" run\n" + "stty rows " + std::to_string(options.mRows) +
         " cols " + std::to_string(options.mColumns) +
         " 2>/dev/null\n"
         // The private description, found before the system's.
         "TERMINFO=" +
         ShellQuoted(folder + "/terminfo") + "; export TERMINFO\n" +
         "TERM=" + ShellQuoted(options.mTerm) +
         "; export TERM\n"
         // A Latin-1 cell terminal: UTF-8 box characters would take several
         // cells each.
         "LANG=C; LC_ALL=C; export LANG LC_ALL\n"
         // readline's bracketed paste would send ESC [ ? 2004 h at every prompt.
         "INPUTRC=" +
         ShellQuoted(folder + "/inputrc") +
         "; export INPUTRC\n"
         // less would call the terminal dumb and wait; man's less -R adds
         // ESC [ m to lines; git's colours would show as text.
         "LESS=-d; MANPAGER='less -+R'; export LESS MANPAGER\n"
         "GIT_CONFIG_COUNT=1; GIT_CONFIG_KEY_0=color.ui; GIT_CONFIG_VALUE_0=never\n"
         "export GIT_CONFIG_COUNT GIT_CONFIG_KEY_0 GIT_CONFIG_VALUE_0\n"
         "exec" +
         program + "\n";
}

} // namespace

std::uint32_t ReadDecimal(const std::string& option, const std::string& text,
                          std::uint32_t largest) {
  if (!IsDecimal(text, largest)) {
    throw std::runtime_error(option + " wants a number from 0 to " + std::to_string(largest) +
                             ", not " + text);
  }
  return static_cast<std::uint32_t>(std::stoull(text, nullptr, 10));
}

void ReadSizeOption(const std::string& text, int& columns, int& rows) {
  const std::size_t x = text.find('x');
  if (x == std::string::npos) {
    throw std::runtime_error("--size wants COLSxROWS, for example 80x25");
  }
  columns = ReadSize(text, 0, x);
  rows = ReadSize(text, x + 1, text.size());
}

ServeOptions_c ReadServeOptions(const std::vector<std::string>& words) {
  ServeOptions_c options;
  std::size_t i = 0;
  for (; i < words.size() && words[i] != "--"; ++i) {
    const std::string& word = words[i];
    if (i + 1 >= words.size()) {
      throw std::runtime_error(word + " wants a value, and the program follows --");
    }
    const std::string& value = words[++i];
    if (word == "--port") {
      options.mPort = static_cast<unsigned short>(ReadDecimal("--port", value, 65535));
    } else if (word == "--bind") {
      options.mBind = value;
    } else if (word == "--allow") {
      options.mAllowed = ReadNetworks(value);
      options.mAllowedText = value;
    } else if (word == "--term") {
      options.mTerm = value;
    } else if (word == "--keys-of") {
      options.mKeysOf = value;
    } else if (word == "--size") {
      ReadSizeOption(value, options.mColumns, options.mRows);
    } else {
      throw std::runtime_error("serve does not take " + word);
    }
  }
  if (i >= words.size() || i + 1 >= words.size()) {
    throw std::runtime_error("the program to serve follows --");
  }
  options.mProgram.assign(words.begin() + static_cast<std::ptrdiff_t>(i) + 1, words.end());
  for (const std::string& text : {options.mBind, options.mTerm}) {
    // These go into socat's address and a shell script; keep them plain.
    if (text.empty() || text.find_first_of(",:!'\"\\ \t\n$`;&|<>()") != std::string::npos) {
      throw std::runtime_error("not a plain name: " + text);
    }
  }
  if (options.mColumns == 0) {
    // The window serve is started from is the one ravelterm will run in, and
    // a host larger than that window loses the connection at its first move
    // below it.
    winsize size{};
    bool found = false;
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
      if (!found && ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col >= 2 && size.ws_row >= 2) {
        found = true;
      }
    }
    options.mColumns = found ? std::min<int>(size.ws_col, kLargestSide) : 80;
    options.mRows = found ? std::min<int>(size.ws_row, kLargestSide) : 24;
  }
  if (!IsLoopback(options.mBind) && options.mAllowed.empty()) {
    throw std::runtime_error("--bind " + options.mBind +
                             " serves beyond this machine, without a password: name who may "
                             "connect with --allow NET[,NET...] (for example 192.168.1.0/24)");
  }
  return options;
}

namespace {

// One line on serve's own output, through the FIFO serve reads.
void Report(const std::string& fifo, const std::string& text) {
  const std::string line = "ravelhost: " + text + "\n";
  const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) {
    static_cast<void>(write(fd, line.data(), line.size()) < 0);
    close(fd);
  }
}

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

unsigned Number(const char* name) {
  try {
    return ConvertToUint32(Variable(name));
  } catch (const std::exception&) {
    return 0;
  }
}

// What the program must not inherit from the terminal serve runs in, or
// from socat: tmux on the host would believe it is nested, and programs would
// take the size or the colours of another terminal.
const char* const kForeignVariables[] = {
    "TMUX",        "TMUX_PANE", "TERM_PROGRAM", "TERM_PROGRAM_VERSION",
    "COLORTERM",   "STY",       "WINDOW",       "WINDOWID",
    "VTE_VERSION", "COLUMNS",   "LINES",
};

void CleanEnvironment() {
  for (const char* name : kForeignVariables) {
    unsetenv(name);
  }
  std::vector<std::string> socat;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    if (text.rfind("SOCAT_", 0) == 0) {
      socat.push_back(text.substr(0, text.find('=')));
    }
  }
  for (const std::string& name : socat) {
    unsetenv(name.c_str());
  }
}

// Every disposition back to the default and nothing blocked: socat ignores
// SIGPIPE, and a program that inherits that prints "write error" where a
// pipe's reader has gone (seq | head).
void DefaultSignals() {
  // The C library keeps two real-time signals for itself and refuses to
  // change them, yet an ignored one is inherited all the same: the kernel is
  // asked directly, with the default action (all zero).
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

// Ends every process below this one, however it detached (this process is
// their subreaper): a hang-up and a terminate first, a kill for what is left
// after a grace period. Each round lists the processes anew and reaps what
// ended, so no signal goes to a number that was freed meanwhile.
void EndDescendants() {
  for (pid_t pid : Descendants(getpid())) {
    kill(pid, SIGHUP);
    kill(pid, SIGTERM);
    kill(pid, SIGCONT);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  for (;;) {
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    const std::vector<pid_t> left = Descendants(getpid());
    if (left.empty()) {
      return;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      for (pid_t pid : left) {
        kill(pid, SIGKILL);
      }
      while (waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {
      }
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::string HowItEnded(int status) {
  if (WIFEXITED(status)) {
    return "ended with status " + std::to_string(WEXITSTATUS(status));
  }
  if (WIFSIGNALED(status)) {
    return "ended by signal " + std::to_string(WTERMSIG(status));
  }
  return "ended";
}

} // namespace

int RunConnection(const std::vector<std::string>& words) {
  uid_t servingUid = 0;
  std::string report;
  std::string name = "the program";
  std::vector<Network_c> allowed;
  std::size_t i = 0;
  for (; i + 1 < words.size() && words[i] != "--"; i += 2) {
    if (words[i] == "--uid") {
      servingUid = static_cast<uid_t>(ConvertToUint32(words[i + 1]));
    } else if (words[i] == "--report") {
      report = words[i + 1];
    } else if (words[i] == "--allow") {
      allowed = ReadNetworks(words[i + 1]);
    } else if (words[i] == "--name") {
      name = words[i + 1];
    }
  }
  if (i >= words.size() || i + 1 >= words.size()) {
    throw std::runtime_error("serve-run: the program follows --");
  }
  const std::vector<std::string> command(words.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                                         words.end());

  const std::string table = ProcFile("/proc/net/tcp");
  const std::string peer = Variable("SOCAT_PEERADDR");
  std::string refusal = RefusalOf(table, peer, Number("SOCAT_PEERPORT"), Variable("SOCAT_SOCKADDR"),
                                  Number("SOCAT_SOCKPORT"), servingUid, allowed);
  if (peer.empty()) {
    refusal = "refused a connection: socat did not say who connected";
  }
  if (!refusal.empty()) {
    Report(report, refusal);
    return 1;
  }
  const std::string from = "connection from " + peer + ":" + Variable("SOCAT_PEERPORT");

  DefaultSignals();
  CleanEnvironment();
  // Whatever the program starts, however it detaches (nohup, setsid, a
  // double fork), stays below this process, which ends it all with the
  // connection.
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  // The end of the connection (its hang-up) or of serve is held until the
  // handlers are in place, and the program starts with nothing blocked.
  sigset_t ends;
  sigemptyset(&ends);
  for (int signal : {SIGHUP, SIGTERM, SIGINT}) {
    sigaddset(&ends, signal);
  }
  sigprocmask(SIG_BLOCK, &ends, nullptr);
  const pid_t program = fork();
  if (program == 0) {
    sigprocmask(SIG_UNBLOCK, &ends, nullptr);
    ExecCommand(command);
  }
  if (program < 0) {
    Report(report, from + ": cannot start " + name);
    return 1;
  }
  CatchStops();
  sigprocmask(SIG_UNBLOCK, &ends, nullptr);
  int status = 0;
  while (waitpid(program, &status, 0) < 0) {
    if (errno != EINTR) {
      break;
    }
    if (gServeStop) {
      // The terminal went away, or serve ends: the program is ended with
      // everything it started, and reaped above.
      EndDescendants();
    }
  }
  EndDescendants();
  Report(report, from + ": " + name + " " + HowItEnded(status));
  return 0;
}

int Serve(const ServeOptions_c& options) {
  // The handlers come before the folder, so a stop at any moment still
  // removes it; and serve is the subreaper of everything socat starts, so
  // its end finds every process, whatever became of socat.
  CatchStops();
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  const char* tmp = std::getenv("TMPDIR");
  std::string folderTemplate =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/ravelhost-serve-XXXXXX";
  if (mkdtemp(folderTemplate.data()) == nullptr) {
    std::cout << "ravelhost: cannot make a temporary folder in " << folderTemplate << std::endl;
    return 1;
  }
  const std::string folder = folderTemplate;
  int status = 0;
  pid_t socat = -1;
  int reports = -1;
  int reportsHeld = -1;
  int portHeld = -1;
  try {
    // The keys are those of the terminal ravelterm will run in: by default
    // the one serve was started from.
    const char* here = std::getenv("TERM");
    const std::string keysOf =
        !options.mKeysOf.empty() ? options.mKeysOf : (here != nullptr ? here : "");
    WriteFile(
        folder + "/ravelterm.terminfo",
        EntryWithSize(EntryWithKeysOf(TerminfoSource(), keysOf), options.mColumns, options.mRows),
        0600);
    if (RunAndWait({"tic", "-x", "-o", folder + "/terminfo", folder + "/ravelterm.terminfo"}) !=
        0) {
      throw std::runtime_error("tic could not compile the terminal description");
    }
    WriteFile(folder + "/inputrc", "$include /etc/inputrc\nset enable-bracketed-paste off\n", 0600);
    WriteFile(folder + "/start", StartScript(options, folder), 0700);
    // Refused connections are reported here, and serve prints them. serve
    // holds a writer itself, so the pipe never reads as ended.
    const std::string reportPath = folder + "/reports";
    if (mkfifo(reportPath.c_str(), 0600) != 0 ||
        (reports = open(reportPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) < 0 ||
        (reportsHeld = open(reportPath.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0) {
      throw std::runtime_error("cannot make " + reportPath);
    }

    unsigned short port = options.mPort;
    if (port == 0) {
      portHeld = HoldFreePort(options.mBind, port);
    }
    socat = gServeStop ? -1 : fork();
    if (socat == 0) {
      for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        std::signal(signal, SIG_DFL);
      }
      const std::string listen =
          "TCP-LISTEN:" + std::to_string(port) + ",bind=" + options.mBind + ",reuseaddr,fork";
      const std::string program = "EXEC:" + folder + "/start,pty,setsid,ctty,stderr,sane";
      execlp("socat", "socat", listen.c_str(), program.c_str(), static_cast<char*>(nullptr));
      std::cout << "ravelhost: cannot run socat (install Debian's socat)" << std::endl;
      _exit(127);
    }
    if (socat < 0 && !gServeStop) {
      throw std::runtime_error(std::string("cannot start socat: ") + std::strerror(errno));
    }
    std::cout << "ravelhost: serving " << options.mProgram[0] << " on " << options.mBind << " port "
              << port << " (" << options.mColumns << "x" << options.mRows
              << ", TERM=" << options.mTerm << "); Ctrl-C ends it" << std::endl;
    const std::string user = UserName(geteuid());
    if (!options.mAllowed.empty()) {
      std::cout << "ravelhost: anyone from " << options.mAllowedText << " gets "
                << options.mProgram[0] << " as " << user << ", without a password" << std::endl;
    } else if (geteuid() == 0 && !IsLoginProgram(options.mProgram[0])) {
      std::cout << "ravelhost: anyone who is root on this machine gets " << options.mProgram[0]
                << " as root, without a password" << std::endl;
    }
    while (!gServeStop) {
      PrintReports(reports);
      // Processes left to serve (it is their subreaper) are reaped as they
      // end, so none stays a zombie until serve ends.
      bool socatEnded = false;
      int socatStatus = 0;
      int endedStatus = 0;
      for (pid_t ended = 0; (ended = waitpid(-1, &endedStatus, WNOHANG)) > 0;) {
        if (ended == socat) {
          socatEnded = true;
          socatStatus = endedStatus;
        }
      }
      if (socatEnded) {
        // A socat that could not be run has said so already.
        if (!WIFEXITED(socatStatus) || WEXITSTATUS(socatStatus) != 127) {
          std::cout << "ravelhost: socat ended (is the port in use?)" << std::endl;
        }
        status = 1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  } catch (const std::exception& error) {
    std::cout << "ravelhost: " << error.what() << std::endl;
    status = 1;
  }
  // socat's connection handlers and their programs run in sessions of their
  // own, out of reach of a signal to socat alone; every one is below serve.
  EndDescendants();
  if (reports >= 0) {
    PrintReports(reports);
    close(reports);
  }
  if (reportsHeld >= 0) {
    close(reportsHeld);
  }
  if (portHeld >= 0) {
    close(portHeld);
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return status;
}
