#include "voice/voice.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver/readloop.h"
#include "synth/buffers.h"
#include "synth/speech.h"
#include "synth/tones.h"
#include "voice/settings.h"

namespace {

// A record for a run without output: buffers and tones made, the separator
// with its blank, and the voice set and started as settings say (none:
// null).
void prepare(cw_param& cwp, const char* settings) {
  init_cwp(cwp);
  cwp.encoder = kEncoderNone;
  buf_alloc(cwp);
  init_cw(cwp);
  if (settings != nullptr) {
    set_voice(settings, cwp);
    voice_start(cwp);
  }
  cwp.chapterstr += ' ';
}

}  // namespace

// The pauses and the speech go out whole, a capacity of inpcm at a time;
// without noise the pauses are digital silence.
TEST(WriteSpeechTest, WritesPausesAndSpeechThroughInpcm) {
  cw_param cwp;
  init_cwp(cwp);
  cwp.encoder = kEncoderNone;
  buf_alloc(cwp);
  cwp.inpcm_size = 1000;  // three pieces for 2700 samples
  const std::vector<short> speech(1000, 7);
  write_speech(speech, 1500, 200, cwp);
  // The last piece: the speech's last 500 samples, then the pause.
  for (int i = 0; i < 500; i++) ASSERT_EQ(cwp.inpcm[i], 7) << i;
  for (int i = 500; i < 700; i++) ASSERT_EQ(cwp.inpcm[i], 0) << i;

  // With noise on, it runs under the pauses and the speech alike.
  cwp.noise_on = 1;
  write_speech(speech, 1500, 200, cwp);
  int moved = 0;
  for (int i = 500; i < 700; i++) moved += cwp.inpcm[i] != 0;
  EXPECT_GT(moved, 150);
  buf_free(cwp);
}

TEST(VoiceForTest, TheBooksLanguageUnlessTheVoiceNamedSpeaksIt) {
  static const struct {
    const char* named;
    const char* named_language;
    const char* book;
    const char* voice;
  } cases[] = {
      {"", "en-gb", "", "en"},
      {"", "en-gb", "de", "de"},
      {"", "en-gb", "en-US", "en-US"},
      {"en-us", "en-us", "en-GB", "en-us"},  // an accent chosen stays
      {"en+f3", "en-gb", "EN", "en+f3"},
      {"en-us", "en-us", "fr", "fr"},
      {"de", "de", "", "de"},
      {"pt-BR", "pt-br", "pt_PT", "pt-BR"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.named) + " / " + c.book);
    EXPECT_EQ(voice_for(c.named, c.named_language, c.book), c.voice);
  }
}

// A word with the voice after it, without output: the speech's time is in
// the chapter's, and a book language the engine has no voice for is
// reported once and spoken in the voice named.
TEST(VoiceWordTest, SpeechCountsAndAnUnknownBookLanguageFallsBack) {
  if (!speech_built_in()) GTEST_SKIP() << "built without voice";
  voice_reset();
  cw_param cwp;
  prepare(cwp, "after,pause=8");
  run_state rs;
  voice_stage stage(keyer());
  rs.next = &stage;
  handle_word({piece_kind::word, "E "}, cwp, rs);
  const long long one_word = rs.chapter_ms;
  // "E " is 383 ms of Morse; the speech and a pause of 8 units follow it.
  EXPECT_GT(one_word, 383 + 8 * 48 + 100);

  cwp.book_language = "xx-nowhere";
  testing::internal::CaptureStderr();
  handle_word({piece_kind::word, "E "}, cwp, rs);
  handle_word({piece_kind::word, "E "}, cwp, rs);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Warning: No voice for the book's language xx-nowhere. Speaking en.\n");
  // The engine's speech of a word varies by a few samples from one time
  // to the next.
  EXPECT_NEAR(rs.chapter_ms, 3 * one_word, 10);
  EXPECT_EQ(rs.chapter_words, 3);
  voice_stop();
  voice_reset();
  buf_free(cwp);
}

// What each word adds to the chapter's time, in-process without output: M
// the Morse of the words it brings out, S that and speech, 0 nothing yet
// (kept back until its sentence is complete); the last mark is what the
// end of the input adds.
TEST(VoiceWordTest, WhenEachUnitIsSpoken) {
  if (!speech_built_in()) GTEST_SKIP() << "built without voice";
  static const struct {
    const char* settings;
    std::vector<std::string> words;
    std::string added;
  } cases[] = {
      {"after", {"E ", "E ", "<SK> "}, "SSM0"},
      {"repeat", {"E ", "|w30 ", "E "}, "S0S0"},
      {"after,sentence", {"E ", "E. ", "E ", "\n", "E "}, "MSMSMS"},  // an empty line ends a sentence
      {"before,sentence", {"E ", "E ", "E. ", "E "}, "00S0S"},
      {"before,sentence", {"<SK> ", "E ", "|w30 ", "E! "}, "M00S0"},
      {"after,sentence", std::vector<std::string>(41, "E "), std::string(39, 'M') + "SMS"},  // parts of 40 words
      {"after,sentence", {"E ", "<SK> ", "E? "}, "MMS0"},
      {"after,sentence", {"E ", "|V0 ", "E. ", "|V1 ", "E. "}, "MSM0S0"},  // a switch ends a sentence
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings + std::string(" ") + testing::PrintToString(c.words));
    // Each rendered word's Morse, without the voice, then the same with it.
    std::vector<long long> morse;
    std::string added;
    for (bool voice : {false, true}) {
      voice_reset();
      cw_param cwp;
      prepare(cwp, voice ? c.settings : nullptr);
      run_state rs;
      voice_stage stage(keyer());
      rs.next = &stage;
      auto mark = [&](long long ms, long long words_before) {
        if (!voice) {
          if (rs.chapter_words > words_before) morse.push_back(ms);
          return;
        }
        long long alone = 0;
        for (long long k = words_before; k < rs.chapter_words; k++) alone += morse.at(static_cast<size_t>(k));
        added += ms == 0 && alone == 0 ? '0' : ms == alone ? 'M' : ms > alone + 150 ? 'S' : '?';
      };
      for (const std::string& w : c.words) {
        if (!voice && w.starts_with("|V")) continue;  // the reference has no voice at all
        const long long ms = rs.chapter_ms, words = rs.chapter_words;
        handle_word({w[0] == '|' ? piece_kind::command : piece_kind::word, w.c_str()}, cwp, rs);
        mark(rs.chapter_ms - ms, words);
      }
      const long long ms = rs.chapter_ms, words = rs.chapter_words;
      end_input(cwp, rs);
      mark(rs.chapter_ms - ms, words);
      voice_stop();
      buf_free(cwp);
    }
    voice_reset();
    EXPECT_EQ(added, c.added);
  }
}

// A source of one word, spelled or not, for the read loop.
class one_word_source final : public text_source {
 public:
  one_word_source(const char* word, bool spell) : word_(word), spell_(spell) {}
  piece next(cw_param&) override {
    if (done_) return {piece_kind::end, nullptr};
    done_ = true;
    return {piece_kind::word, word_};
  }
  long long bytes_done() const override { return 0; }
  long long bytes_total() const override { return 0; }
  std::string chapter_rule(const cw_param& cwp) const override { return cwp.chapterstr; }
  bool titled() const override { return false; }
  bool spelled() const override { return spell_; }

 private:
  const char* word_;
  bool spell_;
  bool done_ = false;
};

// A word its source marks spelled (a call, a group) is spoken letter by
// letter in every order, also when the voice keeps it back for its
// sentence: the run grows by what "T E A M S" takes longer to say than
// "TEAMS".
TEST(VoiceWordTest, SpelledWordsAreSaidCharacterByCharacter) {
  if (!speech_built_in()) GTEST_SKIP() << "built without voice";
  static const char* const settings[] = {"after", "before", "repeat", "before,sentence", "after,sentence"};
  for (const char* setting : settings) {
    SCOPED_TRACE(setting);
    long long ms[2] = {0, 0};
    double longer = 0.0;
    for (int spell = 0; spell < 2; spell++) {
      voice_reset();
      cw_param cwp;
      prepare(cwp, setting);
      run_state rs;
      voice_stage stage(keyer());
      rs.next = &stage;
      one_word_source source("TEAMS ", spell == 1);
      EXPECT_FALSE(read_loop(source, cwp, rs));
      EXPECT_EQ(rs.chapter_words, 1);
      ms[spell] = rs.chapter_ms;
      const double spelled = static_cast<double>(speak("T E A M S", cwp.voice_rate, 10000).size());
      const double whole = static_cast<double>(speak("TEAMS", cwp.voice_rate, 10000).size());
      longer = (spelled - whole) * 1000.0 / cwp.samplerate;
      voice_stop();
      buf_free(cwp);
    }
    EXPECT_GT(longer, 100.0);
    EXPECT_NEAR(static_cast<double>(ms[1] - ms[0]), longer, 5.0) << "plain " << ms[0] << " ms, spelled " << ms[1];
  }
  voice_reset();
}
