#include "synth/buffers.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

#include "morse/makeword.h"
#include "synth/tones.h"

namespace {

cw_param allocated() {
  cw_param cwp;
  init_cwp(cwp);
  cwp.encoder = kEncoderNone;
  buf_alloc(cwp);
  return cwp;
}

}  // namespace

TEST(BufAllocTest, StartingCapacities) {
  cw_param cwp = allocated();
  EXPECT_EQ(cwp.inpcm_size, 1048576);
  EXPECT_EQ(cwp.noisebuf_size, 1048576);
  EXPECT_EQ(cwp.mp3buffer_size, 1310720);
  EXPECT_EQ(cwp.inpcm.size(), 1048576u);
  EXPECT_EQ(cwp.mp3buffer.size(), 1310720u);
  EXPECT_EQ(cwp.dit_buf.size(), 1u);
  EXPECT_EQ(cwp.dah_buf.size(), 1u);
  EXPECT_TRUE(std::all_of(cwp.inpcm.begin(), cwp.inpcm.end(), [](short s) { return s == 0; }));
  const short* noise = noise_samples(cwp);
  auto [lo, hi] = std::minmax_element(noise, noise + cwp.noisebuf_size);
  EXPECT_GE(*lo, -10000);
  EXPECT_LE(*hi, 10000);
  EXPECT_LT(*lo, -9900);  // the noise spans its whole range
  EXPECT_GT(*hi, 9900);
}

TEST(FillNoiseTest, UniformAroundZero) {
  std::vector<short> noise(200000);
  std::srand(1);
  fillnoisebuffer(noise.data(), static_cast<int>(noise.size()), 10000.0f);
  double sum = 0;
  int quarter = 0;
  for (short s : noise) {
    sum += s;
    if (s > 5000) quarter++;
  }
  EXPECT_NEAR(sum / noise.size(), 0.0, 100.0);
  EXPECT_NEAR(static_cast<double>(quarter) / noise.size(), 0.25, 0.01);
}

// The noise is filled when first used, yet every noisebuf gets the values
// it would have had if each allocation and growth had filled it at once,
// in the order they came (another buffer's filling, never used, between
// them included): a seeded run's noise does not depend on when it starts.
TEST(NoiseSamplesTest, SameAsFilledAtOnce) {
  // Steps: a = allocate A, b = allocate B, g = grow A, u = use A's noise.
  static const struct {
    const char* steps;
    long long from, size;  // A's noise: values of the stream from, size
  } cases[] = {
      {"au",     0,       1048576},
      {"abu",    0,       1048576},
      {"bau",    1048576, 1048576},
      {"agu",    1048576, 2097152},
      {"baguu",  2097152, 2097152},
      {"aubg",   2097152, 2097152},
      {"aug",    1048576, 2097152},
  };
  constexpr unsigned kSeed = 4711;
  std::srand(kSeed);
  std::vector<short> stream(4194304);
  fillnoisebuffer(stream.data(), static_cast<int>(stream.size()), 10000.0f);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.steps);
    seed_noise(kSeed);
    cw_param a, b;
    init_cwp(a);
    init_cwp(b);
    a.encoder = b.encoder = kEncoderNone;
    for (const char* s = c.steps; *s; s++) {
      if (*s == 'a') buf_alloc(a);
      if (*s == 'b') buf_alloc(b);
      if (*s == 'g') {
        init_cw(a);
        buf_check(a.inpcm_size - a.headroom_len + 1, a);
      }
      if (*s == 'u') noise_samples(a);
    }
    ASSERT_EQ(a.noisebuf_size, c.size);
    const short* noise = noise_samples(a);
    EXPECT_TRUE(std::equal(noise, noise + c.size, stream.begin() + c.from));
  }
}

TEST(BufCheckTest, GrowsByDoublingPastHeadroom) {
  cw_param cwp = allocated();
  init_cw(cwp);
  const int edge = cwp.inpcm_size - cwp.headroom_len;
  cwp.inpcm[edge - 1] = 1234;
  buf_check(edge, cwp);
  EXPECT_EQ(cwp.inpcm_size, 1048576) << "a pos at the edge does not grow";
  buf_check(edge + 1, cwp);
  EXPECT_EQ(cwp.inpcm_size, 2097152);
  EXPECT_EQ(cwp.noisebuf_size, 2097152);
  EXPECT_EQ(cwp.mp3buffer_size, 2621440);
  EXPECT_EQ(cwp.inpcm.size(), 2097152u);
  EXPECT_EQ(cwp.noisebuf.size(), 2097152u);
  EXPECT_EQ(cwp.mp3buffer.size(), 2621440u);
  EXPECT_EQ(cwp.inpcm[edge - 1], 1234) << "samples so far are kept";
  EXPECT_EQ(cwp.inpcm[2097151], 0) << "added samples are defined";
}

TEST(BufCheckTest, HeadroomBeyondCapacityDoublesAtOnce) {
  cw_param cwp = allocated();
  cwp.wpm = 5;
  cwp.ews = 300.0f;
  init_cw(cwp);
  ASSERT_GT(cwp.headroom_len, 4 * 1048576);
  buf_check(0, cwp);
  EXPECT_GE(cwp.inpcm_size - cwp.headroom_len, 0);
  EXPECT_EQ(cwp.inpcm_size, 8388608);
}

// Rendering must never write past inpcm, also where the headroom alone
// falls short of the largest write (slow Farnsworth at a high rate, or a
// negative extra word space); the run under AddressSanitizer proves it.
TEST(BufCheckTest, LongWordsFitWhateverTheSpacing) {
  static const struct {
    int samplerate, wpm, farnsworth;
    float ews;
  } cases[] = {
      {48000, 10, 10, 0.0f},
      {48000, 5, 0, -3.0f},
      {11025, 25, 2, 0.0f},
  };
  // Enough dahs to cross the first growth in every case.
  std::string word(64, 'T');
  word += ' ';
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.samplerate << " Hz, " << c.wpm << " wpm, -e " << c.farnsworth << ", ews "
                                    << c.ews);
    cw_param cwp = allocated();
    cwp.samplerate = c.samplerate;
    cwp.wpm = c.wpm;
    cwp.farnsworth = c.farnsworth;
    cwp.ews = c.ews;
    init_cw(cwp);
    int n = render_word(word.c_str(), cwp);
    EXPECT_LE(n, cwp.inpcm_size);
    EXPECT_EQ(static_cast<size_t>(cwp.inpcm_size), cwp.inpcm.size());
  }
}

TEST(AddSilenceTest, WritesZerosOfTheRightLength) {
  cw_param cwp = allocated();
  std::fill(cwp.inpcm.begin(), cwp.inpcm.begin() + 2000, short{7});
  add_silence(100, cwp);
  EXPECT_TRUE(std::all_of(cwp.inpcm.begin(), cwp.inpcm.begin() + 1102, [](short s) { return s == 0; }));
  EXPECT_EQ(cwp.inpcm[1102], 7) << "100 ms at 11025 Hz is 1102 samples";
}

TEST(ScaleBufferTest, TruncatesTowardZeroAndSaturates) {
  static const struct {
    short in;
    float factor;
    short out;
  } cases[] = {
      {-3, 0.5f, -1}, {3, 0.5f, 1}, {19998, 0.5f, 9999}, {20000, 1.64f, 32767},
      {-20000, 1.7f, -32768}, {20000, -1.0f, -20000}, {12345, 0.0f, 0},
  };
  for (const auto& c : cases) {
    short s = c.in;
    scalebuffer(&s, 1, c.factor);
    EXPECT_EQ(s, c.out) << c.in << " x " << c.factor;
  }
}

TEST(AddBufferTest, AddsAndSaturates) {
  short target[] = {1, -5, 30000, -30000};
  const short source[] = {2, 5, 10000, -10000};
  addbuffer(target, source, 4);
  EXPECT_EQ(target[0], 3);
  EXPECT_EQ(target[1], 0);
  EXPECT_EQ(target[2], 32767);
  EXPECT_EQ(target[3], -32768);
}
