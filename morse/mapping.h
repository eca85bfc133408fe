// Character mappings: substitute text for characters of the input, most
// often for characters without a Morse code ("ä" to "ae"). One table serves
// ISO 8859-1 input and one UTF-8 input; each is loaded from a mapping file
// named in the "[mappings]" section of a configuration file. A replacement
// is plain text that is rendered like input, prosign brackets included, and
// is never mapped again.
#ifndef DITSMITH_MORSE_MAPPING_H_
#define DITSMITH_MORSE_MAPPING_H_

#include <string>

#include "base/cwparam.h"

enum { kIsoTable = 0, kUtf8Table = 1 };

// Loads the mapping file name into table kIsoTable or kUtf8Table, replacing
// what the table held. Lines are "K=text" (ISO: one key byte, up to 3 bytes
// of text; UTF-8: one ASCII key byte, any two bytes, or one whole character
// of three or four bytes, kept as its code point; up to 5 bytes of text).
// A file that cannot be opened gives a warning and changes nothing; at 255
// entries a warning is printed and the rest of the file is not read.
void loadmapping(const char* name, int table, cw_param& cwp);

// Handles one line of a configuration file's "[mappings]" section:
// "isomapfile=NAME" or "utf8mapfile=NAME" loads that file; other lines are
// ignored.
void mapping_line(const char* line, cw_param& cwp);

// Returns word with the mappings of the table of the current encoding
// applied; the word unchanged when that table is not loaded. UTF-8 words are
// matched by character, of any length; a character cut short passes
// unchanged. The result may be up to five times as long as the word.
std::string mapstring(const char* word, const cw_param& cwp);

#endif
