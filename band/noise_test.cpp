#include "band/noise.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "morse/makeword.h"
#include "synth/buffers.h"
#include "synth/tones.h"

namespace {

constexpr double kPi = std::numbers::pi;

// Every rate an MP3 stream can have.
constexpr int kMp3Rates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};

cw_param noisy_record(int rate) {
  cw_param cwp;
  init_cwp(cwp);
  cwp.encoder = kEncoderNone;
  cwp.samplerate = rate;
  cwp.noise_on = 1;
  buf_alloc(cwp);
  return cwp;
}

// Least-squares amplitude of a sine of freq Hz in y.
double amplitude(const short* y, int n, double freq, double rate) {
  double ss = 0, cc = 0, sc = 0, ys = 0, yc = 0;
  for (int i = 0; i < n; i++) {
    const double s = std::sin(2 * kPi * freq * i / rate), c = std::cos(2 * kPi * freq * i / rate);
    ss += s * s;
    cc += c * c;
    sc += s * c;
    ys += y[i] * s;
    yc += y[i] * c;
  }
  const double det = ss * cc - sc * sc;
  const double a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;
  return std::hypot(a, b);
}

// Gain in dB of the run's filter for a steady tone, once it has settled.
double tone_gain_db(int set, int rate, double freq) {
  bandstate state{};
  const int settle = rate / 10, n = rate / 4;
  std::vector<short> tone(settle + n);
  for (size_t i = 0; i < tone.size(); i++) tone[i] = static_cast<short>(10000 * std::sin(2 * kPi * freq * i / rate));
  runbandpass(filterfor(set, rate), state, tone.data(), static_cast<int>(tone.size()));
  return 20 * std::log10(amplitude(tone.data() + settle, n, freq, rate) / 10000);
}

}  // namespace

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

// White noise spreads its power over 0 to half the rate; scaled by the
// square root of rate / 8000 it keeps the power per hertz of 8000 Hz.
TEST(NoiseLevelTest, PowerPerHertzOf8000Hz) {
  static const struct {
    int rate;
    double level;
  } cases[] = {
      {8000, 1.0}, {32000, 2.0}, {2000, 0.5}, {48000, 2.449489742783178},
      {96000, 3.2767},  // noise of amplitude 10000 would leave 16 bits
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(noiselevel(c.rate), c.level) << "rate " << c.rate;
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
  for (const auto& c : cases) {
    setfilterrate(8000);
    short s = 10000;
    filterloop(&s, 1, c.bandwidth);
    EXPECT_EQ(s, c.first) << "bandwidth " << c.bandwidth;
  }
}

TEST(FilterTest, ZerosStayZero) {
  for (int rate : {8000, 48000}) {
    setfilterrate(rate);
    std::vector<short> zeros(5000, 0);
    filterloop(zeros.data(), static_cast<int>(zeros.size()), 500);
    EXPECT_TRUE(std::all_of(zeros.begin(), zeros.end(), [](short s) { return s == 0; })) << "rate " << rate;
  }
}

// Filtering in two calls gives the samples of one call: the state carries
// over, it is not reset between words. Both forms of the filter.
TEST(FilterTest, StateCarriesAcrossCalls) {
  for (int rate : {8000, 11025, 48000}) {
    SCOPED_TRACE(testing::Message() << "rate " << rate);
    std::vector<short> input(4000);
    for (size_t i = 0; i < input.size(); i++) input[i] = static_cast<short>((i * 7919) % 20001 - 10000);
    std::vector<short> whole = input, split = input;
    setfilterrate(rate);
    filterloop(whole.data(), 4000, 500);
    resetfilter();
    filterloop(split.data(), 1234, 500);
    filterloop(split.data() + 1234, 4000 - 1234, 500);
    EXPECT_EQ(whole, split);

    std::vector<short> again = input;
    filterloop(again.data(), 4000, 500);
    EXPECT_NE(again, whole) << "a second pass starts from the state the first left";
  }
}

// The design, made from the band edges alone, rounds to the listed
// single-precision coefficients of 8000 Hz, which the program uses there.
TEST(FilterDesignTest, ReproducesTheListedSetsAt8000Hz) {
  static const struct {
    float gain;
    float c[6];
  } listed[] = {
      {763.7953f, {-0.6235386f, 3.3779247f, -8.282422f, 11.56756f, -9.696705f, 4.6299596f}},
      {188.66408f, {-0.45354593f, 2.537088f, -6.4847846f, 9.514407f, -8.447224f, 4.3051176f}},
      {31.549707f, {-0.1978252f, 1.3168771f, -3.8803885f, 6.544924f, -6.695097f, 3.9046545f}},
      {5.346f, {0.013150588f, 0.24501987f, -0.6698557f, 0.96674824f, -1.8996423f, 2.3375094f}},
  };
  for (int set = 0; set < 4; set++) {
    SCOPED_TRACE(testing::Message() << "set " << set);
    double a[7], gain;
    ASSERT_TRUE(designfilter(set, 8000, a, gain));
    EXPECT_EQ(a[0], 1.0);
    EXPECT_EQ(static_cast<float>(gain), listed[set].gain);
    for (int k = 0; k < 6; k++) EXPECT_EQ(static_cast<float>(-a[6 - k]), listed[set].c[k]) << "c[" << k << "]";
    const bandpass used = filterfor(set, 8000);
    EXPECT_EQ(used.form, kDirectForm);
    EXPECT_EQ(used.gain, listed[set].gain);
    EXPECT_TRUE(std::equal(used.c, used.c + 6, listed[set].c));
  }
}

// Each set's -3 dB band stays put in hertz, measured with tones through the
// filter the program uses at the rate. Rates beyond the MP3 ones occur only
// without output (-X); a band that does not fit below half the rate keeps
// the listed fractions of the rate.
TEST(FilterDesignTest, BandEdgesInHertzAtEveryRate) {
  static const double bands[4][2] = {{600, 900}, {550, 1050}, {300, 1300}, {200, 2300}};
  std::vector<int> rates(std::begin(kMp3Rates), std::end(kMp3Rates));
  rates.push_back(96000);
  rates.push_back(4000);
  for (int rate : rates)
    for (int set = 0; set < 4; set++) {
      SCOPED_TRACE(testing::Message() << "rate " << rate << ", set " << set);
      double low = bands[set][0], high = bands[set][1];
      if (rate == 4000 && set == 3) low = 0.025 * rate, high = 0.2875 * rate;
      EXPECT_NEAR(tone_gain_db(set, rate, low), -3.01, 0.1) << "lower edge " << low << " Hz";
      EXPECT_NEAR(tone_gain_db(set, rate, high), -3.01, 0.1) << "upper edge " << high << " Hz";
      EXPECT_NEAR(tone_gain_db(set, rate, (low + high) / 2), 0.0, 0.05) << "centre";
    }
}

// Whichever form the program uses at a rate, its output follows the exact
// design (run here in extended precision) to within rounding far below the
// signal: a single-precision direct form drifts and at high rates turns
// unstable as its poles crowd near 1 (bench/filter_forms.cpp).
TEST(FilterDesignTest, RealisedFilterFollowsTheExactDesign) {
  for (int rate : kMp3Rates)
    for (int set = 0; set < 4; set++) {
      SCOPED_TRACE(testing::Message() << "rate " << rate << ", set " << set);
      // The loudest input the noise path gives: the tone at 10 dB plus noise.
      std::srand(1);
      const double level = noiselevel(rate);
      std::vector<short> in(5 * rate);
      for (size_t i = 0; i < in.size(); i++) {
        const int noise = static_cast<int>((std::rand() / (RAND_MAX + 1.0) - 0.5) * 20000 * level);
        in[i] = static_cast<short>(std::clamp(static_cast<int>(8500 * std::sin(2 * kPi * 600 * i / rate)) + noise,
                                              -32768, 32767));
      }
      double a[7], gain;
      ASSERT_TRUE(designfilter(set, rate, a, gain));
      long double x[7] = {}, y[7] = {}, err = 0, power = 0;
      std::vector<short> out = in;
      bandstate state{};
      runbandpass(filterfor(set, rate), state, out.data(), static_cast<int>(out.size()));
      for (size_t i = 0; i < in.size(); i++) {
        std::copy(x + 1, x + 7, x);
        std::copy(y + 1, y + 7, y);
        x[6] = in[i] / static_cast<long double>(gain);
        y[6] = x[6] - x[0] + 3 * (x[2] - x[4]);
        for (int k = 1; k <= 6; k++) y[6] -= a[k] * y[6 - k];
        err += (out[i] - y[6]) * (out[i] - y[6]);
        power += y[6] * y[6];
      }
      EXPECT_LT(static_cast<double>(10 * std::log10(err / power)), -40.0) << "error against the output, dB";
    }
}

// One call equals the steps one after another: the signal scaled by the
// factor, the noise from noise_pos scaled for the rate and added, the sum
// filtered. Samples after the word stay as they were.
TEST(AddNoiseTest, ScalesAddsAndFiltersOnlyTheWord) {
  static const struct {
    int rate, snr;
    double level;  // the noise's factor at the rate
  } cases[] = {{8000, 0, 1.0}, {32000, 10, 2.0}, {48000, -10, 2.449489742783178}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "rate " << c.rate);
    cw_param cwp = noisy_record(c.rate);
    cwp.snr = c.snr;
    cwp.noise_pos = 12345;
    const int count = 3000;
    for (int i = 0; i < count + 500; i++) cwp.inpcm[i] = static_cast<short>(i * 13 % 40000 - 20000);
    std::vector<short> expect(cwp.inpcm.begin(), cwp.inpcm.begin() + count);
    scalebuffer(expect.data(), count, snramplitude(c.snr));
    const short* noise = noise_samples(cwp);
    for (int i = 0; i < count; i++)
      expect[i] = static_cast<short>(std::clamp(expect[i] + static_cast<int>(noise[12345 + i] * c.level),
                                                -32768, 32767));
    setfilterrate(c.rate);
    filterloop(expect.data(), count, cwp.bandpass_bw);
    const std::vector<short> after(cwp.inpcm.begin() + count, cwp.inpcm.begin() + count + 500);

    resetfilter();
    addnoise(count, cwp);
    EXPECT_TRUE(std::equal(expect.begin(), expect.end(), cwp.inpcm.begin()));
    EXPECT_TRUE(std::equal(after.begin(), after.end(), cwp.inpcm.begin() + count)) << "beyond the word";
    EXPECT_EQ(cwp.noise_pos, 12345 + count);
  }
}

// Two words in a row sound as one long word would: the second takes the
// noise that follows the first's, and the filter runs on from the first's
// last sample. At the end of noisebuf the noise wraps to its start.
TEST(AddNoiseTest, ConsecutiveWordsContinueTheNoiseAndTheFilter) {
  static const struct {
    int rate;
    int start;  // noise_pos before the first word
  } cases[] = {{8000, 0}, {11025, 1048576 - 2500}, {48000, 777}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "rate " << c.rate << ", noise from " << c.start);
    cw_param cwp = noisy_record(c.rate);
    cwp.snr = 3;
    std::vector<short> words(7000);
    for (size_t i = 0; i < words.size(); i++) words[i] = static_cast<short>(20000 * std::sin(0.3 * i));

    std::copy(words.begin(), words.end(), cwp.inpcm.begin());
    cwp.noise_pos = c.start;
    setfilterrate(c.rate);
    addnoise(7000, cwp);
    const std::vector<short> together(cwp.inpcm.begin(), cwp.inpcm.begin() + 7000);
    const int end_pos = cwp.noise_pos;

    std::vector<short> apart;
    cwp.noise_pos = c.start;
    resetfilter();
    for (int from : {0, 3000}) {
      const int n = from == 0 ? 3000 : 4000;
      std::copy(words.begin() + from, words.begin() + from + n, cwp.inpcm.begin());
      addnoise(n, cwp);
      apart.insert(apart.end(), cwp.inpcm.begin(), cwp.inpcm.begin() + n);
    }
    EXPECT_EQ(apart, together);
    EXPECT_EQ(cwp.noise_pos, end_pos);
    EXPECT_EQ(end_pos, (c.start + 7000) % cwp.noisebuf_size);
  }
}

// An hour of words at 48000 Hz through the narrowest filter, whose poles
// lie nearest the unit circle, and the default one: no growth and no
// clipping. Each minute's level matches the first's.
TEST(FilterStabilityTest, AnHourAt48000Hz) {
  for (int bandwidth : {400, 500}) {
    SCOPED_TRACE(testing::Message() << "bandwidth " << bandwidth);
    cw_param cwp = noisy_record(48000);
    cwp.bandpass_bw = bandwidth;
    init_cw(cwp);
    setfilterrate(48000);
    const int minute = 60 * 48000;
    std::vector<double> minute_rms;
    int left = minute, peak = 0;
    double sum = 0;
    while (minute_rms.size() < 60) {
      const int n = render_word("PARIS ", cwp);
      addnoise(n, cwp);
      for (int i = 0; i < n; i++) {
        const int s = cwp.inpcm[i];
        sum += static_cast<double>(s) * s;
        peak = std::max(peak, std::abs(s));
        if (--left == 0) {
          minute_rms.push_back(std::sqrt(sum / minute));
          sum = 0;
          left = minute;
        }
      }
    }
    EXPECT_LT(peak, 32767) << "clipped";
    for (size_t m = 1; m < minute_rms.size(); m++)
      EXPECT_NEAR(minute_rms[m] / minute_rms[0], 1.0, 0.05) << "minute " << m;
  }
}
