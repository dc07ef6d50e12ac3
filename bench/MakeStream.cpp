// Writes a benchmark stream to a file: make-stream text|mix|progress|form|attributes SIZE FILE.
#include <fstream>
#include <string>

#include "Streams.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    return 2;
  }
  // A kind that matches none of the four names below gives the plain text stream.
  const std::string kind = argv[1];
  // SIZE counts bytes; an argument that does not begin with a number makes stoul throw, which ends
  // the program before FILE is opened.
  const std::size_t size = std::stoul(argv[2]);
  std::ofstream(argv[3], std::ios::binary) << (kind == "mix"          ? MixStream(size)
                                               : kind == "progress"   ? ProgressStream(size)
                                               : kind == "form"       ? FormStream(size)
                                               : kind == "attributes" ? AttributeStream(size)
                                                                      : TextStream(size));
  return 0;
}
