#include "driver/readloop.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/console.h"
#include "base/timestring.h"
#include "base/utf8.h"
#include "driver/command.h"
#include "output/chapterfile.h"
#include "output/encoder.h"
#include "output/tags.h"
#include "text/drill.h"
#include "synth/buffers.h"
#include "synth/tones.h"

namespace {

// Notes the chapter open now for the list of a book's chapters.
void note_chapter(const cw_param& cwp, run_state& rs) {
  if (rs.listing) rs.lines.push_back({rs.chapter, chapter_title(tags_of(rs.chapter, cwp)), rs.chapter_words, rs.chapter_ms});
}

// Adds the time the next stage wrote to the chapter's and to QRQ's.
void count_time(const stage_time& t, run_state& rs) {
  rs.chapter_ms += t.morse_ms + t.added_ms;
  rs.qrq_ms += t.morse_ms + t.added_ms;
}

void handle_due(const handed_word& w, cw_param& cwp, run_state& rs);

// What the next stage hands back: its time, then the words it kept back,
// handled in their order (until an interrupt).
void hand_back(const released& r, cw_param& cwp, run_state& rs) {
  count_time(r.spent, rs);
  for (const kept_word& k : r.words) {
    if (interrupted) break;
    handle_due(k.handed(), cwp, rs);
  }
}

// The next stage ends what it holds in the chapter open now.
void chapter_changes(cw_param& cwp, run_state& rs) {
  released r;
  rs.next->chapter_ends(cwp, r);
  hand_back(r, cwp, rs);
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
// chapter's heading line once it is read. A chapter not chosen makes
// neither: a file of its own is closed at once, the one file's chapter
// ends when the next chosen chapter begins (or the run ends).
void start_next_chapter(const std::string& label, cw_param& cwp, run_state& rs, bool heading = false) {
  end_heading(cwp, rs);
  chapter_changes(cwp, rs);
  if (rs.rendering) {
    note_chapter(cwp, rs);
    if (rs.filtered) print_kept(rs.chapter_words, rs.chapter_left_out);
    if (encoder_one_file()) {
      rs.pending_end = true;
      rs.pending_words = rs.chapter_words;
      rs.pending_ms = rs.chapter_ms;
    } else {
      end_chapter(rs.chapter_words, rs.chapter_ms, cwp);
      rs.file_open = false;
    }
    rs.closed_words += rs.chapter_words;
    rs.closed_ms += rs.chapter_ms;
    rs.closed_left_out += rs.chapter_left_out;
    rs.chapter_words = 0;
    rs.chapter_ms = 0;
    rs.chapter_left_out = 0;
  }
  rs.chapter++;
  if (cwp.qrq != 0 && cwp.reset_qrq != 0) {
    cwp.wpm = cwp.start_wpm;
    init_cw(cwp);
  }
  rs.split = 0;
  cwp.chapter_label = label;
  rs.rendering = chapter_chosen(rs.chosen, rs.chapter);
  if (!rs.rendering) return;
  std::string previous = cwp.outfilename;
  if (rs.pending_end) {
    end_chapter(rs.pending_words, rs.pending_ms, cwp);
    rs.pending_end = false;
    begin_chapter(rs.chapter, cwp, heading);
  } else if (rs.file_open) {
    begin_chapter(rs.chapter, cwp, heading);
  } else if (previous.empty()) {
    open_first_file(rs.chapter, cwp, rs);
  } else {
    openfile(rs.chapter, cwp);
    rs.file_open = true;
  }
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
  chapter_changes(cwp, rs);
  rs.label = label;
  rs.part = 1;
  start_next_chapter(rs.label, cwp, rs, label.empty() && !rs.listing && encoder_one_file());
}

// Whether a drill has its length: -l words taken, -d seconds rendered.
bool drill_done(const cw_param& cwp, const run_state& rs) {
  if (cwp.chapterwords <= 0 && cwp.chapterseconds <= 0) return rs.taken >= kDrillWords;
  return (cwp.chapterwords > 0 && rs.taken >= cwp.chapterwords) ||
         (cwp.chapterseconds > 0 && rs.closed_ms + rs.chapter_ms >= cwp.chapterseconds * 1000LL);
}

}  // namespace

bool ends_sentence(const char* word) {
  std::size_t len = std::strlen(word);
  return len >= 2 && std::strchr(".!?", word[len - 2]) != nullptr;
}

bool ends_sentence(const char* word, const run_state& rs) { return rs.stop || ends_sentence(word); }

void print_kept(long long kept, long long left_out) {
  const long long all = kept + left_out;
  console_pause();
  std::printf("Kept: %lld of %lld words (%.1f%%)\n", kept, all, all > 0 ? 100.0 * static_cast<double>(kept) / all : 0.0);
}

bool parse_chapter_list(const std::string& list, std::vector<std::pair<int, int>>& out) {
  out.clear();
  const auto number = [](const std::string& s, std::size_t& at, int& n) {
    const std::size_t from = at;
    long long v = 0;
    while (at < s.size() && s[at] >= '0' && s[at] <= '9') {
      v = v * 10 + (s[at++] - '0');
      if (v > INT_MAX) return false;
    }
    n = static_cast<int>(v);
    return at > from;
  };
  std::size_t at = 0;
  for (;;) {
    int from = 0, to = 0;
    if (!number(list, at, from)) return false;
    to = from;
    if (at < list.size() && list[at] == '-') {
      at++;
      if (at == list.size() || list[at] == ',')
        to = INT_MAX;
      else if (!number(list, at, to) || to < from)
        return false;
    }
    out.emplace_back(from, to);
    if (at == list.size()) return true;
    if (list[at++] != ',') return false;
  }
}

bool chapter_chosen(const std::vector<std::pair<int, int>>& chosen, int chapter) {
  if (chosen.empty()) return true;
  for (const auto& [from, to] : chosen)
    if (chapter >= from && chapter <= to) return true;
  return false;
}

void open_first_file(int chapter, cw_param& cwp, run_state& rs) {
  openfile(chapter, cwp);
  rs.file_open = true;
  add_silence(100, cwp);
}

void close_chapter(cw_param& cwp, run_state& rs) {
  end_heading(cwp, rs);
  if (rs.rendering && rs.file_open) {
    note_chapter(cwp, rs);
    if (rs.filtered) print_kept(rs.chapter_words, rs.chapter_left_out);
    closefile(rs.chapter_words, rs.chapter_ms, cwp);
  } else if (rs.pending_end) {
    closefile(rs.pending_words, rs.pending_ms, cwp);
    rs.pending_end = false;
  }
}

void handle_word(const piece& p, cw_param& cwp, run_state& rs) {
  const handed_word w{p.kind == piece_kind::command, p.text, rs.spell, ends_sentence(p.text, rs)};
  // A chapter not chosen: its commands still hold for the chapters after.
  if (!rs.rendering) {
    if (w.command) {
      command(w.text, cwp);
      rs.next->command_done(w, cwp);
    }
    if (cwp.comment == 2) cwp.comment = 0;
    return;
  }
  released r;
  const bool taken = rs.next->take_word(w, cwp, r);
  hand_back(r, cwp, rs);
  if (!taken) handle_due(w, cwp, rs);
}

void end_input(cw_param& cwp, run_state& rs) {
  released r;
  rs.next->input_ends(cwp, r);
  hand_back(r, cwp, rs);
}

namespace {

// Handles a word the next stage did not keep back, or handed back.
void handle_due(const handed_word& w, cw_param& cwp, run_state& rs) {
  if (rs.split == 2) {
    // A limit splits the chapter: its next file keeps its title, numbered.
    rs.part++;
    start_next_chapter(rs.label.empty() ? "" : rs.label + " (" + std::to_string(rs.part) + ")", cwp, rs);
  }

  const char* word = w.text;
  if (rs.heading && !w.command) {
    rs.heading_text += word;
    const std::size_t len = std::strlen(word);
    if ((len > 0 && word[len - 1] == '\n') || character_count(rs.heading_text) >= kMaxHeading) end_heading(cwp, rs);
  }
  if (w.command) {
    command(word, cwp);
    rs.next->command_done(w, cwp);
    // A condition switched on in the text shows the seed that repeats the run.
    show_conditions(cwp, rs);
  } else {
    count_time(rs.next->key_word(w, cwp), rs);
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
    rs.split = w.ends ? 2 : 1;
  }
}

}  // namespace

bool read_loop(text_source& source, cw_param& cwp, run_state& rs) {
  rs.label = cwp.chapter_label;
  rs.filtered = source.filtered();
  for (;;) {
    const piece p = source.next(cwp);
    // Words left out before this piece belong to the chapter open now.
    rs.chapter_left_out += source.words_left_out();
    switch (p.kind) {
      case piece_kind::end:
        end_input(cwp, rs);
        return false;
      case piece_kind::interrupt:
        return true;
      case piece_kind::chapter:
        start_source_chapter(p.text, cwp, rs);
        continue;
      case piece_kind::word:
      case piece_kind::command:
        rs.spell = source.spelled();
        rs.stop = source.sentence_ended();
        if (p.kind == piece_kind::word) rs.taken++;
        handle_word(p, cwp, rs);
        if (source.endless() && drill_done(cwp, rs)) {
          end_input(cwp, rs);
          return false;
        }
        break;
    }
    progress_update(source.bytes_done(), rs.closed_ms + rs.chapter_ms, rs.chapter);
  }
}

void show_conditions(const cw_param& cwp, run_state& rs) {
  if (rs.seed_shown) return;
  std::string line;
  char piece[160];
  auto add = [&line, &piece] {
    line += line.empty() ? "Conditions: " : ", ";
    line += piece;
  };
  auto depth = [](double k) {
    if (k == 0.0) return std::string("deep");
    char text[32];
    std::snprintf(text, sizeof text, "K %.1fdB", 10.0 * std::log10(k));
    return std::string(text);
  };
  if (cwp.qsb_rate > 0.0) {
    std::snprintf(piece, sizeof piece, "QSB %.2fHz %s", cwp.qsb_rate, depth(cwp.qsb_k).c_str());
    add();
  }
  if (cwp.flutter_rate > 0.0) {
    std::snprintf(piece, sizeof piece, "flutter %.1fHz %s", cwp.flutter_rate, depth(cwp.flutter_k).c_str());
    add();
  }
  if (cwp.qrn_rate > 0.0) {
    std::snprintf(piece, sizeof piece, "QRN %.1f/min %.1fdB %.0fms", cwp.qrn_rate, cwp.qrn_level, cwp.qrn_decay);
    add();
  }
  if (cwp.qrm_on != 0) {
    std::snprintf(piece, sizeof piece, "QRM %+dHz %dwpm %.1fdB %s", cwp.qrm_offset,
                  cwp.qrm_wpm > 0 ? cwp.qrm_wpm : cwp.wpm, cwp.qrm_level,
                  cwp.qrm_file.empty() ? "calls" : "text");
    add();
  }
  if (cwp.fist_on != 0) {
    std::snprintf(piece, sizeof piece, "fist %.0f%% weight %.1f drift %.0f%%", cwp.fist_spread, cwp.fist_weight,
                  cwp.fist_drift);
    add();
  }
  if (cwp.chirp_hz != 0.0) {
    std::snprintf(piece, sizeof piece, "chirp %.0fHz %.0fms", cwp.chirp_hz, cwp.chirp_ms);
    add();
  }
  if (line.empty() && cwp.seed_given == 0) return;
  std::snprintf(piece, sizeof piece, "seed %llu", cwp.seed);
  add();
  console_pause();
  std::printf("%s\n", line.c_str());
  rs.seed_shown = true;
}

void print_chapter_list(const run_state& rs) {
  console_pause();
  std::printf("Chapter   Words      Time  Title\n");
  for (const chapter_line& l : rs.lines)
    std::printf("%7d %7lld %9s  %s\n", l.number, l.words, timestring(l.ms).c_str(), l.title.c_str());
  std::printf("\n");
}
