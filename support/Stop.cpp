#include "support/Stop.h"

volatile std::sig_atomic_t gStopRequested = 0;
volatile std::sig_atomic_t gTerminateSignal = 0;
volatile std::sig_atomic_t gSuspendRequested = 0;
