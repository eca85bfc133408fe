/*
 * Pins down the scaling, adding and band-pass steps one by one, then checks that addnoise equals
 * the three run in that order over the whole buffer. The steps work in place on 16-bit samples, so
 * expected values include truncation and saturation. The filter's history is shared by the whole
 * process and outlives a test, so a test that needs a known start calls resetfilter before
 * filterloop or addnoise.
 */
#include "synth/noise.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

#include "synth/buffers.h"

// On paper 20000 times 0.042 is 840, yet -10 dB expects 839: the product ends just under 840 and
// truncation drops the fraction. Rounding in scalebuffer would break this row.
TEST(SnrTest, FactorsScaleAToneAsTruncated) {
  static const struct {
    int snr;
    short scaled;  // 20000 times the factor, truncated
  } cases[] = {
      {-10, 839}, {-9, 949}, {-5, 1500}, {-1, 2373}, {0, 2680},
      {1, 3000},  {5, 4760}, {9, 7559},  {10, 8500},
  };
  for (const auto& c : cases) {
    short s = 20000;
    scalebuffer(&s, 1, snramplitude(c.snr));
    EXPECT_EQ(s, c.scaled) << "snr " << c.snr;
  }
  EXPECT_FLOAT_EQ(snramplitude(0), 0.134f);
  EXPECT_FLOAT_EQ(snramplitude(-10), 0.042f);
  EXPECT_FLOAT_EQ(snramplitude(10), 0.425f);
}

// -3 times 0.5 is -1.5 and must give -1, where rounding down would give -2. 20000 times 1.64 is
// 32800, just past the limit, so it must stop at 32767 instead of wrapping to a negative sample.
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

TEST(FilterTest, SetSelectionAtEachBoundary) {
  static const struct {
    int bandwidth, set;
  } cases[] = {
      {-100, 0}, {0, 0}, {499, 0}, {500, 1}, {999, 1}, {1000, 2}, {2099, 2}, {2100, 3}, {5000, 3},
  };
  for (const auto& c : cases) EXPECT_EQ(filterset(c.bandwidth), c.set) << "bandwidth " << c.bandwidth;
}

TEST(FilterTest, FirstOutputOfAFreshFilter) {
  static const struct {
    int bandwidth;
    short first;
  } cases[] = {{400, 13}, {500, 53}, {1500, 316}, {3000, 1870}};
  // With an empty history the output depends on this one sample alone, so each value identifies
  // the coefficient set in use. Without the reset, the previous case's sample would leak in.
  for (const auto& c : cases) {
    resetfilter();
    short s = 10000;
    filterloop(&s, 1, c.bandwidth);
    EXPECT_EQ(s, c.first) << "bandwidth " << c.bandwidth;
  }
}

TEST(FilterTest, ZerosStayZero) {
  resetfilter();
  std::vector<short> zeros(5000, 0);
  filterloop(zeros.data(), static_cast<int>(zeros.size()), 500);
  EXPECT_TRUE(std::all_of(zeros.begin(), zeros.end(), [](short s) { return s == 0; }));
}

// Filtering in two calls gives the samples of one call: the state carries
// over, it is not reset between words.
TEST(FilterTest, StateCarriesAcrossCalls) {
  std::vector<short> input(4000);
  // Gives values from -10000 to 10000. The subtraction is unsigned and wraps for small remainders,
  // but narrowing to short restores the negative value: i = 1 gives 7919 - 10000 = -2081.
  for (size_t i = 0; i < input.size(); i++) input[i] = static_cast<short>((i * 7919) % 20001 - 10000);
  std::vector<short> whole = input, split = input;
  resetfilter();
  filterloop(whole.data(), 4000, 500);
  resetfilter();
  filterloop(split.data(), 1234, 500);
  filterloop(split.data() + 1234, 4000 - 1234, 500);
  EXPECT_EQ(whole, split);

  std::vector<short> again = input;
  filterloop(again.data(), 4000, 500);
  EXPECT_NE(again, whole) << "a second pass starts from the state the first left";
}

// A steady tone in the pass band passes; one far outside it does not.
TEST(FilterTest, PassBandIsAFixedFractionOfTheRate) {
  // filterloop is told no sample rate, so only the fraction counts: 600 Hz is 0.075 of 8000 but
  // about 0.054 of 11025.
  static const struct {
    int bandwidth;
    double fraction;  // tone frequency / sample rate
    double lo, hi;    // expected gain
  } cases[] = {
      {500, 600.0 / 8000, 0.85, 1.0},    // 600 Hz at 8000 Hz, set 1
      {500, 600.0 / 11025, 0.1, 0.3},    // the same tone at 11025 Hz falls outside
      {1500, 600.0 / 11025, 0.9, 1.05},  // set 2 takes it
      {500, 0.4, 0.0, 0.01},
  };
  for (const auto& c : cases) {
    resetfilter();
    std::vector<short> tone(40000);
    for (size_t i = 0; i < tone.size(); i++) tone[i] = static_cast<short>(10000 * std::sin(2 * M_PI * c.fraction * i));
    filterloop(tone.data(), static_cast<int>(tone.size()), c.bandwidth);
    int peak = 0;
    // The first half is skipped so that the filter's start-up transient does not count as gain.
    for (size_t i = 20000; i < tone.size(); i++) peak = std::max(peak, std::abs(static_cast<int>(tone[i])));
    double gain = peak / 10000.0;
    EXPECT_GE(gain, c.lo) << "bandwidth " << c.bandwidth << ", fraction " << c.fraction;
    EXPECT_LE(gain, c.hi) << "bandwidth " << c.bandwidth << ", fraction " << c.fraction;
  }
}

TEST(AddNoiseTest, RewritesTheWholeCapacity) {
  cw_param cwp;
  init_cwp(cwp);
  cwp.encoder = kEncoderNone;
  buf_alloc(cwp);
  resetfilter();
  cwp.snr = 0;
  std::vector<short> before = cwp.inpcm;
  addnoise(10, cwp);
  // Noise reaches the end of the buffer, not only the word's samples.
  int changed_tail = 0;
  for (int i = cwp.inpcm_size - 1000; i < cwp.inpcm_size; i++) changed_tail += cwp.inpcm[i] != before[i];
  // Not all 1000 must differ, since a filtered sample can happen to equal its old value.
  EXPECT_GT(changed_tail, 900);

  // One pass equals scale, add and filter done one after another.
  std::vector<short> expect(cwp.inpcm_size, 0);
  // Past sample 3000 inpcm still holds the first pass's output, so expect takes over that tail to
  // start from identical input.
  for (int i = 0; i < 3000; i++) cwp.inpcm[i] = expect[i] = static_cast<short>(i * 13 % 20000 - 10000);
  std::copy(cwp.inpcm.begin() + 3000, cwp.inpcm.end(), expect.begin() + 3000);
  resetfilter();
  addnoise(3000, cwp);
  // Both routes must start from an empty history, or the samples would differ even with equal
  // arithmetic.
  resetfilter();
  scalebuffer(expect.data(), cwp.inpcm_size, snramplitude(0));
  addbuffer(expect.data(), cwp.noisebuf.data(), cwp.inpcm_size);
  filterloop(expect.data(), cwp.inpcm_size, cwp.bandpass_bw);
  EXPECT_EQ(expect, cwp.inpcm);
}
