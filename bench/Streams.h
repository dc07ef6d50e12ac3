// The benchmark streams: plain text with CR LF, and a Wyse-50 mix with a
// sequence about every 50 bytes. Only supported sequences, so a stream never
// ends the connection.
#pragma once

#include <cstdint>
#include <string>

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
  std::uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7FFF;
  };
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
  // Never end inside a sequence.
  const std::size_t esc = stream.rfind('\x1b');
  if (esc != std::string::npos && esc + 4 > stream.size()) {
    stream.resize(esc);
  }
  return stream;
}
