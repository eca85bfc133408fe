// The audio itself, proven from the files the binary writes: decoded with
// libmpg123 and measured as a listener hears it.
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/audio_probe.h"
#include "tests/run_binary.h"
#ifdef DITSMITH_OGG_TESTS
#include "tests/ogg_probe.h"
#endif

namespace {

// Morse codes of the few letters the tests send.
const char* code_of(char c) {
  switch (c) {
    case 'A': return ".-";
    case 'E': return ".";
    case 'I': return "..";
    case 'P': return ".--.";
    case 'R': return ".-.";
    case 'S': return "...";
    case 'T': return "-";
    default: return nullptr;
  }
}

// Keyed lengths in samples of a text of single-blank-separated words:
// tones positive, gaps negative; the gap after the last word is left out.
std::vector<long> keyed(const std::string& text, long dit, long char_gap, long word_gap) {
  std::vector<long> out;
  for (char c : text) {
    if (c == ' ') {
      out.back() = -word_gap;
      continue;
    }
    for (const char* e = code_of(c); *e; e++) {
      out.push_back(*e == '.' ? dit : 3 * dit);
      out.push_back(-dit);
    }
    out.back() = -char_gap;
  }
  out.pop_back();
  return out;
}

// The measured runs between the leading and the trailing silence.
std::vector<long> measured(const pcm& a) {
  std::vector<long> out;
  for (const auto& s : segments(a)) out.push_back(s.tone ? s.length : -s.length);
  if (!out.empty() && out.front() < 0) out.erase(out.begin());
  if (!out.empty() && out.back() < 0) out.pop_back();
  return out;
}

void expect_timing(const std::vector<long>& got, const std::vector<long>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); i++)
    EXPECT_NEAR(got[i], want[i], std::abs(want[i]) * 0.03 + 10) << "run " << i << " of " << want.size();
}

struct converted {
  run_result run;
  pcm audio;
};

converted convert(const scratch_dir& dir, const std::vector<std::string>& args, const std::string& text,
                  const std::string& file = "Chapter0000.mp3") {
  converted c;
  c.run = run_ditsmith(args, text, dir.path());
  EXPECT_EQ(c.run.status, 0) << c.run.err;
  c.audio = decode_mp3(dir.file(file));
  EXPECT_EQ(c.audio.error, "");
  return c;
}

}  // namespace

TEST(AudioTest, StandardAndFarnsworthTiming) {
  static const struct {
    std::vector<std::string> args;
    long dit, char_gap, word_gap;
  } cases[] = {
      {{}, 529, 1587, 3703},                     // 25 wpm: gaps of 1, 3 and 7 dits
      {{"-w", "20"}, 661, 1983, 4627},
      {{"-e", "15"}, 529, 3 * 1457, 7 * 1457},   // Farnsworth: spacing stretched, elements not
      {{"-W", "1"}, 529, 1587, 14 * 529},        // one extra word space: 7 more dits
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "args " << (c.args.empty() ? "" : c.args[0] + " " + c.args[1]));
    scratch_dir dir;
    converted out = convert(dir, c.args, "PARIS PARIS ");
    expect_timing(measured(out.audio), keyed("PARIS PARIS ", c.dit, c.char_gap, c.word_gap));
  }
}

TEST(AudioTest, ToneFrequencyLevelAndStream) {
  static const struct {
    std::vector<std::string> args;
    int rate;
    double freq;
  } cases[] = {
      {{}, 11025, 600},
      {{"-f", "750", "-s", "8000"}, 8000, 750},
      {{"-f", "450", "-s", "22050"}, 22050, 450},
  };
  for (const auto& c : cases) {
    scratch_dir dir;
    converted out = convert(dir, c.args, "TTT ");
    ASSERT_EQ(out.audio.rate, c.rate);
    mp3_info info = read_mp3_info(dir.file("Chapter0000.mp3"));
    EXPECT_TRUE(info.mono);
    EXPECT_EQ(info.rate, c.rate);
    EXPECT_EQ(info.bitrate, 16);
    auto segs = segments(out.audio);
    ASSERT_GE(segs.size(), 6u);
    const segment& dah = segs[1];
    EXPECT_NEAR(tone_frequency(out.audio, dah.start + 100, dah.length - 200), c.freq, c.freq * 0.01);
    EXPECT_NEAR(peak(out.audio, dah.start, dah.length), 20000, 1500) << "a sine peaks at 20000";
  }
}

TEST(AudioTest, ChapterFilesCarryTheirOwnTags) {
  scratch_dir dir;
  run_result r = run_ditsmith({"-t", "My Book", "-a", "Jane Doe", "-y", "2026", "-k", "practice"},
                              "EE CHAPTER II ", dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  static const struct {
    const char* file;
    const char* title;
    const char* text;
  } cases[] = {{"Chapter0000.mp3", "My Book - 0", "EE "}, {"Chapter0001.mp3", "My Book - 1", "CHAPTER II "}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    id3v1 tag = read_id3v1(dir.file(c.file));
    EXPECT_TRUE(tag.present);
    EXPECT_EQ(tag.title, c.title);
    EXPECT_EQ(tag.artist, "Jane Doe");
    EXPECT_EQ(tag.year, "2026");
    EXPECT_EQ(tag.comment, "practice");
    pcm audio = decode_mp3(dir.file(c.file));
    EXPECT_EQ(audio.error, "");
    EXPECT_GT(audio.samples.size(), 1102u) << "each file is a whole stream of its own";
  }
  id3v1 defaults = read_id3v1(dir.file("Chapter0000.mp3"));
  scratch_dir plain;
  run_ditsmith({}, "E ", plain.path());
  id3v1 tag = read_id3v1(plain.file("Chapter0000.mp3"));
  EXPECT_EQ(tag.title, " - 0") << "the empty default title leaves a blank, a hyphen, a blank and the number";
  EXPECT_EQ(tag.artist, "CW audio book");
  EXPECT_EQ(tag.comment, "Generated by ditsmith");
}

// Chapters that share one file name (separator "-") continue the file:
// the audio of the first chapter is still there after the split.
TEST(AudioTest, SharedFileNameKeepsEarlierChapters) {
  scratch_dir dir;
  converted out = convert(dir, {"-c", "-", "-l", "1"}, "E. E. ", "Chapter.mp3");
  ASSERT_EQ(dir.list(), std::vector<std::string>({"Chapter.mp3"}));
  int tones = 0;
  for (const auto& s : segments(out.audio)) tones += s.tone;
  EXPECT_EQ(tones, 2 * 7) << "E and the full stop (.-.-.-), twice";
  EXPECT_EQ(read_id3v1(dir.file("Chapter.mp3")).title, " - 1");
}

TEST(AudioTest, InTextCommandsChangeTheSound) {
  scratch_dir dir;
  converted out = convert(dir, {}, "EE |w50 |f800 EE |v50 EE |S2000 EE ");
  auto segs = segments(out.audio, 0.5, 64, kDefaultRamp);
  std::vector<segment> tones;
  for (const auto& s : segs)
    if (s.tone) tones.push_back(s);
  ASSERT_EQ(tones.size(), 8u);
  EXPECT_NEAR(tones[0].length, 529, 16);
  EXPECT_NEAR(tones[2].length, 264, 10) << "|w50 halves the dit";
  EXPECT_NEAR(tone_frequency(out.audio, tones[0].start + 50, tones[0].length - 100), 600, 6);
  EXPECT_NEAR(tone_frequency(out.audio, tones[2].start + 30, tones[2].length - 60), 800, 12);
  double full = peak(out.audio, tones[2].start, tones[2].length);
  double half = peak(out.audio, tones[4].start, tones[4].length);
  EXPECT_NEAR(half / full, 0.5, 0.06) << "|v50 halves the level";
  // Between the third and fourth pair: the word gap at 50 wpm plus 2 s.
  long gap = tones[6].start - (tones[5].start + tones[5].length);
  EXPECT_NEAR(gap, 7 * 264 + 22050, 60);
}

// The same text buried in noise at falling ratios: the noise floor between
// the elements rises against the tones.
TEST(AudioTest, NoiseFloorRisesAsTheRatioFalls) {
  const std::string text = "TTTTT TTTTT ";
  scratch_dir clean_dir;
  converted clean = convert(clean_dir, {}, text);
  auto segs = segments(clean.audio);
  ASSERT_GE(segs.size(), 12u);
  // A dah and the word gap, located in the clean run; noise does not move them.
  const segment dah = segs[3], gap = segs[10];
  ASSERT_TRUE(dah.tone);
  ASSERT_FALSE(gap.tone);
  double last_ratio = 1e9;
  for (const char* snr : {"10", "0", "-10"}) {
    scratch_dir dir;
    converted noisy = convert(dir, {"-N", snr, "-B", "1500"}, text);
    double tone_rms = rms(noisy.audio, dah.start + 200, dah.length - 400);
    double floor_rms = rms(noisy.audio, gap.start + 200, gap.length - 400);
    EXPECT_GT(floor_rms, 100) << "noise is present at " << snr << " dB";
    double ratio = tone_rms / floor_rms;
    EXPECT_LT(ratio, last_ratio) << "at " << snr << " dB";
    last_ratio = ratio;
  }
}

#ifdef DITSMITH_OGG_TESTS
// The Ogg Vorbis files hold the same keyed audio, measured the same way and
// within the same tolerances, at the lowest, the default and the highest
// rate class.
TEST(OggAudioTest, TimingAndToneAtEachRate) {
  static const struct {
    std::vector<std::string> args;
    int rate;
    long dit, char_gap, word_gap;  // samples at 25 wpm
    double freq;
  } cases[] = {
      {{"-s", "8000", "-f", "750"}, 8000, 384, 3 * 384, 7 * 384, 750},
      {{}, 11025, 529, 1587, 3703, 600},
      {{"-s", "48000", "-b", "64", "-f", "450"}, 48000, 2304, 3 * 2304, 7 * 2304, 450},
      {{"-s", "11025", "-e", "15"}, 11025, 529, 3 * 1457, 7 * 1457, 600},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz " << join(c.args));
    std::vector<std::string> args = {"-O"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    scratch_dir dir;
    run_result r = run_ditsmith(args, "PARIS PARIS ", dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    ogg_file ogg = decode_ogg(dir.file("Chapter0000.ogg"));
    ASSERT_EQ(ogg.audio.error, "");
    ASSERT_EQ(ogg.audio.rate, c.rate);
    EXPECT_EQ(ogg.links.at(0).channels, 1);
    expect_timing(measured(ogg.audio), keyed("PARIS PARIS ", c.dit, c.char_gap, c.word_gap));
    // The first dah of P.
    auto segs = segments(ogg.audio);
    ASSERT_GE(segs.size(), 4u);
    const segment& dah = segs[3];
    ASSERT_TRUE(dah.tone);
    EXPECT_NEAR(tone_frequency(ogg.audio, dah.start + dah.length / 10, dah.length * 8 / 10), c.freq, c.freq * 0.01);
    EXPECT_NEAR(peak(ogg.audio, dah.start, dah.length), 20000, 1500) << "a sine peaks at 20000";
  }
}
#endif
