// Two services that end the program instead of converting: the code tables
// as an HTML page, and a guess whether a text file is UTF-8 or ISO 8859-1.
#ifndef DITSMITH_MORSE_LISTING_H_
#define DITSMITH_MORSE_LISTING_H_

#include <cstdio>

// Prints the ISO 8859-1 table (iso 1, rows 0..255) or the UTF-8 table (iso
// 0, rows 0..1920) as an HTML page on standard output; ends the run with
// status 0.
[[noreturn]] void showcodes(int iso);

// Writes the listing to out without ending the run.
void print_codes(int iso, FILE* out);

// Prints "Guessed file format of NAME: UTF-8" or "... ISO 8859-1" (or, for
// a text with a UTF-16 byte-order mark, "... UTF-16, which ditsmith does
// not read (convert it to UTF-8)") and ends the run with status 0; status 1
// with "Error: Cannot open file NAME. Exit." when the file cannot be
// opened. A stopping signal ends the reading (see end_interrupted).
[[noreturn]] void guessencoding(const char* name);

// True when the stream holds a UTF-8 sequence: a lead byte 0xC0-0xDF and a
// continuation byte (the pair is consumed either way), or a lead byte
// 0xE0-0xEF with two, or 0xF0-0xF7 with three, continuation bytes. A file
// that starts with a byte-order mark (EF BB BF) is therefore UTF-8.
bool looks_like_utf8(FILE* in);

#endif
