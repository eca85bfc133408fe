// The interrupt (SIGINT): its handler only records it, and whoever waits
// for input or loops over the text looks at the record and stops.
#ifndef DITSMITH_BASE_INTERRUPT_H_
#define DITSMITH_BASE_INTERRUPT_H_

#include <csignal>

// Set by signalhandler; never cleared during a run.
extern volatile std::sig_atomic_t interrupted;

// SIGINT handler: only records the interrupt (async-signal-safe).
void signalhandler(int signum);

#endif
