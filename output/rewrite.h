// Changing a finished file: its first bytes overwritten in place, or the
// whole file made anew beside it and put in its place in one step, so that
// the old file stays whole until the new one is complete.
#ifndef DITSMITH_OUTPUT_REWRITE_H_
#define DITSMITH_OUTPUT_REWRITE_H_

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>

// Overwrites the first n bytes of the file name with bytes; the file keeps
// its length. Ends the run (status 1) with "Error: Writing to <name>
// failed: <reason>. Exit." when it cannot; lost, when given, says what the
// file lacks then, before "Exit." ("its chapter marks are lost").
void overwrite_start(const std::string& name, const unsigned char* bytes, std::size_t n,
                     const char* lost = nullptr);

// Makes the file name anew: make reads the old file from in (at its start)
// and writes the new one to out; the new file, with the old one's
// permissions, then takes the old one's place. When it cannot be made
// (a full disk, say), the old file stays as it was, the new one is removed
// and the run ends (status 1) with "Error: Writing to <name> failed:
// <reason>. Exit." (with lost as in overwrite_start). make returns false
// when the old file is not what it expected; the run ends with the same
// message.
void rewrite_file(const std::string& name, const std::function<bool(FILE* in, FILE* out)>& make,
                  const char* lost = nullptr);

// Copies the rest of in to out from where each stands; false on a read or
// write error.
bool copy_rest(FILE* in, FILE* out);

#endif
