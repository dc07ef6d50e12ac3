// The one way ravelhost listens: the demo, replay and serve.
#pragma once

#include <string>

// A listening TCP socket (closed on exec) on bind: an IPv4 or IPv6 address,
// or localhost for 127.0.0.1. Port 0 takes a free one; port is set to the one
// taken. Throws std::runtime_error, saying why, when it cannot.
int Listen(const std::string& bind, unsigned short& port);
