/*
 * Checks the probe's measurements on audio whose content is known beforehand. The main test keys a
 * pattern of tones sample by sample, encodes it with LAME to a temporary MP3, then reads header,
 * tag, run lengths, pitch and level back from that file, with tolerances for what the lossy codec
 * changes. The other tests give the readers damaged or missing files, or skip the codec and fill a
 * pcm by hand, where the results can be exact or nearly so.
 */
#include "tests/audio_probe.h"

#include <gtest/gtest.h>
#include <lame/lame.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

namespace {

enum class wave { sine, sawtooth, square };

constexpr long kRamp = 50;  // rise and fall, samples

// One keyed element the way the tone generator builds it: phase 0 at the
// first sample, sin^2 rise over the first kRamp samples, cos^2 fall over
// the last kRamp, sine at +-20000 and the other shapes at +-10000.
void add_tone(std::vector<short>& out, long len, int rate, double freq, wave w) {
  for (long i = 0; i < len; ++i) {
    const double t = freq * static_cast<double>(i) / rate;
    double v = 0;
    switch (w) {
      case wave::sine: v = std::sin(2 * std::numbers::pi * t); break;
      // Runs from -0.5 to just below 0.5, so the common factor of 20000 at the end gives a peak of
      // 10000.
      case wave::sawtooth: v = t - std::floor(t) - 0.5; break;
      case wave::square: v = std::sin(2 * std::numbers::pi * t) > 0 ? 0.5 : -0.5; break;
    }
    // The factor is 0 at i = 0, 0.5 at i = 25 and almost 1 at i = 49. The fall mirrors it and
    // passes 0.5 at i = len - 25, so an element measures len - 50 samples at half amplitude.
    if (i < kRamp) v *= std::pow(std::sin(std::numbers::pi * i / (2.0 * kRamp)), 2);
    if (i > len - kRamp)
      v *= std::pow(std::sin(std::numbers::pi * (i - len + 2.0 * kRamp) / (2.0 * kRamp)), 2);
    out.push_back(static_cast<short>(v * 20000));
  }
}

// Mono CBR MP3 with an ID3v1 tag, encoded the way the program does it.
bool encode(const std::string& path, const std::vector<short>& in, int rate, const char* title,
            const char* artist, const char* comment, const char* year) {
  lame_global_flags* gf = lame_init();
  if (!gf) return false;
  lame_set_num_channels(gf, 1);
  lame_set_in_samplerate(gf, rate);
  lame_set_out_samplerate(gf, rate);
  lame_set_mode(gf, MONO);
  lame_set_brate(gf, 16);
  lame_set_quality(gf, 5);
  id3tag_init(gf);
  id3tag_v1_only(gf);
  id3tag_set_title(gf, title);
  id3tag_set_artist(gf, artist);
  id3tag_set_comment(gf, comment);
  id3tag_set_year(gf, year);
  // Has to follow all the settings and precede the first block, since it configures the encoder
  // from them.
  bool ok = lame_init_params(gf) == 0;
  // LAME's worst case of 1.25 bytes per sample plus 7200, taken over the whole input, with 128
  // more for the ID3v1 tag.
  std::vector<unsigned char> mp3(in.size() * 5 / 4 + 7200 + 128);
  int n = 0, total = 0;
  if (ok) {
    // One call per sample block, like a word at a time.
    for (size_t pos = 0; ok && pos < in.size(); pos += 4096) {
      const int count = static_cast<int>(std::min<size_t>(4096, in.size() - pos));
      short* block = const_cast<short*>(in.data() + pos);
      n = lame_encode_buffer(gf, block, block, count, mp3.data() + total,
                             static_cast<int>(mp3.size()) - total);
      // A negative return is an error code and ends the loop; 0 is normal, as the encoder holds
      // samples back until it can fill a frame.
      ok = n >= 0;
      total += n;
    }
  }
  if (ok) {
    // Drains the samples still held in the encoder and appends the ID3v1 tag; without it the end
    // of the audio would be lost.
    n = lame_encode_flush(gf, mp3.data() + total, static_cast<int>(mp3.size()) - total);
    ok = n >= 0;
    total += n;
  }
  lame_close(gf);
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(mp3.data()), total);
  return ok && static_cast<bool>(out);
}

// The process id keeps test processes running side by side apart; within one process, callers must
// pick different names.
std::string temp_path(const std::string& name) {
  return (std::filesystem::temp_directory_path() /
          ("audio_probe_" + std::to_string(getpid()) + "_" + name + ".mp3"))
      .string();
}

// Owns the file at path and removes it at the end of the scope, also when a failed ASSERT returns
// early. A copy would remove the same file too.
struct temp_file {
  std::string path;
  ~temp_file() { std::remove(path.c_str()); }
};

// Signed dit counts: tone > 0, gap < 0. "a d  e t": .- -.. then a word gap.
const std::vector<int> kPattern = {1, -1, 3, -3, 3, -1, 1, -1, 1, -7, 1, -3, 3};
// Silence on both sides adds one run at each end, so kPattern[i] is measured as seg[i + 1].
constexpr long kLead = 2000, kTrail = 3000;

TEST(AudioProbe, MeasuresKeyedToneThroughMp3) {
  static const struct {
    const char* name;
    int rate;
    int wpm;
    double freq;
    wave shape;
    double amplitude;  // peak of the keyed waveform
    double rms_ratio;  // rms / amplitude of the steady waveform
    const char* year;
  } cases[] = {
      {"sine600_11025", 11025, 25, 600, wave::sine, 20000, 1 / std::numbers::sqrt2, "2024"},
      {"sine700_8000", 8000, 25, 700, wave::sine, 20000, 1 / std::numbers::sqrt2, "1999"},
      {"sine800_11025_40wpm", 11025, 40, 800, wave::sine, 20000, 1 / std::numbers::sqrt2, "2001"},
      {"sawtooth500_11025", 11025, 25, 500, wave::sawtooth, 10000, 1 / std::sqrt(3.0), "1987"},
      {"square450_8000", 8000, 25, 450, wave::square, 10000, 1.0, "2030"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The standard word is 50 dits long: 60 * 11025 / (50 * 25) = 529.2, cut to 529. The same
    // whole number builds the audio and the expected lengths, so the cut adds no error.
    const long dit = 60L * c.rate / (50L * c.wpm);
    std::vector<short> in(kLead, 0);
    for (int units : kPattern) {
      if (units > 0)
        add_tone(in, units * dit, c.rate, c.freq, c.shape);
      else
        in.insert(in.end(), static_cast<size_t>(-units * dit), 0);
    }
    in.insert(in.end(), kTrail, 0);

    const temp_file file{temp_path(c.name)};
    ASSERT_TRUE(encode(file.path, in, c.rate, c.name, "probe artist", "probe comment", c.year));

    const mp3_info info = read_mp3_info(file.path);
    EXPECT_EQ(info.error, "");
    EXPECT_EQ(info.rate, c.rate);
    EXPECT_TRUE(info.mono);
    EXPECT_EQ(info.bitrate, 16);

    const id3v1 tag = read_id3v1(file.path);
    EXPECT_TRUE(tag.present);
    EXPECT_EQ(tag.title, c.name);
    EXPECT_EQ(tag.artist, "probe artist");
    EXPECT_EQ(tag.comment, "probe comment");
    EXPECT_EQ(tag.year, c.year);
    EXPECT_EQ(tag.album, "");

    const pcm a = decode_mp3(file.path);
    ASSERT_EQ(a.error, "");
    EXPECT_EQ(a.rate, c.rate);
    EXPECT_EQ(a.channels, 1);
    // Encoder delay and padding add at most a few frames.
    EXPECT_GE(a.samples.size(), in.size());
    EXPECT_LE(a.samples.size(), in.size() + 4 * 1152);

    const std::vector<segment> seg = segments(a);
    // With ramp 0 a 529-sample dit should measure about 479 and a gap of one dit about 579.
    const std::vector<segment> raw = segments(a, 0.5, 64, 0);
    // Fatal, because the code below indexes seg by pattern position.
    ASSERT_EQ(seg.size(), kPattern.size() + 2);
    ASSERT_EQ(raw.size(), seg.size());
    EXPECT_FALSE(seg.front().tone);
    EXPECT_FALSE(seg.back().tone);
    for (size_t i = 0; i < kPattern.size(); ++i) {
      SCOPED_TRACE("element " + std::to_string(i));
      const segment& s = seg[i + 1];
      const double nominal = std::abs(kPattern[i]) * static_cast<double>(dit);
      EXPECT_EQ(s.tone, kPattern[i] > 0);
      EXPECT_NEAR(s.length, nominal, 0.03 * nominal);
      // Without compensation the edges sit at half amplitude, half a ramp inside each tone.
      const double half = nominal + (kPattern[i] > 0 ? -kRamp : kRamp);
      EXPECT_NEAR(raw[i + 1].length, half, 0.03 * nominal);
      EXPECT_EQ(seg[i + 1].start + seg[i + 1].length, seg[i + 2].start);
    }

    const segment& dah = seg[3];
    // Leaving out 100 samples at each end keeps the 50-sample ramps and the ringing next to them
    // out of the steady part.
    const double f = tone_frequency(a, dah.start + 100, dah.length - 200);
    EXPECT_NEAR(f, c.freq, 0.01 * c.freq);
    EXPECT_NEAR(tone_frequency(a, 0, static_cast<long>(a.samples.size())), c.freq, 0.01 * c.freq);

    // MP3 low-passes the harmonics of the sharp shapes: a little less power, some overshoot.
    const double steady = rms(a, dah.start + 100, dah.length - 200);
    EXPECT_NEAR(steady, c.rms_ratio * c.amplitude, 0.1 * c.rms_ratio * c.amplitude);
    const int top = peak(a, 0, static_cast<long>(a.samples.size()));
    EXPECT_GE(top, 0.9 * c.amplitude);
    EXPECT_LE(top, (c.shape == wave::sine ? 1.05 : 1.3) * c.amplitude);

    // Entry 9 of the pattern, the gap of 7 dits. Its outer 300 samples are skipped because the
    // codec smears the neighbouring tones into them.
    const segment& word_gap = seg[10];
    ASSERT_FALSE(word_gap.tone);
    EXPECT_LT(rms(a, word_gap.start + 300, word_gap.length - 600), 0.01 * c.amplitude);
  }
}

TEST(AudioProbe, ReportsUnreadableFiles) {
  const temp_file junk{temp_path("junk")};
  {
    std::ofstream out(junk.path, std::ios::binary);
    // The values stay within 0 to 250, so the byte 0xff that starts every MPEG frame header never
    // occurs.
    for (int i = 0; i < 20000; ++i) out.put(static_cast<char>((i * 7919) % 251));
  }
  const temp_file cut{temp_path("cut")};
  {
    std::vector<short> in;
    for (int i = 0; i < 6; ++i) {
      add_tone(in, 1587, 11025, 600, wave::sine);
      in.insert(in.end(), 1587, 0);
    }
    ASSERT_TRUE(encode(cut.path, in, 11025, "t", "a", "c", "2024"));
    // Garbage over the middle of the stream.
    std::fstream f(cut.path, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(static_cast<std::streamoff>(std::filesystem::file_size(cut.path) / 2));
    // Overwrites 400 bytes, more than three frames of about 104 bytes at 16 kbit/s and 11025 Hz.
    for (int i = 0; i < 400; ++i) f.put(static_cast<char>(0xff - i % 3));
  }
  static const struct {
    const char* name;
    std::string path;
  } cases[] = {
      {"missing", temp_path("missing")},
      {"junk", junk.path},
      {"garbage mid-stream", cut.path},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NE(decode_mp3(c.path).error, "");
    // The damage spares the first frame and the closing tag, so only decoding is expected to fail
    // here.
    if (std::string(c.name) != "garbage mid-stream") {
      EXPECT_NE(read_mp3_info(c.path).error, "");
      EXPECT_FALSE(read_id3v1(c.path).present);
    }
  }
}

TEST(AudioProbe, MeasuresRanges) {
  pcm a;
  a.rate = 8000;
  a.channels = 1;
  a.samples = {0, 3, -4, 0, 32767, -32768, 5};
  EXPECT_EQ(peak(a, 0, 4), 4);
  // The range is clipped to the last three samples; 32768 does not fit a short, so the magnitude
  // has to be taken in a wider type.
  EXPECT_EQ(peak(a, 4, 100), 32768);
  EXPECT_EQ(peak(a, 10, 5), 0);
  EXPECT_DOUBLE_EQ(rms(a, 1, 2), std::sqrt(12.5));
  // Clipping drops index -1 but keeps the end: 0, 3 and -4 remain, and the divisor is 3, not 4.
  EXPECT_DOUBLE_EQ(rms(a, -1, 4), std::sqrt(25.0 / 3));
  EXPECT_EQ(rms(a, 3, 0), 0.0);
  EXPECT_EQ(tone_frequency(a, 7, 10), 0.0);
  a.samples.assign(100, 0);
  // The loudest envelope value is 0 here, and a threshold relative to it must not turn silence
  // into a tone.
  const std::vector<segment> quiet = segments(a);
  ASSERT_EQ(quiet.size(), 1u);
  EXPECT_FALSE(quiet[0].tone);
  EXPECT_EQ(quiet[0].length, 100);
}


// A sine of known amplitude and phase, and one between two spectrum bins:
// the amplitude comes back whatever the phase, the spectrum peaks at the
// tone and holds its power.
TEST(AudioProbe, MeasuresToneAmplitudeAndSpectrum) {
  pcm a;
  a.rate = 8000;
  a.channels = 1;
  for (int i = 0; i < 16000; ++i)
    a.samples.push_back(static_cast<short>(std::lround(1234 * std::sin(2 * std::numbers::pi * 701.3 * i / 8000 + 0.7))));
  EXPECT_NEAR(tone_amplitude(a, 100, 3000, 701.3), 1234, 1);
  // Not exactly 0, since the two frequencies differ by no whole number of cycles over the range.
  EXPECT_NEAR(tone_amplitude(a, 0, 16000, 600), 0, 5) << "another frequency";
  EXPECT_EQ(tone_amplitude(a, 20000, 10, 701.3), 0.0);

  const std::vector<double> p = power_spectrum(a, 0, 16000, 1024);
  ASSERT_EQ(p.size(), 513u);
  const size_t top = std::max_element(p.begin(), p.end()) - p.begin();
  // 701.3 * 1024 / 8000 = 89.77, so the nearest bin is 90.
  EXPECT_EQ(top, static_cast<size_t>(std::lround(701.3 * 1024 / 8000)));
  double total = 0;
  for (double v : p) total += v;
  // The entries are scaled to add up to size / 2 times the mean square, here 512 * 761378.
  EXPECT_NEAR(total / (1024 / 2.0), 1234.0 * 1234 / 2, 1234.0 * 1234 / 2 * 0.01) << "mean square of the sine";
  EXPECT_TRUE(power_spectrum(a, 0, 1000, 1024).empty());
}

}  // namespace
