/*
 * Hands the process's arguments on and returns the resulting exit status.
 */
#include "driver/conversion.h"

int main(int argc, char** argv) { return ditsmith_main(argc, argv); }
