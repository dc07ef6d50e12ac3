/*
 * Wakes the loop through the signal pipe: the byte written is 0 and later discarded, since the
 * flags carry the request.
 */
#include "support/Stop.h"

#include "support/SignalPipe.h"

volatile std::sig_atomic_t gStopRequested = 0;
volatile std::sig_atomic_t gTerminateSignal = 0;
volatile std::sig_atomic_t gSuspendRequested = 0;

bool OpenWakePipe() {
  return OpenSignalPipe();
}

void WakeLoop() noexcept {
  WriteSignalByte(0);
}

int WakeFd() {
  return SignalPipeFd();
}

void DrainWakeUps() {
  static_cast<void>(TakeSignalBytes());
}
