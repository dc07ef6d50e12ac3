// The working core: connect, open a screen for the connection, then take the
// waiting keys and batches of received bytes in turn on the one program
// thread, asleep while neither comes, until the connection ends; reconnect
// under -k.
#pragma once

#include "app/Options.h"
#include "emul/TerminalEmulator.h"
#include "net/TcpLink.h"
#include "support/LogFile.h"

// The check every wait of the run asks (a send to a host that does not read,
// a write of the log, the name lookup): it acts on Ctrl-Z and on a terminal
// that went away as the loop does, and returns whether the run must end.
bool WaitMustEnd();

void RunTerminalLoop(const Settings_c& settings, TerminalEmulator_i& emulator, LogFile_c& log,
                     boost::asio::io_context& io, const ResolvedEndpoints& endpoints,
                     TcpSocket& socket);
