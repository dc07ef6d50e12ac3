#include "host/Serve.h"

#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <stdexcept>
#include <thread>

#include "host/TerminalKeys.h"
#include "host/Terminfo.h"
#include "support/CommandLine.h"

namespace {

volatile std::sig_atomic_t gServeStop = 0;

void OnStop(int) {
  gServeStop = 1;
}

// A word for sh, quoted so that nothing in it is special.
std::string ShellQuoted(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) {
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  }
  return quoted + "'";
}

int ReadSize(const std::string& text, std::size_t from, std::size_t to) {
  const std::uint32_t value = ConvertToUint32(text.substr(from, to - from));
  if (value < 2 || value > 1000) {
    throw std::runtime_error("--size wants COLSxROWS, each from 2 to 1000");
  }
  return static_cast<int>(value);
}

// A port the kernel calls free, for --port 0: socat would not say which it took.
unsigned short FreePort() {
  const int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = 0;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (probe < 0 || ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (probe >= 0) {
      close(probe);
    }
    throw std::runtime_error("no free port");
  }
  close(probe);
  return ntohs(address.sin_port);
}

// Every living process below pid, deepest last: the connection handlers socat
// forks and the programs they run, each in its own session.
std::vector<pid_t> Descendants(pid_t pid) {
  std::map<pid_t, std::vector<pid_t>> children;
  if (DIR* proc = opendir("/proc")) {
    while (const dirent* entry = readdir(proc)) {
      const pid_t child = static_cast<pid_t>(std::atoi(entry->d_name));
      if (child <= 0) {
        continue;
      }
      std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
      std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
      const std::size_t close = text.rfind(')');
      if (close == std::string::npos) {
        continue;
      }
      char state = 0;
      int parent = 0;
      if (std::sscanf(text.c_str() + close + 1, " %c %d", &state, &parent) == 2) {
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
    std::vector<char*> argv;
    for (const std::string& word : command) {
      argv.push_back(const_cast<char*>(word.c_str()));
    }
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  while (child > 0 && waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return child > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

// The program's start: the pseudo-terminal's size (socat leaves it 0x0, and
// programs that trust it would assume 24 rows), and an environment in which
// programs draw only what the terminal description allows.
std::string StartScript(const ServeOptions_c& options, const std::string& folder) {
  std::string program;
  for (const std::string& word : options.mProgram) {
    program += " " + ShellQuoted(word);
  }
  return "#!/bin/sh\n"
         "stty rows " +
         std::to_string(options.mRows) + " cols " + std::to_string(options.mColumns) +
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
      const std::uint32_t port = ConvertToUint32(value);
      if (port > 65535) {
        throw std::runtime_error("port out of range");
      }
      options.mPort = static_cast<unsigned short>(port);
    } else if (word == "--bind") {
      options.mBind = value;
    } else if (word == "--term") {
      options.mTerm = value;
    } else if (word == "--keys-of") {
      options.mKeysOf = value;
    } else if (word == "--size") {
      const std::size_t x = value.find('x');
      if (x == std::string::npos) {
        throw std::runtime_error("--size wants COLSxROWS, for example 80x25");
      }
      options.mColumns = ReadSize(value, 0, x);
      options.mRows = ReadSize(value, x + 1, value.size());
    } else {
      throw std::runtime_error("unknown option " + word);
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
  return options;
}

int Serve(const ServeOptions_c& options) {
  char folderTemplate[] = "/tmp/ravelhost-serve-XXXXXX";
  if (mkdtemp(folderTemplate) == nullptr) {
    std::cout << "ravelhost: cannot make a temporary folder" << std::endl;
    return 1;
  }
  const std::string folder = folderTemplate;
  int status = 0;
  pid_t socat = -1;
  try {
    // The keys are those of the terminal ravelterm will run in: by default
    // the one serve was started from.
    const char* here = std::getenv("TERM");
    const std::string keysOf =
        !options.mKeysOf.empty() ? options.mKeysOf : (here != nullptr ? here : "");
    WriteFile(folder + "/ravelterm.terminfo", EntryWithKeysOf(TerminfoSource(), keysOf), 0600);
    if (RunAndWait({"tic", "-x", "-o", folder + "/terminfo", folder + "/ravelterm.terminfo"}) !=
        0) {
      throw std::runtime_error("tic could not compile the terminal description");
    }
    WriteFile(folder + "/inputrc", "$include /etc/inputrc\nset enable-bracketed-paste off\n", 0600);
    WriteFile(folder + "/start", StartScript(options, folder), 0700);

    const unsigned short port = options.mPort != 0 ? options.mPort : FreePort();
    struct sigaction action {};
    action.sa_handler = OnStop;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
      sigaction(signal, &action, nullptr);
    }
    socat = fork();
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
    std::cout << "ravelhost: serving " << options.mProgram[0] << " on " << options.mBind << " port "
              << port << " (" << options.mColumns << "x" << options.mRows
              << ", TERM=" << options.mTerm << "); Ctrl-C ends it" << std::endl;
    while (!gServeStop) {
      int socatStatus = 0;
      const pid_t ended = waitpid(socat, &socatStatus, WNOHANG);
      if (ended == socat) {
        socat = -1;
        std::cout << "ravelhost: socat ended (is the port in use?)" << std::endl;
        status = 1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  } catch (const std::exception& error) {
    std::cout << "ravelhost: " << error.what() << std::endl;
    status = 1;
  }
  if (socat > 0) {
    // socat's connection handlers and their programs run in sessions of their
    // own, out of reach of a signal to socat alone.
    std::vector<pid_t> all = Descendants(socat);
    all.insert(all.begin(), socat);
    for (pid_t pid : all) {
      kill(pid, SIGHUP);
      kill(pid, SIGTERM);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    for (pid_t pid : all) {
      kill(pid, SIGKILL);
    }
    while (waitpid(socat, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return status;
}
