// Drills: practice text made instead of read, behind the same source
// interface as plain text and books. Each is drawn from its own generator
// under the run's seed (so -r repeats it byte for byte), is made of the
// known characters (text/known.h; the whole Koch order when none are
// given), and goes on without end: the read loop ends it at the size the
// run asks for. The drills:
//   groups=N   random groups of N known characters (default 5)
//   words=N    the input's N most frequent words made of the known
//              characters (any letters and figures without a set), in
//              random order, each once per round (default 100)
//   calls      callsigns of the usual shapes (morse/traffic.h)
//   qso        ragchew QSOs, one after the other
//   contest    contest contacts, one after the other
// Groups, calls and signal reports are spelled out by the voice. Drill
// text is UTF-8.
#ifndef DITSMITH_TEXT_DRILL_H_
#define DITSMITH_TEXT_DRILL_H_

#include <memory>
#include <string>
#include <vector>

#include "synth/random.h"
#include "text/known.h"
#include "text/source.h"

enum class drill_kind { groups, words, calls, qso, contest };

struct drill_spec {
  drill_kind kind = drill_kind::groups;
  int size = 0;  // groups: characters a group; words: how many words; else 0
};

// Limits of the drills' sizes, and the size of a drill when the run gives
// none (no -l, no -d), in words.
inline constexpr int kMaxGroupLength = 20;
inline constexpr int kMaxDrillWords = 100000;
inline constexpr int kDrillWords = 100;

// Parses the value of --drill ("groups", "groups=5", "words=200", "calls",
// "qso", "contest"). Returns "" and sets spec, or the error message.
std::string parse_drill(const char* value, drill_spec& spec);

// What the drill is, for the settings summary ("groups of 5 characters").
std::string drill_description(const drill_spec& spec);

// The words drill reads the input; the others read none.
bool drill_reads_input(const drill_spec& spec);

// The n most frequent words of source that k keeps, upper-cased and in
// UTF-8, most frequent first (ties in the order they first come); read to
// its end here, in the encoding of cwp.
std::vector<std::string> frequent_words(text_source& source, const known_chars& k, int n, cw_param& cwp);

// One group of length characters drawn from k.all (UTF-8), holding one of
// k.newest when there are newest characters.
std::string make_group(rng& r, const known_chars& k, int length);

// The drill's source under seed, its characters the known set (UTF-8 as
// known_letters makes it; "" for the whole Koch order, and for the words
// drill every letter and figure) with its newest characters. The words drill reads input to its end first. Ends the run
// (status 1) with a message when the known characters cannot make the
// drill (no callsign of them, no word of the input). Sets the run's
// encoding to UTF-8.
std::unique_ptr<text_source> open_drill(const drill_spec& spec, const std::string& known, int newest,
                                        unsigned long long seed, std::unique_ptr<text_source> input, cw_param& cwp);

#endif
