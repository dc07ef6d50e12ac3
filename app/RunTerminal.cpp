#include "app/RunTerminal.h"

#include <boost/system/system_error.hpp>
#include <fstream>
#include <iostream>
#include <memory>

#include "app/Signals.h"
#include "app/TerminalLoop.h"
#include "emul/Wyse50Emulator.h"

int RunTerminal(const Settings_c& settings) {
  std::shared_ptr<TerminalEmulator_i> emulator;
  if (settings.mEmulationMode == EmulationMode::Wy50) {
    emulator = std::make_shared<Wyse50Emulator_c>();
  } else {
    emulator = std::make_shared<NullEmulator_c>();
  }

  InstallSignalHandlers();

  std::ofstream log;
  if (!settings.mLogFileName.empty()) {
    log.open(settings.mLogFileName, std::ios::out | std::ios::binary | std::ios::trunc);
    if (!log.is_open()) {
      std::cout << "Can't open log file: " << settings.mLogFileName << std::endl;
      return 1;
    }
  }

  boost::asio::io_context io;

  ResolvedEndpoints endpoints;
  try {
    endpoints = ResolveHost(io, settings.mHostName, settings.mPort);
  } catch (const std::exception& error) {
    std::cout << "Can't resolve host-name with error: " << error.what() << std::endl;
    return 1;
  }

  TcpSocket socket(io);
  RunTerminalLoop(settings, *emulator, log, io, endpoints, socket);
  if (log.is_open()) {
    // The session went on whatever the log's fate (the screen matters more),
    // but a recording that lost bytes must not pass for a complete one.
    log.close();
    if (log.fail()) {
      std::cout << "Can't write log file: " << settings.mLogFileName << std::endl;
    }
  }
  return 0;
}
