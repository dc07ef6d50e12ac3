// How many data segments a TCP socket has received, as its kernel counts
// them: a test's measure of how many writes the other end made, where Nagle
// is off there. A unit of its own: the kernel's header and the C library's
// define the same names.
#pragma once

unsigned DataSegmentsIn(int socket);
