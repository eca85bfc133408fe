#include "base/interrupt.h"

volatile std::sig_atomic_t interrupted = 0;

void signalhandler(int signum) { interrupted = signum; }
