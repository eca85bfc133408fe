// The read loop: the input is streamed byte by byte and cut into words at a
// blank, a line feed or 1024 bytes; carriage returns and comments ("#" to the
// end of the line) are dropped. Each word starts a new chapter when it is
// the separator or a chapter limit has come to a sentence end, then goes to
// the in-text commands or, mapped, to word rendering; rendered words and
// their time are counted for the chapter lines, QRQ and the totals.
#ifndef DITSMITH_DRIVER_READLOOP_H_
#define DITSMITH_DRIVER_READLOOP_H_

#include <csignal>
#include <cstddef>

#include "base/cwparam.h"

inline constexpr int kMaxWord = 1024;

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
};

// The text being converted: a file descriptor read in blocks, or a block of
// memory (fd -1).
struct text_input {
  int fd = -1;
  const unsigned char* data = nullptr;
  std::size_t len = 0;
  std::size_t pos = 0;
  long long offset = 0;  // bytes read from fd so far
  unsigned char block[65536];
};

// Set by signalhandler to the number of the signal that stops the run; the
// read loop stops at the next byte once set.
extern volatile std::sig_atomic_t interrupted;

// Handler of the signals that stop a conversion (SIGINT, SIGTERM, SIGHUP):
// only records which one came (async-signal-safe).
void signalhandler(int signum);

// Whether the word ends a sentence: the byte before its last one is a full
// stop, "!" or "?".
bool ends_sentence(const char* word);

// Handles one complete word (terminated, with its ending blank or line
// feed).
void handle_word(const char* word, cw_param& cwp, run_state& rs);

// Reads and handles words until the end of the input or byte 4 (returns
// false) or an interrupt (returns true). A byte-order mark (EF BB BF) at the
// very start is skipped. Bytes after the last blank or line feed are
// discarded. Ends the run (status 1) when the input cannot be read.
bool read_loop(text_input& in, cw_param& cwp, run_state& rs);

#endif
