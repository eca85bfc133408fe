// The program: start-up in its fixed order, the conversion of the input
// into chapter files, and the totals at the end.
#ifndef DITSMITH_DRIVER_CONVERSION_H_
#define DITSMITH_DRIVER_CONVERSION_H_

// Runs ditsmith with the process's arguments; returns the exit status (0
// after a conversion, also one ended by an interrupt). Fatal errors end the
// process with status 1 from where they occur.
int ditsmith_main(int argc, char** argv);

#endif
