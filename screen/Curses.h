// The one place that includes curses. The wide-character interface is needed to
// draw bytes from 0xA0 up as their Latin-1 characters, and the function forms of
// the library (no macros) keep names such as clear() and erase() usable in C++.
#pragma once

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#ifndef NCURSES_NOMACROS
#define NCURSES_NOMACROS 1
#endif
#include <curses.h>
