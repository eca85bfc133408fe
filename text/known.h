// The characters a learner knows, and the filter that makes any text a
// lesson in them: it keeps the words made only of known characters, as a
// learner would read them (case folded; punctuation outside the set dropped
// from the word's ends), and leaves out the rest. A word is judged as it is
// heard: a character without a code of its own but with a plain form (a
// curly apostrophe, an ellipsis) counts as that form. The filter stands
// between a source and the read loop, so chapters, titles, limits, QRQ, the
// voice and the conditions all see only the words kept.
#ifndef DITSMITH_TEXT_KNOWN_H_
#define DITSMITH_TEXT_KNOWN_H_

#include <memory>
#include <string>
#include <vector>

#include "text/source.h"

// The order in which the Koch method teaches the characters.
inline constexpr char kKochOrder[] = "KMURESNAPTLWI.JZ=FOY,VG5/Q92H38B?47C1D60X";
inline constexpr int kKochCharacters = sizeof kKochOrder - 1;

// The set of the characters given (UTF-8; blanks between them are
// ignored): each upper-cased and taken once, in the order given, as UTF-8.
// Returns "" and sets set, or the reason the characters make no set (empty,
// invalid UTF-8, a character without a Morse code), set untouched.
std::string known_letters(const char* given, std::string& set);

// The first n (1 to kKochCharacters) characters of the Koch order.
std::string koch_letters(int n);

// The upper case of a code point (ASCII, Latin-1, Greek and Cyrillic); any
// other code point is its own.
int fold_case(int cp);

struct known_chars {
  bool any = false;         // every letter and figure with a code is known, no punctuation
  std::vector<int> all;     // the known code points, folded
  std::vector<int> newest;  // a kept word holds one of these; empty: any word
};

// The known characters of a set as known_letters makes it; newest (0 to
// the set's size) of its last characters are the newest.
known_chars make_known(const std::string& set, int newest);

// How the filter judges one word of a source.
enum class verdict {
  blank,  // no characters at all: a run of blanks or an empty line
  left_out,
  kept,
};

// Judges word, as a source hands it on (its ending blank or line feed
// kept), in encoding (kEncodingIso or kEncodingUtf8; invalid UTF-8 is no
// known character). When kept, kept is the word as sent: its characters
// without the punctuation dropped from its ends, plain forms in place of
// characters without a code, in the same encoding, with the word's ending.
verdict judge_word(const char* word, int encoding, const known_chars& k, std::string& kept);

// The source seen through the filter: command words and chapter starts
// pass, words pass in their kept form (a word whose dropped punctuation
// ended a sentence still ends one: sentence_ended), and every other word,
// run of blanks and empty line is left out (so no paragraph sign is sent
// either).
std::unique_ptr<text_source> filter_known(std::unique_ptr<text_source> source, known_chars k);

#endif
