#include "host/serve/Serve.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <stdexcept>
#include <system_error>

#include "emul/Wyse50Keyboard.h"
#include "emul/Wyse50Sequences.h"
#include "host/HostCommand.h"
#include "host/Listen.h"
#include "host/TerminalKeys.h"
#include "host/serve/Deadline.h"
#include "host/serve/Folder.h"
#include "host/serve/Keeper.h"
#include "host/serve/Keepers.h"
#include "host/serve/Processes.h"
#include "host/serve/Report.h"
#include "support/SignalPipe.h"
#include "support/SignalsHeld.h"

namespace {

using Clock = std::chrono::steady_clock;

// How long accepting pauses when this process has no descriptor left.
constexpr std::chrono::milliseconds kDescriptorPause(1000);

// The window serve is started from is the one ravelterm will run in, and a
// host larger than that window loses the connection at its first move below
// it; one larger than a cursor address reaches is capped. The whole Wyse-50
// screen's page is the rows above its status line (a value the variable does
// not take is refused with the entry).
void TakeOwnSize(ServeOptions_c& options) {
  std::string refusal;
  const int statusRows = Wyse50ScreenWanted(refusal).value_or(false) ? kWyse50StatusRows : 0;
  winsize size{};
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col >= 2 && size.ws_row >= 2 + statusRows) {
      options.mColumns = std::min<int>(size.ws_col, kLargestSide);
      options.mRows = std::min<int>(size.ws_row - statusRows, kLargestSide);
      if (size.ws_col > kLargestSide || size.ws_row > kLargestSide) {
        options.mLargerTerminal = std::to_string(size.ws_col) + "x" + std::to_string(size.ws_row);
      }
      return;
    }
  }
  options.mColumns = 80;
  options.mRows = 24;
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) {
    throw std::runtime_error("cannot write " + path);
  }
}

// The description compiled into the folder, and the program's setting: its
// size and an environment in which programs draw only what the description
// allows.
ProgramSetup_c Prepare(const ServeOptions_c& options, const Folder_c& folder) {
  // The keys are those ravelterm will send: by default those of the terminal
  // serve was started from, which is the one ravelterm will run in.
  const std::string source = folder.Path() + "/ravelterm.terminfo";
  WriteFile(source, HostEntry(options.mKeysOf, options.mColumns, options.mRows));
  if (RunProgram({"tic", "-x", "-o", folder.Path() + "/terminfo", source}) != 0) {
    throw std::runtime_error("tic could not compile the terminal description");
  }
  // readline's bracketed paste would send ESC [ ? 2004 h at every prompt.
  WriteFile(folder.Path() + "/inputrc", "$include /etc/inputrc\nset enable-bracketed-paste off\n");
  folder.MakeReadable();
  ProgramSetup_c setup;
  setup.mProgram = options.mProgram;
  setup.mColumns = static_cast<unsigned short>(options.mColumns);
  setup.mRows = static_cast<unsigned short>(options.mRows);
  setup.mVariables = {{"TERMINFO", folder.Path() + "/terminfo"},
                      {"TERM", options.mTerm},
                      // A Latin-1 cell terminal: UTF-8 box characters would take several
                      // cells each.
                      {"LANG", "C"},
                      {"LC_ALL", "C"},
                      {"INPUTRC", folder.Path() + "/inputrc"},
                      // less would call the terminal dumb and wait; man's less -R adds
                      // ESC [ m to lines; git's colours would show as text.
                      {"LESS", "-d"},
                      {"MANPAGER", "less -+R"},
                      {"GIT_CONFIG_COUNT", "1"},
                      {"GIT_CONFIG_KEY_0", "color.ui"},
                      {"GIT_CONFIG_VALUE_0", "never"}};
  return setup;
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

void PrintServing(const ServeOptions_c& options, unsigned short port, Report_c& report) {
  const std::string& program = options.mProgram[0];
  const std::string columns = std::to_string(options.mColumns);
  const std::string rows = std::to_string(options.mRows);
  report.Line("serving " + program + " on " + options.mBind + " port " + std::to_string(port) +
              " (" + columns + "x" + rows + ", TERM=" + options.mTerm + "); Ctrl-C ends it");
  if (!options.mLargerTerminal.empty()) {
    const std::string largest = std::to_string(kLargestSide);
    report.Line("this terminal is " + options.mLargerTerminal + ", larger than the " + largest +
                "x" + largest + " a cursor address reaches: the program gets " + columns + "x" +
                rows + ", so run ravelterm with -w " + columns + " -h " + rows +
                " (or give serve --size)");
  }
  std::string ignored; // a value it does not take was refused when the entry was made
  if (options.mKeysOf.empty() && Wyse50KeyboardWanted(ignored).value_or(false)) {
    report.Line("RAVELTERM_KEYBOARD=wy50: the entry names the Wyse-50's keys, which are for "
                "Wyse-50 applications; a Unix shell or editor reads Left (^H) as Backspace, "
                "Right (^L) as clear screen, Up (^K) as kill line and Down (LF) as Return: "
                "serve one without the variable");
  }
  const std::string user = UserName(geteuid());
  if (!options.mAllowed.empty()) {
    report.Line("anyone from " + options.mAllowedText + " gets " + program + " as " + user +
                ", without a password");
  } else if (geteuid() == 0 && !IsLoginProgram(program)) {
    report.Line("anyone who is root on this machine gets " + program +
                " as root, without a password");
  }
}

// "127.0.0.1:54306", "[::1]:54306": the client as serve's lines name it.
std::string PeerText(int socket) {
  sockaddr_storage storage{};
  socklen_t length = sizeof storage;
  const std::optional<End_c> end =
      getpeername(socket, reinterpret_cast<sockaddr*>(&storage), &length) == 0 ? EndOf(storage)
                                                                               : std::nullopt;
  if (!end) {
    return "an unknown address";
  }
  const std::string address = end->mAddress.Text();
  return (end->mAddress.mIsV4 ? address : "[" + address + "]") + ":" + std::to_string(end->mPort);
}

// The serving process and its ways to start a keeper.
struct Server_s {
  const ServeOptions_c& mOptions;
  const ProgramSetup_c& mSetup;
  int mListener;
  SignalPipe_c& mSignals;
  Keepers_c& mKeepers;
  Report_c& mReport;
};

// The keeper's whole life, in the child just forked: whatever happens, it
// reports and ends here, and never returns into serve's code, which would
// end the other connections and remove the folder they use.
[[noreturn]] void RunKeeper(int client, const ProgramSetup_c& setup, int report) {
  const char* failed = "not started: the keeper failed";
  try {
    const std::string said = KeepConnection(client, setup);
    static_cast<void>(write(report, said.data(), said.size()) < 0);
    _exit(0);
  } catch (const std::exception& error) {
    const std::string said = std::string("not started: ") + error.what();
    static_cast<void>(write(report, said.data(), said.size()) < 0);
  } catch (...) {
    static_cast<void>(write(report, failed, std::strlen(failed)) < 0);
  }
  _exit(1);
}

// A keeper for a connection that passed the check: the connection's socket
// goes to it, and serve keeps none of it.
void StartKeeper(Server_s& server, int client) {
  const std::string from = "connection from " + PeerText(client);
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    server.mReport.Line(from + ": not started: " + std::strerror(errno));
    close(client);
    return;
  }
  pid_t keeper = -1;
  {
    // No handler of serve's runs in the keeper before it sets its own.
    const SignalsHeld_c held;
    keeper = fork();
    if (keeper == 0) {
      close(server.mListener);
      server.mSignals.CloseInChild();
      server.mKeepers.CloseInChild();
      close(report[0]);
      RunKeeper(client, server.mSetup, report[1]);
    }
  }
  const int error = errno;
  close(client);
  close(report[1]);
  if (keeper < 0) {
    server.mReport.Line(from + ": not started: " + std::strerror(error));
    close(report[0]);
    return;
  }
  fcntl(report[0], F_SETFL, O_NONBLOCK);
  server.mKeepers.Add(keeper, from, report[0]);
}

// Takes one connection, and checks it before anything is started for it.
// false when this process has no descriptor left to take it with.
bool AcceptOne(Server_s& server) {
  const int client = accept4(server.mListener, nullptr, nullptr, SOCK_CLOEXEC);
  if (client < 0) {
    if (errno == EMFILE || errno == ENFILE) {
      server.mReport.Line(std::string("cannot take a connection (") + std::strerror(errno) +
                          "); trying again in a second, or as soon as a connection ends");
      return false;
    }
    return true; // gone before it was taken (ECONNABORTED), or a signal
  }
  const std::string refusal = CheckConnection(client, geteuid(), server.mOptions.mAllowed);
  if (!refusal.empty()) {
    server.mReport.Refusal(refusal);
    close(client);
    return true;
  }
  StartKeeper(server, client);
  return true;
}

// The one wait of serve: the signals, the listener (unless accepting pauses
// for lack of descriptors, until a time or a connection's end), and room for
// its lines.
void AcceptUntilStop(Server_s& server) {
  std::optional<Clock::time_point> resume;
  for (;;) {
    if (resume && Clock::now() >= *resume) {
      resume.reset();
    }
    const int output = server.mReport.WaitFd();
    pollfd fds[3] = {{server.mSignals.Fd(), POLLIN, 0},
                     {resume ? -1 : server.mListener, POLLIN, 0},
                     {output, POLLOUT, 0}};
    int timeout = server.mReport.MillisecondsToTick();
    if (resume) {
      const int untilResume = MillisecondsUntil(*resume);
      timeout = timeout < 0 ? untilResume : std::min(timeout, untilResume);
    }
    const int ready = poll(fds, 3, timeout);
    for (int signal : server.mSignals.Take()) {
      if (signal != SIGCHLD) {
        return;
      }
      if (server.mKeepers.Reap()) {
        resume.reset(); // its descriptors are free again
      }
    }
    server.mReport.Tick();
    if (ready > 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
      server.mReport.Flush();
    }
    if (ready > 0 && (fds[1].revents & POLLIN) != 0 && !AcceptOne(server)) {
      resume = Clock::now() + kDescriptorPause;
    }
  }
}

bool StopAsked(SignalPipe_c& signals) {
  const std::vector<int> taken = signals.Take();
  return std::any_of(taken.begin(), taken.end(), [](int signal) { return signal != SIGCHLD; });
}

} // namespace

ServeOptions_c ReadServeOptions(const std::vector<std::string>& words) {
  const auto program = std::find(words.begin(), words.end(), "--");
  if (program == words.end() || program + 1 == words.end()) {
    throw std::runtime_error("the program to serve follows --");
  }
  const HostCommand_c read = ReadHostCommand(
      "serve", std::vector<std::string>(words.begin(), program),
      {"--port", "--bind", "--allow", "--term", "--keys-of", "--size"}, false, false);
  ServeOptions_c options;
  options.mProgram.assign(program + 1, words.end());
  for (const auto& [option, value] : read.mValues) {
    if (option == "--port") {
      options.mPort = static_cast<unsigned short>(ReadDecimal("--port", value, 65535));
    } else if (option == "--bind") {
      options.mBind = value;
    } else if (option == "--allow") {
      options.mAllowed = ReadNetworks(value);
      options.mAllowedText = value;
    } else if (option == "--term") {
      options.mTerm = value;
    } else if (option == "--keys-of") {
      options.mKeysOf = value;
    } else {
      ReadSizeOption(value, options.mColumns, options.mRows);
    }
  }
  if (options.mBind != "localhost" && !ReadAddress(options.mBind)) {
    throw std::runtime_error("--bind wants an IPv4 or IPv6 address, or localhost: not " +
                             options.mBind);
  }
  // TERM names a file of the description's folder: a plain name.
  if (!IsPlainTerminalName(options.mTerm)) {
    throw std::runtime_error("--term wants a plain terminal name, not " + options.mTerm);
  }
  if (options.mColumns == 0) {
    TakeOwnSize(options);
  }
  if (!IsLoopbackText(options.mBind) && options.mAllowed.empty()) {
    throw std::runtime_error("--bind " + options.mBind +
                             " serves beyond this machine, without a password: name who may "
                             "connect with --allow NET[,NET...] (for example 192.168.1.0/24)");
  }
  return options;
}

int Serve(const ServeOptions_c& options) {
  // The handlers come before the folder, so a stop at any moment still
  // removes it; and serve is the subreaper of everything its keepers start,
  // so its end finds every process, whatever became of a keeper.
  SignalPipe_c signals({SIGINT, SIGTERM, SIGHUP, SIGCHLD});
  // serve's lines are reports: once whoever read them has gone (serve ... |
  // head -1), it goes on serving, and its own end still ends every program
  // and removes the folder. The programs get the default back.
  std::signal(SIGPIPE, SIG_IGN);
  if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
    throw std::system_error(errno, std::generic_category(),
                            "cannot keep what the programs start (PR_SET_CHILD_SUBREAPER)");
  }
  // Made in the try, so that a folder refused is reported like any other
  // failure; it outlives the keepers, who give its path to their programs.
  std::optional<Folder_c> folder;
  Report_c report;
  Keepers_c keepers(report);
  int status = 0;
  int listener = -1;
  try {
    folder.emplace();
    const ProgramSetup_c setup = Prepare(options, *folder);
    unsigned short port = options.mPort;
    if (!StopAsked(signals)) {
      listener = Listen(options.mBind, port);
      PrintServing(options, port, report);
      Server_s server{options, setup, listener, signals, keepers, report};
      AcceptUntilStop(server);
    }
  } catch (const std::exception& error) {
    std::cerr << "ravelhost: " << error.what() << std::endl;
    status = 1;
  }
  if (listener >= 0) {
    close(listener);
  }
  keepers.EndAll(signals);
  report.FlushAtEnd();
  return status;
}
