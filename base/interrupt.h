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

// The stopping signals, by number and name.
struct stopping_signal {
  int number;
  const char* name;
};
inline constexpr stopping_signal kStoppingSignals[] = {
    {SIGINT, "SIGINT"},
    {SIGTERM, "SIGTERM"},
    {SIGHUP, "SIGHUP"},
};

// Name of the stopping signal number ("SIGINT" for any other).
const char* signal_name(int number);

// A stopping signal came before the conversion began (while a file named
// on the command line is read, say): prints "Caught <name>. Terminating."
// and ends the run with status 0, as an interrupted conversion does.
[[noreturn]] void end_interrupted();

#endif
