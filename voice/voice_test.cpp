#include "voice/voice.h"

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "base/fatal.h"
#include "driver/readloop.h"
#include "synth/buffers.h"
#include "synth/speech.h"
#include "synth/tones.h"

namespace {

struct run_ended {
  int status;
};

[[noreturn]] void throw_status(int status) { throw run_ended{status}; }

// What the call printed on standard error before it ended the run, or
// "returned" when it did not end it.
std::string end_message(const std::function<void()>& call) {
  set_end_run_handler(throw_status);
  testing::internal::CaptureStderr();
  std::string result = "returned";
  try {
    call();
  } catch (const run_ended& e) {
    result = e.status == 1 ? "" : "status " + std::to_string(e.status);
  }
  const std::string err = testing::internal::GetCapturedStderr();
  set_end_run_handler(nullptr);
  return result == "returned" ? result : result + err;
}

}  // namespace

TEST(SetVoiceTest, EachItemSetsWhatItNames) {
  static const struct {
    const char* settings;
    int on, order, unit;
    const char* name;
    int rate, volume, pause;
  } cases[] = {
      {"after", 1, kVoiceAfter, kVoiceWord, "", 175, 100, -1},
      {"before,sentence", 1, kVoiceBefore, kVoiceSentence, "", 175, 100, -1},
      {"repeat,word,voice=de,rate=150,volume=80,pause=12", 1, kVoiceRepeat, kVoiceWord, "de", 150, 80, 12},
      {"sentence", 1, kVoiceAfter, kVoiceSentence, "", 175, 100, -1},
      {"off", 0, kVoiceAfter, kVoiceWord, "", 175, 100, -1},
      {"on", 1, kVoiceAfter, kVoiceWord, "", 175, 100, -1},
      {",after,,before,", 1, kVoiceBefore, kVoiceWord, "", 175, 100, -1},  // empty items count for nothing
      {"rate=80,rate=450,volume=1,volume=200,pause=0", 1, kVoiceAfter, kVoiceWord, "", 450, 200, 0},
      {"pause=1000,voice=en+f3", 1, kVoiceAfter, kVoiceWord, "en+f3", 175, 100, 1000},
      {"off,on", 1, kVoiceAfter, kVoiceWord, "", 175, 100, -1},
      {"", 1, kVoiceAfter, kVoiceWord, "", 175, 100, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings);
    cw_param cwp;
    init_cwp(cwp);
    EXPECT_EQ(end_message([&] { set_voice(c.settings, cwp); }), "returned");
    EXPECT_EQ(cwp.voice_on, c.on);
    EXPECT_EQ(cwp.voice_order, c.order);
    EXPECT_EQ(cwp.voice_unit, c.unit);
    EXPECT_EQ(cwp.voice_name, c.name);
    EXPECT_EQ(cwp.voice_rate, c.rate);
    EXPECT_EQ(cwp.voice_volume, c.volume);
    EXPECT_EQ(cwp.voice_pause, c.pause);
  }
}

// A later -V (or a line of a configuration file before it) keeps what it
// does not name.
TEST(SetVoiceTest, ALaterValueKeepsWhatItDoesNotName) {
  cw_param cwp;
  init_cwp(cwp);
  set_voice("before,rate=100,voice=de", cwp);
  set_voice("sentence", cwp);
  EXPECT_EQ(cwp.voice_order, kVoiceBefore);
  EXPECT_EQ(cwp.voice_unit, kVoiceSentence);
  EXPECT_EQ(cwp.voice_rate, 100);
  EXPECT_EQ(cwp.voice_name, "de");
  set_voice("off", cwp);
  EXPECT_EQ(cwp.voice_on, 0);
  EXPECT_EQ(cwp.voice_order, kVoiceBefore);
}

TEST(SetVoiceTest, BadItemsEndTheRunNamingThem) {
  const std::string unknown =
      "! Use after, before, repeat, word, sentence, on, off, voice=, rate=, volume=, pause=.\n";
  static const struct {
    const char* settings;
    std::string message;
  } cases[] = {
      {"rate=79", "Error: Speech rate (-V rate=) must be 80 to 450!\n"},
      {"rate=451", "Error: Speech rate (-V rate=) must be 80 to 450!\n"},
      {"rate=fast", "Error: Speech rate (-V rate=) must be 80 to 450!\n"},
      {"rate=", "Error: Speech rate (-V rate=) must be 80 to 450!\n"},
      {"rate=+200", "Error: Speech rate (-V rate=) must be 80 to 450!\n"},
      {"volume=0", "Error: Voice volume (-V volume=) must be 1 to 200!\n"},
      {"volume=201", "Error: Voice volume (-V volume=) must be 1 to 200!\n"},
      {"pause=-1", "Error: Voice pause (-V pause=) must be 0 to 1000!\n"},
      {"pause=1001", "Error: Voice pause (-V pause=) must be 0 to 1000!\n"},
      {"pause=99999999999", "Error: Voice pause (-V pause=) must be 0 to 1000!\n"},
      {"voice=", "Error: Voice name (-V voice=) must not be empty!\n"},
      {"after,loud", "Error: Unknown voice setting (-V): loud" + unknown},
      {"After", "Error: Unknown voice setting (-V): After" + unknown},
      {"after=1", "Error: Unknown voice setting (-V): after=1" + unknown},
      {"rate", "Error: Unknown voice setting (-V): rate" + unknown},
      {"after sentence", "Error: Unknown voice setting (-V): after sentence" + unknown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings);
    cw_param cwp;
    init_cwp(cwp);
    EXPECT_EQ(end_message([&] { set_voice(c.settings, cwp); }), c.message);
  }
}

TEST(SpokenTextTest, TheWordAsWrittenWithoutProsigns) {
  static const struct {
    const char* word;
    int encoding;
    const char* spoken;
  } cases[] = {
      {"CQ ", kEncodingIso, "CQ"},
      {"Hello,\n", kEncodingIso, "Hello,"},
      {"\n", kEncodingIso, ""},
      {" ", kEncodingIso, ""},
      {"<SK> ", kEncodingIso, ""},
      {"a<AR>b ", kEncodingIso, "ab"},
      {"end<BT ", kEncodingIso, "end"},       // an unclosed prosign runs to the end of the word
      {"a>b ", kEncodingIso, "a>b"},          // a ">" without "<" is a character like any other
      {"a\tb\x01" "c ", kEncodingIso, "a b c"},  // control characters are blanks
      {"caf\xe9 ", kEncodingIso, "caf\xc3\xa9"},
      {"\x93hi\x94 ", kEncodingIso, "\"hi\""},  // Windows-1252 quotation marks, folded
      {"co\xadop ", kEncodingIso, "coop"},      // soft hyphen
      {"a\x81" "b ", kEncodingIso, "ab"},       // a byte that stands for nothing
      {"caf\xc3\xa9 ", kEncodingUtf8, "caf\xc3\xa9"},
      {"\xe2\x80\x9cquoted\xe2\x80\x9d ", kEncodingUtf8, "\"quoted\""},
      {"wait\xe2\x80\xa6 ", kEncodingUtf8, "wait..."},
      {"10\xc2\xa0km ", kEncodingUtf8, "10 km"},  // no-break space
      {"it\xe2\x80\x99s ", kEncodingUtf8, "it's"},
      {"5\xe2\x82\xac ", kEncodingUtf8, "5\xe2\x82\xac"},  // the euro has no code and is spoken
      {"\xd0\x9c\xd0\xb8\xd1\x80 ", kEncodingUtf8, "\xd0\x9c\xd0\xb8\xd1\x80"},
      {"\xf0\x9f\x93\xbb ", kEncodingUtf8, "\xf0\x9f\x93\xbb"},  // four bytes
      {"a\xff" "b\xc3 ", kEncodingUtf8, "ab"},  // invalid bytes are dropped
      {"\xc0\xaf ", kEncodingUtf8, ""},          // an overlong form is invalid
      {"\xed\xa0\x80x ", kEncodingUtf8, "x"},    // so is a surrogate
      {"x\xe2\x80\x8b" "y ", kEncodingUtf8, "xy"},  // zero-width space
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.word)));
    EXPECT_EQ(spoken_text(c.word, c.encoding), c.spoken);
  }
}

TEST(SpokenTextTest, CallsAndGroupsAreSpelledCharacterByCharacter) {
  static const struct {
    const char* word;
    int encoding;
    const char* spoken;
  } cases[] = {
      {"DL1ABC/P ", kEncodingUtf8, "D L 1 A B C / P"},
      {"KMU?= ", kEncodingUtf8, "K M U ? ="},
      {"5NN ", kEncodingIso, "5 N N"},
      {"\xc3\x84\xd0\x96K ", kEncodingUtf8, "\xc3\x84 \xd0\x96 K"},  // a blank between characters, not bytes
      {"A\xe2\x80\xa6 ", kEncodingUtf8, "A . . ."},                 // plain forms spelled too
      {"<SK>E ", kEncodingIso, "E"},
      {"X ", kEncodingIso, "X"},
      {" ", kEncodingIso, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.word)));
    EXPECT_EQ(spoken_text(c.word, c.encoding, true), c.spoken);
  }
}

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
  init_cwp(cwp);
  cwp.encoder = kEncoderNone;
  buf_alloc(cwp);
  init_cw(cwp);
  set_voice("after,pause=8", cwp);
  voice_start(cwp);
  cwp.chapterstr += ' ';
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
      init_cwp(cwp);
      cwp.encoder = kEncoderNone;
      buf_alloc(cwp);
      init_cw(cwp);
      cwp.chapterstr += ' ';
      if (voice) {
        set_voice(c.settings, cwp);
        voice_start(cwp);
      }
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
      init_cwp(cwp);
      cwp.encoder = kEncoderNone;
      buf_alloc(cwp);
      init_cw(cwp);
      set_voice(setting, cwp);
      voice_start(cwp);
      cwp.chapterstr += ' ';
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
