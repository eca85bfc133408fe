// The one way a run ends on an unrecoverable failure, and the one place
// where any run ends early.
#ifndef DITSMITH_BASE_FATAL_H_
#define DITSMITH_BASE_FATAL_H_

// Prints the printf-style message to standard error as it stands (callers
// supply "Error: ..." and the line feed) and ends the process with status 1.
[[noreturn]] void fatal(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Ends the process with status through std::exit, or calls the handler set
// by set_end_run_handler. A handler must not return (a fuzzing harness
// throws); if it does, the process exits all the same.
[[noreturn]] void end_run(int status);

// Replaces std::exit in end_run; nullptr restores it.
void set_end_run_handler(void (*handler)(int status));

// Work that a fatal error does after its message and before the run ends:
// the output writes what it was handed and closes its files. One at a time;
// nullptr removes it. It runs at most once: it is removed before it runs,
// so a fatal error inside it ends the run at once.
void set_fatal_cleanup(void (*cleanup)());

#endif
