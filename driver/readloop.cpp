#include "driver/readloop.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/console.h"
#include "base/timestring.h"
#include "base/utf8.h"
#include "driver/command.h"
#include "driver/voice.h"
#include "output/chapterfile.h"
#include "output/encoder.h"
#include "output/tags.h"
#include "synth/tones.h"

namespace {

// Notes the chapter open now for the list of a book's chapters.
void note_chapter(const cw_param& cwp, run_state& rs) {
  if (rs.listing) rs.lines.push_back({rs.chapter, chapter_title(tags_of(rs.chapter, cwp)), rs.chapter_words, rs.chapter_ms});
}

// Most characters of a heading line that titles a chapter.
constexpr std::size_t kMaxHeading = kMaxTitle;

// The heading line read so far titles its chapter: its words, one blank
// between them.
void end_heading(cw_param& cwp, run_state& rs) {
  if (!rs.heading) return;
  rs.heading = false;
  std::string title;
  for (const char c : rs.heading_text) {
    const bool blank = c == ' ' || c == '\n' || c == '\t';
    if (!blank) {
      title += c;
    } else if (!title.empty() && title.back() != ' ') {
      title += ' ';
    }
  }
  if (!title.empty() && title.back() == ' ') title.pop_back();
  cwp.chapter_label = rs.label = cut_characters(title, kMaxHeading);
  title_chapter(rs.chapter, cwp);
}

// Ends the chapter open now and begins the next, titled label: a new file,
// or a mark when the run keeps one file. heading: the mark is titled by the
// chapter's heading line once it is read.
void start_next_chapter(const std::string& label, cw_param& cwp, run_state& rs, bool heading = false) {
  end_heading(cwp, rs);
  voice_chapter(cwp, rs);
  note_chapter(cwp, rs);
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
  cwp.chapter_label = label;
  std::string previous = cwp.outfilename;
  begin_chapter(rs.chapter, cwp, heading);
  rs.heading = heading;
  rs.heading_text.clear();
  if (cwp.outfilename != previous) rs.file_words = 0;
}

// A chapter of the source begins, with its title. The unit being spoken
// ends first, its words kept back still in the chapter before.
// In one file, a plain text's chapter (a separator, no title of its own)
// is titled by its heading line: the separator word and the rest of its
// line ("CHAPTER IV. The Storm").
void start_source_chapter(const char* title, cw_param& cwp, run_state& rs) {
  const std::string label = title;
  voice_chapter(cwp, rs);
  rs.label = label;
  rs.part = 1;
  start_next_chapter(rs.label, cwp, rs, label.empty() && !rs.listing && encoder_one_file());
}

}  // namespace

bool ends_sentence(const char* word) {
  std::size_t len = std::strlen(word);
  return len >= 2 && std::strchr(".!?", word[len - 2]) != nullptr;
}

void close_chapter(cw_param& cwp, run_state& rs) {
  end_heading(cwp, rs);
  note_chapter(cwp, rs);
  closefile(rs.chapter_words, rs.chapter_ms, cwp);
}

void handle_word(const piece& p, cw_param& cwp, run_state& rs) {
  if (voice_takes(p, cwp, rs)) return;
  if (rs.split == 2) {
    // A limit splits the chapter: its next file keeps its title, numbered.
    rs.part++;
    start_next_chapter(rs.label.empty() ? "" : rs.label + " (" + std::to_string(rs.part) + ")", cwp, rs);
  }

  const char* word = p.text;
  if (rs.heading && p.kind == piece_kind::word) {
    rs.heading_text += word;
    const std::size_t len = std::strlen(word);
    if ((len > 0 && word[len - 1] == '\n') || character_count(rs.heading_text) >= kMaxHeading) end_heading(cwp, rs);
  }
  if (p.kind == piece_kind::command) {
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

bool read_loop(text_source& source, cw_param& cwp, run_state& rs) {
  rs.label = cwp.chapter_label;
  for (;;) {
    const piece p = source.next(cwp);
    switch (p.kind) {
      case piece_kind::end:
        return false;
      case piece_kind::interrupt:
        return true;
      case piece_kind::chapter:
        start_source_chapter(p.text, cwp, rs);
        continue;
      case piece_kind::word:
      case piece_kind::command:
        handle_word(p, cwp, rs);
        break;
    }
    progress_update(source.bytes_done(), rs.closed_ms + rs.chapter_ms, rs.chapter);
  }
}

void print_chapter_list(const run_state& rs) {
  console_pause();
  std::printf("Chapter   Words      Time  Title\n");
  for (const chapter_line& l : rs.lines)
    std::printf("%7d %7lld %9s  %s\n", l.number, l.words, timestring(l.ms).c_str(), l.title.c_str());
  std::printf("\n");
}
