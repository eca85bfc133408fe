// The audio itself, proven from the files the binary writes: decoded with
// libmpg123 and measured as a listener hears it.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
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

// What the noise path promises, from its definition rather than its code:
// the tone (peak 20000) scaled by the factor 0.134 x 10^(snr / 20); noise
// with the power per hertz of uniform noise of amplitude 10000 at 8000 Hz
// (10^8 / 3 over 4000 Hz) at every rate; both through a third-order
// Butterworth band-pass with the set's edges in hertz, made for the rate
// by the bilinear transform.
struct band_hz {
  double low, high;
};

double band_gain(double freq, band_hz b, double rate) {
  const double pi = std::numbers::pi;
  const double w = std::tan(pi * freq / rate), w1 = std::tan(pi * b.low / rate), w2 = std::tan(pi * b.high / rate);
  const double x = (w * w - w1 * w2) / (w * (w2 - w1));
  return 1 / std::sqrt(1 + std::pow(x, 6));
}

double band_noise_power(band_hz b, double rate) {
  const double per_hz = 1e8 / 3 / 4000;
  const int steps = 20000;
  double sum = 0;
  for (int i = 0; i < steps; i++) sum += std::pow(band_gain((i + 0.5) * rate / 2 / steps, b, rate), 2);
  return per_hz * sum * rate / 2 / steps;
}

double expected_ratio_db(int snr, double tone, band_hz b, double rate) {
  const double amplitude = 20000 * 0.134 * std::pow(10, snr / 20.0) * band_gain(tone, b, rate);
  return 10 * std::log10(amplitude * amplitude / 2 / band_noise_power(b, rate));
}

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

// Tone against noise in decoded audio: each dah's tone amplitude (least
// squares, its noise bias taken off with the same measure on the gaps) and
// the noise power of the gaps, away from the edges where the filter rings.
// Element positions come from a run without noise; noise does not move them.
double measured_ratio_db(const pcm& noisy, const std::vector<segment>& clean, double tone) {
  const long edge = noisy.rate / 50;
  double tone_sq = 0, bias_sq = 0, noise_sq = 0;
  long dahs = 0, gaps = 0, gap_samples = 0, longest = 0;
  for (const auto& s : clean) longest = std::max(longest, s.tone ? s.length : 0);
  for (size_t k = 1; k + 1 < clean.size(); k++) {
    const segment& s = clean[k];
    const long len = s.length - 2 * edge;
    if (s.tone && s.length > longest * 2 / 3) {
      tone_sq += std::pow(tone_amplitude(noisy, s.start + edge, len, tone), 2);
      dahs++;
    } else if (!s.tone && len > 0) {
      const long window = longest - 2 * edge;  // the dahs' own measure on noise alone
      for (long at = s.start + edge; at + window <= s.start + s.length - edge; at += window, gaps++)
        bias_sq += std::pow(tone_amplitude(noisy, at, window, tone), 2);
      noise_sq += std::pow(rms(noisy, s.start + edge, len), 2) * len;
      gap_samples += len;
    }
  }
  EXPECT_GT(dahs, 20);
  EXPECT_GT(gaps, 20);
  const double tone_power = (tone_sq / dahs - bias_sq / gaps) / 2;
  return 10 * std::log10(tone_power / (noise_sq / gap_samples));
}

// Words of dahs at 12 wpm (0.3 s each) with gaps as long between them; the
// more of them, the finer the measure (about 0.1 dB from 100 dahs).
std::string dah_words(int words) { return repeat("TTTTTTTTTT ", words); }

// A bit rate at which the encoder keeps the noise as it is, and its fastest
// setting.
const std::vector<std::string> kNoiseEncoding = {"-b", "64", "-q", "9"};

// From the easiest to the hardest noise, each step makes the tone weaker
// against the noise, by what the factors say.
TEST(AudioTest, NoiseFloorRisesAsTheRatioFalls) {
  std::vector<std::string> base = {"-w", "12"};
  base.insert(base.end(), kNoiseEncoding.begin(), kNoiseEncoding.end());
  scratch_dir clean_dir;
  const std::string text = dah_words(8);
  const std::vector<segment> clean = segments(convert(clean_dir, base, text).audio);
  double last = 1e9;
  for (int snr = 10; snr >= -10; snr--) {
    SCOPED_TRACE(testing::Message() << "-N " << snr);
    scratch_dir dir;
    std::vector<std::string> args = base;
    args.insert(args.end(), {"-N", std::to_string(snr)});
    const converted noisy = convert(dir, args, text);
    const double ratio = measured_ratio_db(noisy.audio, clean, 600);
    EXPECT_NEAR(ratio, expected_ratio_db(snr, 600, {550, 1050}, 11025), 1.0);
    EXPECT_LT(ratio, last);
    last = ratio;
    EXPECT_GT(rms(noisy.audio, clean[2].start, clean[2].length), 100) << "noise is present";
  }
}

// The same -N gives the same ratio at every rate, the band staying put in
// hertz; a 1000 Hz tone in the 300-1300 Hz band sits where its own
// figures put it.
TEST(AudioTest, NoiseRatioAgreesAcrossRates) {
  static const struct {
    int rate;
    const char* bandwidth;
    int tone;
    band_hz band;
  } cases[] = {
      {11025, "500", 600, {550, 1050}},  {8000, "500", 600, {550, 1050}},  {22050, "500", 600, {550, 1050}},
      {44100, "500", 600, {550, 1050}},  {48000, "500", 600, {550, 1050}}, {11025, "1000", 1000, {300, 1300}},
  };
  const std::string text = dah_words(4);
  double at_11025[3] = {};
  for (const auto& c : cases) {
    std::vector<std::string> base = {"-w", "12", "-s", std::to_string(c.rate), "-f", std::to_string(c.tone),
                                     "-B", c.bandwidth};
    base.insert(base.end(), kNoiseEncoding.begin(), kNoiseEncoding.end());
    scratch_dir clean_dir;
    const std::vector<segment> clean = segments(convert(clean_dir, base, text).audio);
    int i = 0;
    for (int snr : {10, 0, -10}) {
      SCOPED_TRACE(testing::Message() << "-s " << c.rate << " -f " << c.tone << " -B " << c.bandwidth << " -N " << snr);
      scratch_dir dir;
      std::vector<std::string> args = base;
      args.insert(args.end(), {"-N", std::to_string(snr)});
      const double ratio = measured_ratio_db(convert(dir, args, text).audio, clean, c.tone);
      EXPECT_NEAR(ratio, expected_ratio_db(snr, c.tone, c.band, c.rate), 1.5);
      if (c.tone == 600) {
        if (c.rate == 11025) at_11025[i] = ratio;
        EXPECT_NEAR(ratio, at_11025[i], 1.5) << "against 11025 Hz";
      }
      i++;
    }
  }
}

// Noise alone (the tone at volume 0), word after word: its -3 dB band lies
// at the set's band in hertz; the noise of one word is not that of the next
// (a pattern repeated at the word rate would correlate); and nothing marks
// a word boundary, neither a dip (a filter starting again from rest) nor a
// step (a filter not carrying on from the last sample).
TEST(AudioTest, NoiseLiesInTheBandAndFlowsOnAcrossWords) {
  static const struct {
    int rate;
    const char* bandwidth;
    band_hz band;
  } cases[] = {
      {8000, "400", {600, 900}},    {11025, "500", {550, 1050}}, {22050, "1500", {300, 1300}},
      {44100, "3000", {200, 2300}}, {48000, "500", {550, 1050}},
  };
  const std::string words = repeat("E ", 100);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "-s " << c.rate << " -B " << c.bandwidth);
    std::vector<std::string> args = {"-s", std::to_string(c.rate), "-B", c.bandwidth};
    args.insert(args.end(), kNoiseEncoding.begin(), kNoiseEncoding.end());
    scratch_dir clean_dir;
    std::vector<long> starts;  // of the words, where their first dit starts
    for (const auto& s : segments(convert(clean_dir, args, words).audio))
      if (s.tone) starts.push_back(s.start);
    ASSERT_EQ(starts.size(), 100u);
    // A fixed seed: the estimate of the spectrum at an edge scatters by
    // about 0.2 dB from one noise to the next, now and then by the whole
    // tolerance.
    args.insert(args.end(), {"-N", "0", "-r", "1"});
    scratch_dir dir;
    const pcm noise = convert(dir, args, "|v0 " + words).audio;
    const long first = starts.front(), period = starts[1] - starts[0];
    const long end = starts.back() + period, length = end - first;

    // Band: at the set's edges the spectrum lies 3 dB below its level
    // mid-band. An edge 1 % off moves that by 0.15 to 0.5 dB, depending on
    // the slope there; bands as fixed fractions of the rate miss by 10 dB
    // and more.
    long size = 1;
    while (size < c.rate / 2) size *= 2;
    const std::vector<double> p = power_spectrum(noise, first, length, size);
    ASSERT_FALSE(p.empty());
    const double hz = static_cast<double>(c.rate) / size;
    auto level = [&](double freq) {  // smoothed over +-2 % of freq, at least +-2 bins
      const long k = std::lround(freq / hz), w = std::max(2L, std::lround(0.02 * freq / hz));
      double sum = 0;
      for (long j = k - w; j <= k + w; j++) sum += p[j];
      return sum / static_cast<double>(2 * w + 1);
    };
    const double span = c.band.high - c.band.low;
    double mid = 0;
    int mid_points = 0;
    for (double f = c.band.low + 0.3 * span; f <= c.band.high - 0.3 * span; f += hz) mid += level(f), mid_points++;
    mid /= mid_points;
    for (double edge : {c.band.low, c.band.high})
      EXPECT_NEAR(10 * std::log10(level(edge) / mid), -3.01, 1.0) << "level at " << edge << " Hz, dB";

    // Consecutive words: correlation of the noise one word apart.
    double xy = 0, xx = 0, yy = 0;
    for (long i = first; i + period < end; i++) {
      const double x = noise.samples[i], y = noise.samples[i + period];
      xy += x * y, xx += x * x, yy += y * y;
    }
    EXPECT_LT(std::abs(xy / std::sqrt(xx * yy)), 0.1) << "one word's noise against the next";

    // Boundaries: the power just after each, and the size of the sample
    // steps across it, against the noise as a whole.
    double power = 0, steps = 0;
    for (long i = first + 1; i < end; i++) {
      power += std::pow(noise.samples[i], 2.0);
      steps += std::pow(noise.samples[i] - noise.samples[i - 1], 2.0);
    }
    power /= static_cast<double>(length - 1), steps /= static_cast<double>(length - 1);
    const long after = c.rate / 500;  // 2 ms
    double power_after = 0, steps_at = 0;
    for (size_t w = 1; w < starts.size(); w++) {
      for (long i = starts[w]; i < starts[w] + after; i++) power_after += std::pow(noise.samples[i], 2.0);
      for (long i = starts[w] - 2; i <= starts[w] + 2; i++)
        steps_at += std::pow(noise.samples[i] - noise.samples[i - 1], 2.0);
    }
    power_after /= static_cast<double>(after * (starts.size() - 1));
    steps_at /= 5.0 * static_cast<double>(starts.size() - 1);
    EXPECT_GT(power_after / power, 0.6) << "power in the 2 ms after a boundary";
    EXPECT_LT(steps_at / steps, 1.5) << "sample steps across a boundary";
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
