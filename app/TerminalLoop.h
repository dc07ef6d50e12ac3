// The working core: connect, open a screen for the connection, then take the
// waiting keys and batches of received bytes in turn on the one program
// thread, asleep while neither comes, until the connection ends; reconnect
// under -k.
#pragma once

#include "app/Options.h"
#include "emul/TerminalEmulator.h"
#include "net/TcpLink.h"
#include "support/LogFile.h"

void RunTerminalLoop(const Settings_c& settings, TerminalEmulator_i& emulator, LogFile_c& log,
                     boost::asio::io_context& io, const ResolvedEndpoints& endpoints,
                     TcpSocket& socket);
