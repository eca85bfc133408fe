#include "driver/readloop.h"

#include <climits>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "synth/buffers.h"
#include "synth/tones.h"
#include "text/plaintext.h"

TEST(HandleWordTest, QrqStopsAtTheTopSpeed) {
  cw_param cwp;
  init_cwp(cwp);
  cwp.encoder = kEncoderNone;
  cwp.qrq = 1;
  cwp.wpm = INT_MAX;
  buf_alloc(cwp);
  init_cw(cwp);
  run_state rs;
  rs.qrq_ms = 60001;  // a step is due after the next word
  testing::internal::CaptureStdout();
  handle_word({piece_kind::word, "E "}, cwp, rs);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(cwp.wpm, INT_MAX);
  EXPECT_EQ(out, "QRQ: 2147483647wpm\n");
}

// --chapters lists: numbers and ranges apart by commas, "N-" to the last;
// anything else is malformed.
TEST(ChapterListTest, ParsesNumbersAndRanges) {
  static const struct {
    const char* list;
    bool ok;
    std::vector<std::pair<int, int>> ranges;
  } cases[] = {
      {"3", true, {{3, 3}}},
      {"3-7,12", true, {{3, 7}, {12, 12}}},
      {"0,5-", true, {{0, 0}, {5, INT_MAX}}},
      {"5-,1", true, {{5, INT_MAX}, {1, 1}}},
      {"4-4", true, {{4, 4}}},
      {"", false, {}},
      {"7-3", false, {}},
      {"1,,2", false, {}},
      {"1,", false, {}},
      {",1", false, {}},
      {"-3", false, {}},
      {"+3", false, {}},
      {"1 ,2", false, {}},
      {"a", false, {}},
      {"2147483648", false, {}},
      {"1-2-3", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.list);
    std::vector<std::pair<int, int>> got;
    EXPECT_EQ(parse_chapter_list(c.list, got), c.ok);
    if (c.ok) {
      EXPECT_EQ(got, c.ranges);
    }
  }
  const std::vector<std::pair<int, int>> chosen = {{1, 2}, {5, INT_MAX}};
  static const struct {
    int chapter;
    bool chosen;
  } picks[] = {{0, false}, {1, true}, {2, true}, {3, false}, {4, false}, {5, true}, {900, true}};
  for (const auto& p : picks) EXPECT_EQ(chapter_chosen(chosen, p.chapter), p.chosen) << p.chapter;
  EXPECT_TRUE(chapter_chosen({}, 7)) << "no list: every chapter";
}

namespace {

// A stage in place of the keyer: it logs each word it renders ("B/30/1":
// the word at 30 wpm in chapter 1; each takes seconds_per_word of Morse)
// and each command handed on. A holding one keeps every word back until
// one that ends a sentence, a chapter change or the end of the input, as
// the voice does when it speaks before each sentence.
class recording_stage final : public word_stage {
 public:
  recording_stage(bool hold, int seconds_per_word, const run_state& rs)
      : hold_(hold), ms_(seconds_per_word * 1000LL), rs_(rs) {}
  std::string log;

  bool take_word(const handed_word& w, cw_param&, released& out) override {
    if (!hold_) return false;
    kept_.push_back({w.command, w.text, w.spell, w.ends});
    if (w.ends) release(out);
    return true;
  }
  stage_time key_word(const handed_word& w, cw_param& cwp) override {
    std::string text = w.text;
    while (!text.empty() && (text.back() == ' ' || text.back() == '\n')) text.pop_back();
    note(text + "/" + std::to_string(cwp.wpm) + "/" + std::to_string(rs_.chapter));
    return {ms_, 0};
  }
  void command_done(const handed_word& w, cw_param&) override {
    std::string text = w.text;
    text.pop_back();
    note(text);
  }
  void chapter_ends(cw_param&, released& out) override { release(out); }
  void input_ends(cw_param&, released& out) override { release(out); }

 private:
  void note(const std::string& entry) { log += (log.empty() ? "" : " ") + entry; }
  void release(released& out) {
    for (kept_word& k : kept_) out.words.push_back(std::move(k));
    kept_.clear();
  }
  bool hold_;
  long long ms_;
  const run_state& rs_;
  std::vector<kept_word> kept_;
};

}  // namespace

// Whatever the next stage keeps back and hands back later, the read loop
// handles every word in the order of the text: its commands, QRQ steps and
// chapter limits fall between the same words as when nothing is kept, and
// nothing kept back is lost at a chapter change or the end.
TEST(ReadLoopTest, WordsKeptBackByTheNextStageAreHandledInTextOrder) {
  static const struct {
    const char* what;
    const char* text;
    int seconds_per_word, qrq, chapter_words, chapter_seconds;
    std::vector<std::pair<int, int>> chosen;
    const char* log;
  } cases[] = {
      {"commands inside a sentence", "A B |w30 C. D |w40 E.\n", 1, 0, 0, 0, {},
       "A/25/0 B/25/0 |w30 C./30/0 D/30/0 |w40 E./40/0"},
      {"a QRQ step after the minute", "A B C. D E F. G\n", 20, 1, 0, 0, {},
       "A/25/0 B/25/0 C./25/0 D/25/0 E/26/0 F./26/0 G/26/0"},
      {"a word limit splits at the sentence end", "A B C. D E. F\n", 1, 0, 2, 0, {},
       "A/25/0 B/25/0 C./25/0 D/25/1 E./25/1 F/25/2"},
      {"a time limit splits at the sentence end", "A B. C D E. F\n", 20, 0, 0, 30, {},
       "A/25/0 B./25/0 C/25/1 D/25/1 E./25/1 F/25/2"},
      {"a chapter starts while words are kept", "A B\nCHAPTER Two. C\n", 1, 0, 0, 0, {},
       "A/25/0 B/25/0 CHAPTER/25/1 Two./25/1 C/25/1"},
      {"the text ends while words are kept", "A |w30 B C\n", 1, 0, 0, 0, {}, "A/25/0 |w30 B/30/0 C/30/0"},
      {"commands of a chapter not chosen", "A |w30 B\nCHAPTER |w40 C.\n", 1, 0, 0, 0, {{1, 1}},
       "|w30 CHAPTER/30/1 |w40 C./40/1"},
  };
  for (const auto& c : cases) {
    for (const bool hold : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (hold ? ", kept back" : ""));
      cw_param cwp;
      init_cwp(cwp);
      cwp.encoder = kEncoderNone;
      cwp.chapterstr = "CHAPTER ";
      cwp.qrq = c.qrq;
      cwp.chapterwords = c.chapter_words;
      cwp.chapterseconds = c.chapter_seconds;
      buf_alloc(cwp);
      init_cw(cwp);
      cwp.start_wpm = cwp.wpm;
      run_state rs;
      rs.chosen = c.chosen;
      rs.rendering = chapter_chosen(rs.chosen, 0);
      recording_stage stage(hold, c.seconds_per_word, rs);
      rs.next = &stage;
      const auto source = plain_text_from_memory(c.text);
      testing::internal::CaptureStdout();
      EXPECT_FALSE(read_loop(*source, cwp, rs));
      testing::internal::GetCapturedStdout();
      EXPECT_EQ(stage.log, c.log);
      buf_free(cwp);
    }
  }
}
