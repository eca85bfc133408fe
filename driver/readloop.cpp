#include "driver/readloop.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/console.h"
#include "base/fatal.h"
#include "driver/command.h"
#include "driver/voice.h"
#include "output/chapterfile.h"
#include "synth/tones.h"

volatile std::sig_atomic_t interrupted = 0;

void signalhandler(int signum) { interrupted = signum; }

namespace {

constexpr int kEndOfInput = -1;
constexpr int kInterrupted = -2;

int next_byte(text_input& in) {
  if (interrupted) return kInterrupted;
  if (in.pos < in.len) return in.data[in.pos++];
  if (in.fd < 0) return kEndOfInput;
  for (;;) {
    // The stopping signals are installed without SA_RESTART, so a read
    // blocked on a terminal or a pipe returns here at once.
    ssize_t got = read(in.fd, in.block, sizeof in.block);
    if (interrupted) return kInterrupted;
    if (got > 0) {
      in.offset += got;
      in.data = in.block;
      in.len = static_cast<std::size_t>(got);
      in.pos = 1;
      return in.data[0];
    }
    if (got == 0) return kEndOfInput;
    if (errno != EINTR) fatal("Error: Cannot read input: %s. Exit.\n", std::strerror(errno));
  }
}

void start_next_chapter(cw_param& cwp, run_state& rs) {
  voice_chapter(cwp, rs);
  end_chapter(rs.chapter_words, rs.chapter_ms, cwp);
  rs.closed_words += rs.chapter_words;
  rs.closed_ms += rs.chapter_ms;
  rs.chapter_words = 0;
  rs.chapter_ms = 0;
  rs.chapter++;
  if (cwp.qrq != 0 && cwp.reset_qrq != 0) {
    cwp.wpm = cwp.start_wpm;
    init_cw(cwp);
  }
  rs.split = 0;
  std::string previous = cwp.outfilename;
  begin_chapter(rs.chapter, cwp);
  if (cwp.outfilename != previous) rs.file_words = 0;
}

}  // namespace

bool ends_sentence(const char* word) {
  std::size_t len = std::strlen(word);
  return len >= 2 && std::strchr(".!?", word[len - 2]) != nullptr;
}

void handle_word(const char* word, cw_param& cwp, run_state& rs) {
  if (voice_takes(word, cwp, rs)) return;
  if (cwp.chapterstr == word || rs.split == 2) start_next_chapter(cwp, rs);

  if (word[0] == '|') {
    command(word, cwp);
  } else {
    int ms = voice_word(word, cwp, rs);
    rs.chapter_ms += ms;
    rs.qrq_ms += ms;
    rs.chapter_words++;
    rs.file_words++;
  }
  if (cwp.comment == 2) cwp.comment = 0;

  if (cwp.qrq != 0 && rs.qrq_ms > cwp.qrq * 60000LL) {
    // The speed stops at the largest int rather than wrapping round.
    if (cwp.wpm < INT_MAX) cwp.wpm++;
    init_cw(cwp);
    console_pause();
    std::printf("QRQ: %dwpm\n", cwp.wpm);
    rs.qrq_ms = 0;
  }

  if (rs.split != 0 || (cwp.chapterseconds != 0 && rs.chapter_ms / 1000 >= cwp.chapterseconds) ||
      (cwp.chapterwords != 0 && rs.chapter_words == cwp.chapterwords)) {
    rs.split = ends_sentence(word) ? 2 : 1;
  }
}

namespace {

// Takes one byte of text: drops carriage returns and comments, collects it
// and hands on the word it completes.
void take_byte(int c, char* word, int& len, text_input& in, cw_param& cwp, run_state& rs) {
  if (c == '\r') return;
  if (c == '#') cwp.comment = 1;
  if (cwp.comment != 0) {
    if (c != '\n') return;
    cwp.comment = 2;
  }
  word[len++] = static_cast<char>(c);
  if (c == ' ' || c == '\n' || len == kMaxWord) {
    word[len] = '\0';
    handle_word(word, cwp, rs);
    len = 0;
    progress_update(in.fd < 0 ? static_cast<long long>(in.pos) : in.offset - static_cast<long long>(in.len - in.pos),
                    rs.closed_ms + rs.chapter_ms, rs.chapter);
  }
}

}  // namespace

bool read_loop(text_input& in, cw_param& cwp, run_state& rs) {
  char word[kMaxWord + 1];
  int len = 0;
  // A byte-order mark at the very start says how the text is encoded and is
  // no part of it, in either encoding (it would join the first word and
  // keep a separator there from matching).
  static constexpr unsigned char kByteOrderMark[] = {0xEF, 0xBB, 0xBF};
  int mark = 0;  // bytes of the mark seen so far; -1 once past the start
  for (;;) {
    int c = next_byte(in);
    if (c == kInterrupted) return true;
    if (c == kEndOfInput || c == 4) return false;
    if (mark >= 0) {
      if (c == kByteOrderMark[mark]) {
        mark = mark + 1 < 3 ? mark + 1 : -1;
        continue;
      }
      // Not a mark after all: its first bytes are text.
      for (int i = 0; i < mark; i++) take_byte(kByteOrderMark[i], word, len, in, cwp, rs);
      mark = -1;
    }
    take_byte(c, word, len, in, cwp, rs);
  }
}
