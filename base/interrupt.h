// The signals that stop a conversion (SIGINT, SIGTERM, SIGHUP): the handler
// only records which one came, and whoever waits for input or loops over
// the text looks at the record and stops.
#ifndef DITSMITH_BASE_INTERRUPT_H_
#define DITSMITH_BASE_INTERRUPT_H_

#include <csignal>

// Set by signalhandler to the number of the signal that stops the run;
// never cleared during a run.
extern volatile std::sig_atomic_t interrupted;

// Handler of the stopping signals: only records which one came
// (async-signal-safe).
void signalhandler(int signum);

#endif
