// The benchmark streams: plain text with CR LF, a Wyse-50 mix with a
// sequence about every 50 bytes, progress bars redrawn with CR on the bottom
// row, and a form (boxes, addressed fields with attributes, deleted rows and
// erased fields), and text with embedded attributes for the whole Wyse-50
// screen. Only supported sequences, so a stream never ends the connection.
#pragma once

#include <cstdint>
#include <string>

// The streams' own pseudo-random numbers, the same in every run.
class StreamRandom_c {
public:
  explicit StreamRandom_c(std::uint32_t seed) : mSeed(seed) {}
  std::uint32_t operator()() {
    mSeed = mSeed * 1103515245u + 12345u;
    return (mSeed >> 16) & 0x7FFF;
  }

private:
  std::uint32_t mSeed;
};

// A stream cut to its size never ends inside a sequence: the host's last
// sequence would wait in the terminal for its end.
inline void EndOutsideASequence(std::string& stream) {
  const std::size_t esc = stream.rfind('\x1b');
  if (esc != std::string::npos && esc + 4 > stream.size()) {
    stream.resize(esc);
  }
}

inline std::string TextStream(std::size_t size) {
  std::string stream;
  const std::string line = "The quick brown fox jumps over the lazy dog 0123456789 ABCDEFGH";
  std::uint32_t n = 0;
  while (stream.size() < size) {
    stream += line.substr(0, 40 + (n++ % 24)) + "\r\n";
  }
  stream.resize(size);
  return stream;
}

inline std::string MixStream(std::size_t size) {
  std::string stream;
  StreamRandom_c next(12345);
  const char* const attributes = " 0248<4p";
  const std::string words = "ledger total balance account posted ";
  while (stream.size() < size) {
    stream += words.substr(next() % 12, 20 + next() % 16);
    switch (next() % 8) {
    case 0:
      stream += std::string("\x1b=") + static_cast<char>(0x20 + next() % 24) +
                static_cast<char>(0x20 + next() % 80);
      break;
    case 1:
      stream += std::string("\x1bG") + attributes[next() % 8];
      break;
    case 2:
      stream += std::string("\x1bG") + static_cast<char>('A' + next() % 11);
      break;
    case 3:
      stream += "\x1bT";
      break;
    case 4:
      stream += "\x1bR";
      break;
    case 5:
      stream += (next() % 16 == 0) ? "\x1a" : "\r\n";
      break;
    case 6:
      stream += "\x1e\x1f";
      break;
    default:
      stream += "\x1b"
                "E";
      break;
    }
  }
  stream.resize(size);
  EndOutsideASequence(stream);
  return stream;
}

// " 42% [=====>    ] 1.2MB/s" CR, again and again, on the bottom row.
inline std::string ProgressStream(std::size_t size) {
  std::string stream = "\x1b=" + std::string(1, static_cast<char>(0x20 + 24)) + " ";
  for (std::uint32_t n = 0; stream.size() < size; ++n) {
    const std::uint32_t percent = n % 101;
    const std::uint32_t filled = percent / 10;
    stream += " " + std::to_string(percent) + "% [" + std::string(filled, '=') + ">" +
              std::string(10 - filled, ' ') + "] " + std::to_string(n % 10) + ".2MB/s\r";
  }
  stream.resize(size);
  return stream;
}

// Text with embedded attributes, for the whole Wyse-50 screen: words with
// an ESC G attribute cell between them about every 40 bytes (reverse,
// underline, normal), line ends and a cursor address now and then.
inline std::string AttributeStream(std::size_t size) {
  std::string stream;
  StreamRandom_c next(54321);
  const char* const attributes = "048p";
  const std::string words = "customer order quantity shipped invoice ";
  while (stream.size() < size) {
    stream += words.substr(next() % 10, 16 + next() % 24);
    stream += std::string("\x1bG") + attributes[next() % 4];
    if (next() % 4 == 0) {
      stream += "\r\n";
    } else if (next() % 16 == 0) {
      stream += std::string("\x1b=") + static_cast<char>(0x20 + next() % 24) +
                static_cast<char>(0x20 + next() % 80);
    }
  }
  stream.resize(size);
  EndOutsideASequence(stream);
  return stream;
}

// A data-entry form drawn over and over: a box of line-drawing cells,
// labels and addressed fields with attributes, a field erased to its row's
// end, a row deleted and one of blanks.
inline std::string FormStream(std::size_t size) {
  const auto at = [](int row, int column) {
    return "\x1b=" + std::string(1, static_cast<char>(0x20 + row)) +
           std::string(1, static_cast<char>(0x20 + column));
  };
  std::string form = "\x1a" + at(1, 2) + "\x1bGB" + std::string(60, '\0') + "\x1bGC";
  for (std::size_t i = form.find('\0'); i != std::string::npos; i = form.find('\0', i)) {
    form.replace(i, 1, "\x1bGK");
  }
  for (int row = 3; row < 20; row += 2) {
    form += at(row, 4) + "\x1bG0Field " + std::to_string(row) + ":" + at(row, 20) + "\x1bG4" +
            "account posted" + "\x1bG0" + at(row, 40) + "\x1bT" + "\x1bG8total\x1bG0";
  }
  form += at(21, 0) + "\x1bR" + at(22, 0) +
          "\x1b"
          "E" +
          "\x1e";
  std::string stream;
  while (stream.size() < size) {
    stream += form;
  }
  stream.resize(size);
  EndOutsideASequence(stream);
  return stream;
}
