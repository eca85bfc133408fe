// The Morse code tables. A code string is written with "." (dit), "-" (dah)
// and " " (a space symbol: silence of space_len samples). iso8859 serves
// ISO 8859-1 bytes and the ASCII part of UTF-8 text; utf8table serves the
// code points that UTF-8 text carries in multi-byte sequences. A null entry
// means "no code". Both tables are constant and built into the program.
#ifndef DITSMITH_MORSE_CODETABLE_H_
#define DITSMITH_MORSE_CODETABLE_H_

#include <array>

inline constexpr int kIsoTableSize = 256;
inline constexpr int kUtf8TableSize = 1921;  // U+0000 to U+0780

extern const std::array<const char*, kIsoTableSize> iso8859;
extern const std::array<const char*, kUtf8TableSize> utf8table;

// Code of byte 0..255 in iso8859, or nullptr when it has none (or the value
// is out of range).
const char* isocode(int byte);

// Code of a Unicode code point in utf8table; nullptr when it has none,
// including every code point of 1921 or more and every negative value.
const char* utf8code(int codepoint);

#endif
