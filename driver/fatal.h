// The one way a run ends on an unrecoverable failure.
#ifndef DITSMITH_DRIVER_FATAL_H_
#define DITSMITH_DRIVER_FATAL_H_

// Prints the printf-style message to standard error as it stands (callers
// supply "Error: ..." and the line feed) and ends the process with status 1.
[[noreturn]] void fatal(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

#endif
