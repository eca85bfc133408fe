// The read loop: the text source hands on words, command words and chapter
// starts; each word starts a new chapter when a chapter limit has come to
// a sentence end, then goes to the in-text commands or, mapped, to word
// rendering with the voice's speech around it; rendered words and their
// time (speech included) are counted for the chapter lines, QRQ and the
// totals.
#ifndef DITSMITH_DRIVER_READLOOP_H_
#define DITSMITH_DRIVER_READLOOP_H_

#include <string>
#include <vector>

#include "base/cwparam.h"
#include "base/interrupt.h"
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
  std::vector<chapter_line> lines;
};

// Handles one word or command word of the source: the voice may keep it
// back until its sentence is complete (speech before the Morse); a chapter
// limit that
// has come to a sentence end starts the next chapter first (a titled
// chapter's next file is titled "<title> (<part>)"); then the command is
// carried out or the word mapped and rendered; then QRQ and the limits.
void handle_word(const piece& p, cw_param& cwp, run_state& rs);

// Reports and closes the chapter open now, at the end of the run (and
// notes it for the list).
void close_chapter(cw_param& cwp, run_state& rs);

// Takes the source's pieces until its end (returns false) or an interrupt
// (returns true). The chapter open at the start is titled by
// cwp.chapter_label.
bool read_loop(text_source& source, cw_param& cwp, run_state& rs);

// Whether the word ends a sentence: the byte before its last one is a full
// stop, "!" or "?".
bool ends_sentence(const char* word);

// Prints the list of closed chapters: number, words, audio time and title.
void print_chapter_list(const run_state& rs);

#endif
