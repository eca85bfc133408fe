/*
 * Stores a signal's number in a flag and later reports it by name.
 */
#include "base/interrupt.h"

#include <cstdio>

#include "base/console.h"
#include "base/fatal.h"

volatile std::sig_atomic_t interrupted = 0;

// A later signal overwrites the number of an earlier one.
void signalhandler(int signum) { interrupted = signum; }

const char* signal_name(int number) {
  for (const auto& s : kStoppingSignals)
    if (s.number == number) return s.name;
  return "SIGINT";
}

void end_interrupted() {
  console_pause();
  std::printf("Caught %s. Terminating.\n", signal_name(interrupted));
  end_run(0);
}
