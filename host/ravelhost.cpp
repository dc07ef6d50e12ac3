// ravelhost: a small host for trying and testing ravelterm.
//
//   ravelhost demo [--port N]      a demonstration screen for each terminal
//   ravelhost replay FILE [--port N] [--bytes-per-second R] [--hold]
//                                   plays a received-data log (ravelterm -l) back;
//                                   --hold keeps the connection until a key
//   ravelhost decode FILE          prints a received-data log as named events
//   ravelhost table                prints the Wyse-50 sequence table (docs/)
//   ravelhost terminfo [--keys-of TERM] [--size COLSxROWS]
//                                   prints the ravelterm terminal description
//                                   with the keys of this terminal (or TERM)
//   ravelhost serve [--port P] [--bind ADDR] [--allow NET[,NET...]]
//                   [--size COLSxROWS] [--term NAME] [--keys-of TERM]
//                   -- PROGRAM [ARGS]
//                                   PROGRAM on a pseudo-terminal for every
//                                   terminal that connects: from this
//                                   machine only the serving user and root,
//                                   from elsewhere only --allow
//   ravelhost help, --help, -h      this usage; --version, its version
//
// The other hosts listen on 127.0.0.1 only and print the port they listen on.
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "emul/Wyse50Keyboard.h"
#include "emul/Wyse50Sequences.h"
#include "host/Decode.h"
#include "host/HostCommand.h"
#include "host/Listen.h"
#include "host/SequencePage.h"
#include "host/TerminalKeys.h"
#include "host/Terminfo.h"
#include "host/serve/Serve.h"
#include "support/CommandLine.h"
#include "support/Hex.h"

namespace {

using boost::asio::ip::tcp;

const char kEsc = '\x1b';
const std::chrono::milliseconds kClosingScreen(1500);

std::string At(int row, int column) {
  return std::string{kEsc, '=', static_cast<char>(0x20 + row), static_cast<char>(0x20 + column)};
}

std::string G(char n) {
  return std::string{kEsc, 'G', n};
}

void PrintUsage(std::ostream& out) {
  out << "Usage: ravelhost demo [--port N]\n"
         "       ravelhost replay FILE [--port N] [--bytes-per-second R] [--hold]\n"
         "       ravelhost decode FILE\n"
         "       ravelhost table\n"
         "       ravelhost terminfo [--keys-of TERM] [--size COLSxROWS]\n"
         "       ravelhost serve [--port P] [--bind ADDR] [--allow NET[,NET...]]\n"
         "                       [--size COLSxROWS] [--term NAME] [--keys-of TERM]\n"
         "                       -- PROGRAM [ARGS]\n"
         "       ravelhost --help | --version\n"
      << std::flush;
}

// A command line that says something wrong: the reason, then the usage, on
// standard error; status 2.
int Misused(const std::string& why) {
  std::cerr << "ravelhost: " << why << std::endl;
  PrintUsage(std::cerr);
  return 2;
}

// Why a file cannot be read, in the words of the system.
std::string CannotRead(const std::string& file) {
  return "cannot read " + file + ": " + std::strerror(errno);
}

class Listener_c {
public:
  explicit Listener_c(unsigned short port) : mAcceptor(mIo) {
    mAcceptor.assign(tcp::v4(), Listen("127.0.0.1", port));
    std::cout << "ravelhost: listening on 127.0.0.1 port " << port << std::endl;
  }
  tcp::socket Accept() {
    tcp::socket socket(mIo);
    mAcceptor.accept(socket);
    return socket;
  }

private:
  boost::asio::io_context mIo;
  tcp::acceptor mAcceptor;
};

// Reads one byte, waiting at most timeoutMs; -1 on time-out or a closed peer.
int ReadByte(tcp::socket& socket, int timeoutMs) {
  struct pollfd p {
    socket.native_handle(), POLLIN, 0
  };
  if (poll(&p, 1, timeoutMs) <= 0) {
    return -1;
  }
  unsigned char byte = 0;
  boost::system::error_code error;
  const std::size_t n = socket.read_some(boost::asio::buffer(&byte, 1), error);
  return (error || n != 1) ? -1 : byte;
}

std::string Printable(const std::string& reply) {
  std::string shown;
  for (unsigned char c : reply) {
    if (c >= 0x20 && c < 0x7F) {
      shown += static_cast<char>(c);
    } else {
      shown += "<" + HexByte(c).substr(2) + ">";
    }
  }
  return shown;
}

void Send(tcp::socket& socket, const std::string& text) {
  boost::asio::write(socket, boost::asio::buffer(text));
}

std::string Frame(int top, int left, int width, const std::string& title) {
  std::string out = At(top, left) + G('A');
  for (int i = 0; i < width - 2; ++i) {
    out += G('I');
  }
  out += G('B') + At(top + 1, left) + G('J');
  const int pad = (width - 2 - static_cast<int>(title.size())) / 2;
  out += At(top + 1, left + 1 + pad) + G('4') + title + G('0');
  out += At(top + 1, left + width - 1) + G('J') + At(top + 2, left) + G('C');
  for (int i = 0; i < width - 2; ++i) {
    out += G('I');
  }
  return out + G('D');
}

// Where the demonstration's typing field stands.
constexpr int kFieldRow = 13;
constexpr int kFieldColumn = 28;
constexpr int kFieldWidth = 40;

std::string DemoScreen() {
  std::string out = "\x1a" + G('0');
  out += Frame(1, 2, 76, " ravelterm: Wyse-50 demonstration ");
  out += At(5, 4) + "Attributes: " + G('4') + "reverse" + G('0') + " " + G('8') + "underline" +
         G('0') + " " + G('2') + "blink" + G('0') + " " + G('1') + "invisible" + G('0') +
         " <- invisible text";
  out += At(7, 4) + "Line drawing: " + G('A') + G('E') + G('I') + G('B') + " " + G('G') + G('K') +
         G('F') + " " + G('C') + G('H') + G('I') + G('D');
  out += At(9, 4) + "Terminal identification reply:";
  out += At(10, 4) + "Cursor address reply:";
  out += At(kFieldRow, 4) + "Type here (q ends):";
  out += At(kFieldRow, kFieldColumn) + G('<') + std::string(kFieldWidth, ' ') + G('0');
  out += At(15, 4) + "Last key:";
  out += At(20, 4) + "Every field on this screen was placed by cursor addressing (ESC =).";
  return out;
}

// The terminal's replies, asked for after the screen is drawn, shown on it.
void ShowReplies(tcp::socket& socket) {
  Send(socket, std::string{kEsc, ' '});
  std::string id;
  for (int c; id.size() < 8 && (c = ReadByte(socket, 2000)) >= 0;) {
    id += static_cast<char>(c);
    if (c == '\r') {
      break;
    }
  }
  Send(socket, At(9, 36) + Printable(id));
  Send(socket, At(10, 36) + std::string{kEsc, '?'});
  std::string where;
  for (int c; where.size() < 3 && (c = ReadByte(socket, 2000)) >= 0;) {
    where += static_cast<char>(c);
  }
  std::string shown = Printable(where);
  if (where.size() == 3) {
    shown += "  (row " + std::to_string(static_cast<unsigned char>(where[0]) - 0x20) + ", column " +
             std::to_string(static_cast<unsigned char>(where[1]) - 0x20) + ")";
  }
  Send(socket, At(10, 36) + shown);
}

// The whole Wyse-50 screen's desk: a message in the status line, and the
// page printed at p.
std::string StatusMessage(const std::string& text) {
  return std::string{kEsc, 'F'} + text + "\r";
}

void ServeDemo(tcp::socket& socket, bool wholeScreen) {
  Send(socket, DemoScreen());
  if (wholeScreen) {
    Send(socket, At(17, 4) + "p prints this page (to RAVELTERM_PRINTER)." +
                     StatusMessage("ravelhost demonstration: the status line"));
  }
  ShowReplies(socket);
  int used = 0;
  Send(socket, At(kFieldRow, kFieldColumn));
  for (;;) {
    const int key = ReadByte(socket, 60 * 60 * 1000);
    if (key < 0 || key == 'q') {
      Send(socket, At(22, 4) + "Goodbye." + At(kFieldRow, kFieldColumn + used));
      // The closing screen stays up a moment before the connection ends and
      // the terminal closes its screen.
      std::this_thread::sleep_for(kClosingScreen);
      return;
    }
    std::string reply = At(15, 14) + HexByte(static_cast<unsigned char>(key)) + "   ";
    if (wholeScreen && key == 'p') {
      Send(socket, reply + std::string{kEsc, 'P'} + StatusMessage("the page went to the printer") +
                       At(kFieldRow, kFieldColumn + used));
      continue;
    }
    if (key == '\r' || used >= kFieldWidth) {
      used = 0;
      reply += At(kFieldRow, kFieldColumn) + G('<') + std::string(kFieldWidth, ' ') + G('0');
    }
    if (key >= 0x20 && key < 0x7F) {
      reply += At(kFieldRow, kFieldColumn + used) + G('<') + static_cast<char>(key) + G('0');
      ++used;
    }
    Send(socket, reply + At(kFieldRow, kFieldColumn + used));
  }
}

// How many terminals the demonstration serves at once; one more is closed at
// once, with a line that says so.
constexpr int kDemoTerminals = 8;

// Every terminal that connects gets a demonstration of its own, on a thread
// of its own, so one that waits for a key holds no other.
int Demo(unsigned short port, bool wholeScreen) {
  Listener_c listener(port);
  const auto serving = std::make_shared<std::atomic<int>>(0);
  for (;;) {
    tcp::socket socket = listener.Accept();
    if (serving->load() >= kDemoTerminals) {
      std::cout << "ravelhost: refused a terminal: " << kDemoTerminals
                << " are being served already" << std::endl;
      continue;
    }
    ++*serving;
    std::thread([socket = std::move(socket), serving, wholeScreen]() mutable {
      try {
        ServeDemo(socket, wholeScreen);
      } catch (const std::exception& e) {
        // One write, so that lines of two connections never mix.
        std::cout << ("ravelhost: connection ended: " + std::string(e.what()) + "\n") << std::flush;
      }
      --*serving;
    }).detach();
  }
}

// Sends size bytes while taking (and dropping) whatever the terminal sends
// meanwhile: a log full of requests has the terminal reply to each, and a
// host that read none would fill the connection until both sides wait on
// their sends. Returns how many bytes it took.
std::size_t SendTaking(tcp::socket& socket, const char* data, std::size_t size) {
  const int fd = socket.native_handle();
  std::size_t sent = 0;
  std::size_t taken = 0;
  while (sent < size) {
    struct pollfd wait {
      fd, POLLIN | POLLOUT, 0
    };
    if (poll(&wait, 1, -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      throw std::system_error(errno, std::generic_category(), "poll");
    }
    if ((wait.revents & POLLIN) != 0) {
      char replies[4096];
      const ssize_t n = recv(fd, replies, sizeof replies, MSG_DONTWAIT);
      if (n == 0) {
        throw std::runtime_error("the terminal closed the connection after " +
                                 std::to_string(sent) + " bytes");
      }
      taken += n > 0 ? static_cast<std::size_t>(n) : 0;
    }
    if ((wait.revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
      const ssize_t n = send(fd, data + sent, size - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n < 0 && errno != EAGAIN && errno != EINTR) {
        throw std::system_error(errno, std::generic_category(), "write");
      }
      sent += n > 0 ? static_cast<std::size_t>(n) : 0;
    }
  }
  return taken;
}

// How many bytes the terminal sends back on its own for the requests in data:
// three for each identification and each cursor-address request.
std::size_t ReplyBytes(const std::string& data) {
  std::string pending;
  std::size_t bytes = 0;
  for (unsigned char byte : data) {
    const Wyse50Step_c step = StepWyse50(pending, byte);
    if (step.mKind == StepKind::Sequence) {
      pending.clear();
      const SequenceAction action = step.mSelector->mAction;
      if (action == SequenceAction::Identify || action == SequenceAction::CursorReport) {
        bytes += 3;
      }
    }
  }
  return bytes;
}

int Replay(const std::string& file, unsigned short port, std::uint32_t bytesPerSecond, bool hold) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::cerr << "ravelhost: " << CannotRead(file) << std::endl;
    return 1;
  }
  const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Listener_c listener(port);
  // Said before the terminal connects: once it has, a line here would be
  // drawn over the replayed screen when both share a window.
  std::cout << "ravelhost: sends " << data.size() << " bytes to the first terminal that connects"
            << (hold ? ", then holds the connection until a key or the terminal ends it"
                     : ", then closes")
            << std::endl;
  tcp::socket socket = listener.Accept();
  std::size_t taken = 0;
  if (bytesPerSecond == 0) {
    taken = SendTaking(socket, data.data(), data.size());
  } else {
    // Chunks every 10 ms keep the rate smooth without a write per byte.
    const std::size_t chunk = std::max<std::size_t>(1, bytesPerSecond / 100);
    auto next = std::chrono::steady_clock::now();
    for (std::size_t sent = 0; sent < data.size(); sent += chunk) {
      taken += SendTaking(socket, data.data() + sent, std::min(chunk, data.size() - sent));
      next += std::chrono::microseconds(1000000ull * chunk / bytesPerSecond);
      std::this_thread::sleep_until(next);
    }
  }
  if (hold) {
    // The replayed screen stays up until the user types a key in the
    // terminal or ends it (which closes the connection). The terminal's own
    // replies to the log's requests are not keys; a byte beyond them that
    // came during the replay was one.
    const std::size_t replies = ReplyBytes(data);
    for (std::size_t waiting = replies; waiting > taken; --waiting) {
      if (ReadByte(socket, -1) < 0) {
        return 0;
      }
    }
    if (taken <= replies) {
      ReadByte(socket, -1);
    }
  }
  return 0;
}

int Decode(const std::string& file, bool wholeScreen) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::cerr << "ravelhost: " << CannotRead(file) << std::endl;
    return 1;
  }
  // A piece at a time: a log may be far larger than memory would like.
  Wyse50Decoder_c decoder([](const std::string& event) { std::cout << event << '\n'; },
                          wholeScreen ? kWyse50Screen : kWyse50Default);
  std::vector<char> piece(1 << 16);
  while (in.read(piece.data(), static_cast<std::streamsize>(piece.size())) || in.gcount() > 0) {
    decoder.Feed(piece.data(), static_cast<std::size_t>(in.gcount()));
  }
  decoder.Finish();
  std::cout.flush();
  return 0;
}

// Whether RAVELTERM_SCREEN asks for the whole Wyse-50 screen, for decode
// and table; a value ravelterm does not take is refused.
bool WholeScreenWanted() {
  std::string refusal;
  const std::optional<bool> whole = Wyse50ScreenWanted(refusal);
  if (!whole) {
    throw std::runtime_error(refusal);
  }
  return *whole;
}

// What the words after demo, replay, decode, table or terminfo said.
// The listening port a command was given, or 0: a free one.
unsigned short PortOf(const HostCommand_c& read) {
  const auto port = read.mValues.find("--port");
  return port == read.mValues.end()
             ? 0
             : static_cast<unsigned short>(ReadDecimal("--port", port->second, 65535));
}

// The description with the keys of keysOf and the size asked for.
int Terminfo(const std::string& keysOf, int columns, int rows) {
  std::cout << HostEntry(keysOf, columns, rows) << std::flush;
  return 0;
}

// The command's run, once its command line has been read; throws with the
// line for the user when the command line is wrong, and returns nothing for
// an unknown command.
std::function<int()> ReadCommand(const std::string& command,
                                 const std::vector<std::string>& words) {
  if (command == "serve") {
    const ServeOptions_c options = ReadServeOptions(words);
    return [options] { return Serve(options); };
  }
  if (command == "demo") {
    const unsigned short port = PortOf(ReadHostCommand(command, words, {"--port"}, false, false));
    return [port, whole = WholeScreenWanted()] { return Demo(port, whole); };
  }
  if (command == "replay") {
    const HostCommand_c read =
        ReadHostCommand(command, words, {"--port", "--bytes-per-second"}, true, true);
    const auto rate = read.mValues.find("--bytes-per-second");
    const std::uint32_t bytesPerSecond =
        rate == read.mValues.end() ? 0 : ReadDecimal(rate->first, rate->second, 0xFFFFFFFF);
    const unsigned short port = PortOf(read);
    return [read, port, bytesPerSecond] {
      return Replay(read.mFile, port, bytesPerSecond, read.mHold);
    };
  }
  if (command == "decode") {
    const HostCommand_c read = ReadHostCommand(command, words, {}, false, true);
    const bool whole = WholeScreenWanted();
    return [read, whole] { return Decode(read.mFile, whole); };
  }
  if (command == "table") {
    ReadHostCommand(command, words, {}, false, false);
    return [whole = WholeScreenWanted()] {
      std::cout << (whole ? Wyse50ScreenPage() : Wyse50SequencePage()) << std::flush;
      return 0;
    };
  }
  if (command == "terminfo") {
    const HostCommand_c read =
        ReadHostCommand(command, words, {"--keys-of", "--size"}, false, false);
    const auto keysOf = read.mValues.find("--keys-of");
    const std::string keys = keysOf != read.mValues.end() ? keysOf->second : "";
    // ravelterm's window is 80x25; the whole Wyse-50 screen's page is the
    // rows above its status line.
    int columns = 80;
    int rows = 25 - (WholeScreenWanted() ? kWyse50StatusRows : 0);
    if (read.mValues.count("--size") != 0) {
      ReadSizeOption(read.mValues.at("--size"), columns, rows);
    }
    return [keys, columns, rows] { return Terminfo(keys, columns, rows); };
  }
  return nullptr;
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    return Misused("which command?");
  }
  const std::string command = argv[1];
  const std::vector<std::string> words(argv + 2, argv + argc);
  if (command == "help" || command == "--help" || command == "-h") {
    PrintUsage(std::cout);
    return 0;
  }
  if (command == "--version") {
    std::cout << "ravelhost " << RAVEL_VERSION << std::endl;
    return 0;
  }
  // A command line that says something wrong ends with status 2 and says
  // what; a failure while the command runs ends with 1.
  std::function<int()> run;
  try {
    run = ReadCommand(command, words);
  } catch (const std::exception& e) {
    return Misused(e.what());
  }
  if (!run) {
    return Misused("no command " + command);
  }
  try {
    return run();
  } catch (const std::exception& e) {
    std::cerr << "ravelhost: " << e.what() << std::endl;
    return 1;
  }
}
