// The working core: connect, open a screen for the connection, then poll keys
// and the network in turn on the one program thread until the connection ends;
// reconnect under -k.
#pragma once

#include <csignal>
#include <fstream>

#include "app/Options.h"
#include "emul/TerminalEmulator.h"
#include "net/TcpLink.h"

// Raised by the first Ctrl-C and never cleared.
extern volatile std::sig_atomic_t gStopRequested;

// The interrupt handler: raises gStopRequested and does nothing else.
void OnInterrupt(int signal);

// Installs OnInterrupt for SIGINT, for one delivery only: a second Ctrl-C has
// the default effect and ends the process at once.
void InstallInterruptHandler();

void RunTerminalLoop(const Settings_c& settings, TerminalEmulator_i& emulator, std::ofstream& log,
                     boost::asio::io_context& io, const ResolvedEndpoints& endpoints,
                     TcpSocket& socket);
