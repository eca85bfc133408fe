// The read loop: the text source hands on words, command words and chapter
// starts; each word goes first to the next stage of its path (rs.next: the
// keyer, or the voice in front of it, morse/keyer.h), which may keep it back
// and hand it back later. A word handed back or not kept starts a new
// chapter when a chapter limit has come to a sentence end, then goes to the
// in-text commands or to the next stage to be rendered; rendered words and
// the time the stage reports (speech included) are counted for the chapter
// lines, QRQ and the totals. The read loop never asks whether the voice is
// on.
#ifndef DITSMITH_DRIVER_READLOOP_H_
#define DITSMITH_DRIVER_READLOOP_H_

#include <string>
#include <utility>
#include <vector>

#include "base/cwparam.h"
#include "base/interrupt.h"
#include "morse/keyer.h"
#include "text/source.h"

// One closed chapter file, for the list of a book's chapters.
struct chapter_line {
  int number;
  std::string title;
  long long words;
  long long ms;
};

// Counters of one conversion; times are rendered milliseconds.
struct run_state {
  int chapter = 0;
  // 64 bits: a long text renders more milliseconds than an int holds.
  long long chapter_words = 0;
  long long chapter_ms = 0;
  long long closed_words = 0;
  long long closed_ms = 0;
  long long qrq_ms = 0;
  int split = 0;       // 0 none due, 1 waiting for a sentence end, 2 next word splits
  long long file_words = 0;  // rendered words in the file open now (chapters may share one)
  std::string label;   // the source's title of the chapter being read; "" none
  bool heading = false;      // one file: the chapter is titled by its heading line, being read
  std::string heading_text;  // its words so far
  int part = 1;        // files of that chapter so far (the chapter limits split it)
  bool listing = false;            // keep a line per closed chapter (a book's)
  bool seed_shown = false;         // a "Conditions:" line has shown the seed
  std::vector<chapter_line> lines;
  // The filter of known characters: each chapter reports the words it kept
  // (its rendered words) of all it read.
  bool filtered = false;
  long long chapter_left_out = 0;
  long long closed_left_out = 0;
  long long taken = 0;  // words taken from the source, for a drill's length
  bool spell = false;   // the word being handled is spelled out when spoken
  bool stop = false;    // it ended a sentence before a filter dropped its full stop
  // The chapters chosen (--chapters) as ranges, from and to (INT_MAX: the
  // last); empty: all. The others are read, their commands carried out,
  // but not rendered, and make no file.
  std::vector<std::pair<int, int>> chosen;
  bool rendering = true;   // the chapter being read is chosen and its file open
  bool file_open = false;  // a file is open (one file: the run's, also between chosen chapters)
  bool pending_end = false;     // one file: a chosen chapter ended, its words not yet reported
  long long pending_words = 0;  // and its words and time
  long long pending_ms = 0;
  word_stage* next = &keyer();  // where words go: the chain the run's set-up builds
};

// The chapters a list names, "3-7,12" ("5-": 5 to the last), as ranges;
// false when it is malformed (empty items, signs, blanks, a range running
// backwards, a number beyond int).
bool parse_chapter_list(const std::string& list, std::vector<std::pair<int, int>>& out);

// Whether chapter is chosen (always, with no ranges).
bool chapter_chosen(const std::vector<std::pair<int, int>>& chosen, int chapter);

// Opens chapter's file, the first of the run, with its 100 ms of silence
// at the start.
void open_first_file(int chapter, cw_param& cwp, run_state& rs);

// Handles one word or command word of the source (rs.spell and rs.stop say
// what the source knows of it): rs.next takes it first and may keep it back
// (the voice, until its sentence is complete) or hand words kept back
// before; each word it hands back, then this one unless it was kept, is
// handled in turn: a chapter limit that has come to a sentence end starts
// the next chapter first (a titled chapter's next file is titled "<title>
// (<part>)"); then the command is carried out (and handed on) or the word
// rendered by rs.next; then QRQ and the limits.
void handle_word(const piece& p, cw_param& cwp, run_state& rs);

// The end of the input: rs.next ends what it holds, its speech counted, the
// words it kept back handled.
void end_input(cw_param& cwp, run_state& rs);

// Reports and closes the chapter open now, at the end of the run (and
// notes it for the list); nothing when no file is open.
void close_chapter(cw_param& cwp, run_state& rs);

// Takes the source's pieces until its end (returns false, after end_input)
// or an interrupt (returns true). The chapter open at the start is titled by
// cwp.chapter_label. A source without end (a drill) ends once -l words
// are taken or -d seconds rendered, whichever comes first; without either,
// after kDrillWords words.
bool read_loop(text_source& source, cw_param& cwp, run_state& rs);

// Whether the word ends a sentence: the byte before its last one is a full
// stop, "!" or "?".
bool ends_sentence(const char* word);

// Prints the "Conditions:" line, the conditions in force (QSB, flutter, QRN,
// QRM, fist, chirp) and the seed that repeats them, when one is on or -r
// gave the seed and no such line has shown the seed yet: in the summary,
// or later, the first time a command word of the text switches one on.
void show_conditions(const cw_param& cwp, run_state& rs);

// Whether the word being handled ends a sentence: ends_sentence, or its
// source says it did before a filter dropped the stop (rs.stop).
bool ends_sentence(const char* word, const run_state& rs);

// "Kept: <kept> of <kept + left_out> words (<share>%)", the filter's
// report of a chapter or of the run.
void print_kept(long long kept, long long left_out);

// Prints the list of closed chapters: number, words, audio time and title.
void print_chapter_list(const run_state& rs);

#endif
