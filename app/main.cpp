#include <clocale>

#include "app/RunTerminal.h"
#include "app/Signals.h"

int main(int argc, char** argv) {
  // The user's locale lets curses show line-drawing cells as box-drawing
  // characters, and Latin-1 bytes as their characters, in a UTF-8 terminal.
  // A locale that cannot be set leaves the C locale, which curses also
  // draws, with stand-ins for what it cannot show.
  static_cast<void>(std::setlocale(LC_ALL, ""));
  const int status = RunMain(argc, argv);
  EndByTerminateSignal();
  return status;
}
