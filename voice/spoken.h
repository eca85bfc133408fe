// What the voice says for a word: the word as written, folded to what a
// speech engine reads (plain forms, blanks), without prosigns; spelled
// character by character for a call or a group.
#ifndef DITSMITH_VOICE_SPOKEN_H_
#define DITSMITH_VOICE_SPOKEN_H_

#include <string>

// The text spoken for a word as the read loop collected it, in UTF-8: each
// character with a plain form folded to it, control characters and the
// ending blank or line feed as blanks (runs of blanks as one, none at the
// ends), prosigns ("<" to ">") left out. ISO 8859-1 text is converted;
// invalid UTF-8 bytes are dropped. Spelled (a callsign, a group): a blank
// between every two characters, so each is said by its name.
std::string spoken_text(const char* word, int encoding, bool spell = false);

#endif
