/*
 * Prints a fatal message, runs the registered cleanup and leaves through end_run, which offers the
 * status to a replaceable handler before std::exit.
 */
#include "base/fatal.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "base/console.h"

namespace {

void (*end_run_handler)(int) = nullptr;
void (*fatal_cleanup)() = nullptr;

}  // namespace

void end_run(int status) {
  if (end_run_handler != nullptr) end_run_handler(status);
  // Also catches a handler that returns, since coming back from a [[noreturn]] function is
  // undefined behaviour.
  std::exit(status);
}

void set_end_run_handler(void (*handler)(int status)) { end_run_handler = handler; }

void set_fatal_cleanup(void (*cleanup)()) { fatal_cleanup = cleanup; }

void fatal(const char* fmt, ...) {
  console_pause();  // no progress line in the way; what was printed stays in order
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(stderr, fmt, ap);
  va_end(ap);
  if (auto cleanup = std::exchange(fatal_cleanup, nullptr)) cleanup();
  end_run(1);
}
