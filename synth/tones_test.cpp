#include "synth/tones.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

#include "synth/buffers.h"

namespace {

cw_param fresh(int samplerate, int wpm, int farnsworth, float ews) {
  cw_param cwp;
  init_cwp(cwp);
  cwp.encoder = kEncoderNone;
  cwp.samplerate = samplerate;
  cwp.wpm = wpm;
  cwp.farnsworth = farnsworth;
  cwp.ews = ews;
  buf_alloc(cwp);
  return cwp;
}

}  // namespace

TEST(InitCwTest, TimingKnownAnswers) {
  static const struct {
    int samplerate, wpm, farnsworth;
    float ews;
    int dit, fl, space, charspace, headroom;
  } cases[] = {
      {11025, 25, 0, 0.0f, 529, 0, 529, 1058, 13174},
      {11025, 25, 0, 0.5f, 529, 0, 2116, 1058, 15025},
      {11025, 25, 15, 0.0f, 529, 1457, 1457, 3842, 15828},
      {11025, 25, 15, 1.0f, 529, 1457, 11656, 3842, 26027},
      {11025, 25, 25, 0.0f, 529, 529, 529, 1058, 12116},
      {48000, 25, 0, 0.0f, 2304, 0, 2304, 4608, 23824},
      {8000, 25, 0, 0.0f, 384, 0, 384, 768, 12304},
      {11025, 20, 0, 0.0f, 661, 0, 661, 1322, 13966},
      // Faster than one sample per dit: empty tones, standard headroom only.
      {11025, 20000, 0, 0.0f, 0, 0, 0, 0, 10000},
      // A negative extra word space leaves no space symbol.
      {11025, 25, 0, -1.0f, 529, 0, -3174, 1058, 9471},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.samplerate << " Hz, " << c.wpm << " wpm, -e " << c.farnsworth
                                    << ", ews " << c.ews);
    cw_param cwp = fresh(c.samplerate, c.wpm, c.farnsworth, c.ews);
    init_cw(cwp);
    EXPECT_EQ(cwp.dit_len, c.dit);
    if (c.farnsworth != 0) {
      EXPECT_EQ(cwp.farnsworth_len, c.fl);
    }
    EXPECT_EQ(cwp.space_len, c.space);
    EXPECT_EQ(cwp.charspace_len, c.charspace);
    EXPECT_EQ(cwp.headroom_len, c.headroom);
    EXPECT_GE(cwp.dit_buf.size(), static_cast<size_t>(c.dit));
    EXPECT_GE(cwp.dah_buf.size(), static_cast<size_t>(3 * c.dit));
    const tone_lengths t = tone_timing(cwp);
    EXPECT_EQ(t.dit, c.dit);
    EXPECT_EQ(t.space, c.space);
    EXPECT_EQ(t.charspace, c.charspace);
    EXPECT_EQ(t.headroom, c.headroom);
  }
}

TEST(InitCwTest, SineSamplesKnownAnswers) {
  cw_param cwp = fresh(11025, 25, 0, 0.0f);
  init_cw(cwp);
  EXPECT_EQ(cwp.dit_buf[0], 0);
  EXPECT_EQ(cwp.dah_buf[0], 0);
  EXPECT_EQ(cwp.dit_buf[1], 6);
  EXPECT_EQ(cwp.dit_buf[528], -19);
  EXPECT_LT(std::abs(cwp.dah_buf[528] - (-19)), 20000);
  EXPECT_GT(std::abs(cwp.dah_buf[528]), 15000);
  // The dit is the dah's first samples up to the dit's own fall.
  for (int i = 0; i <= 529 - 50; i++) ASSERT_EQ(cwp.dit_buf[i], cwp.dah_buf[i]) << "sample " << i;
  EXPECT_EQ(*std::max_element(cwp.dah_buf.begin(), cwp.dah_buf.begin() + 1587), 19998);
}

TEST(InitCwTest, WaveformsBeforeShaping) {
  static const struct {
    int waveform, rt, ft;
    short first;
    int lo, hi;
  } cases[] = {
      {1, 0, 0, -10000, -10000, 9999},   // sawtooth from -0.5
      {2, 0, 0, -10000, -10000, 10000},  // square: sin(0) is not above 0
      {2, 50, 50, 0, -10000, 10000},     // the rise starts at 0
      {0, 0, 0, 0, -20000, 20000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "waveform " << c.waveform << ", rt " << c.rt);
    cw_param cwp = fresh(11025, 25, 0, 0.0f);
    cwp.waveform = c.waveform;
    cwp.rt = c.rt;
    cwp.ft = c.ft;
    init_cw(cwp);
    EXPECT_EQ(cwp.dah_buf[0], c.first);
    auto [lo, hi] = std::minmax_element(cwp.dah_buf.begin(), cwp.dah_buf.begin() + 1587);
    EXPECT_GE(*lo, c.lo);
    EXPECT_LE(*hi, c.hi);
    if (c.waveform == 2 && c.rt == 0) {
      for (int i = 0; i < 1587 - 50; i++) {
        ASSERT_TRUE(cwp.dah_buf[i] == 10000 || cwp.dah_buf[i] == -10000) << i;
      }
    }
  }
}

TEST(InitCwTest, FarnsworthAboveSpeedIsLowered) {
  cw_param cwp = fresh(11025, 25, 30, 0.0f);
  testing::internal::CaptureStderr();
  init_cw(cwp);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Warning: Effective speed (-e 30) must be lower than character speed (-w 25)! Speed adjusted to 25.\n");
  EXPECT_EQ(cwp.farnsworth, 25);
  EXPECT_EQ(cwp.farnsworth_len, 529);

  testing::internal::CaptureStderr();
  init_cw(cwp);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(InitCwTest, BuffersGrowOnlyForLongerDits) {
  cw_param cwp = fresh(11025, 25, 0, 0.0f);
  init_cw(cwp);
  cwp.wpm = 20;
  init_cw(cwp);
  EXPECT_EQ(cwp.dit_len, 661);
  ASSERT_EQ(cwp.dah_buf.size(), 3u * 661);
  const short* dah = cwp.dah_buf.data();
  cwp.wpm = 25;
  init_cw(cwp);
  EXPECT_EQ(cwp.dit_len, 529);
  EXPECT_EQ(cwp.dah_buf.data(), dah);
  EXPECT_EQ(cwp.dah_buf.size(), 3u * 661);
}

TEST(InitCwTest, FallTimeAtTheEndOfTheIntRange) {
  // What "-F" makes of any longer negative number; like 0, it shapes no
  // fall.
  cw_param unshaped = fresh(11025, 25, 0, 0.0f);
  unshaped.ft = 0;
  init_cw(unshaped);
  cw_param cwp = fresh(11025, 25, 0, 0.0f);
  cwp.ft = INT_MIN;
  init_cw(cwp);
  EXPECT_EQ(cwp.dit_buf, unshaped.dit_buf);
  EXPECT_EQ(cwp.dah_buf, unshaped.dah_buf);
}

// The ceiling on one write, on both sides of it, and the setting blamed.
TEST(ToneTimingTest, OversizeBoundaries) {
  static const struct {
    int samplerate, wpm, farnsworth;
    float ews;
    oversize expected;
  } cases[] = {
      // headroom 529 * (7 * ews + 6) + 10000: 67,107,831 and 67,111,534
      {11025, 25, 0, 18119.0f, oversize::none},
      {11025, 25, 0, 18120.0f, oversize::word_space},
      {11025, 25, 0, 1e30f, oversize::word_space},
      {48000, 1, 0, 40.0f, oversize::none},  // the slowest speed at 48 kHz takes 40 word spaces
      // A dit of 11,183,144 samples still fits, one more does not.
      {9319287, 1, 0, 0.0f, oversize::none},
      {9319288, 1, 0, 0.0f, oversize::speed},
      {9319288, 1, 0, 1.0f, oversize::speed},
      // The Farnsworth unit at 1 wpm effective speed.
      {5345133, 100, 1, 0.0f, oversize::none},
      {5345134, 100, 1, 0.0f, oversize::effective_speed},
      {5345134, 100, 1, 3.0f, oversize::effective_speed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.samplerate << " Hz, " << c.wpm << " wpm, -e " << c.farnsworth << ", ews "
                                    << c.ews);
    cw_param cwp;
    init_cwp(cwp);
    cwp.samplerate = c.samplerate;
    cwp.wpm = c.wpm;
    cwp.farnsworth = c.farnsworth;
    cwp.ews = c.ews;
    EXPECT_EQ(tones_oversize(cwp), c.expected);
  }
}

// Hand-sent elements of any length are keyed as the tone buffers are: one
// of a dit's length is the dit, one of three dits the dah, whatever the
// waveform, chirp, rise, fall and volume.
TEST(KeyedElementTest, DitAndDahLengthsAreTheToneBuffers) {
  static const struct {
    int waveform, rt, ft;
    double chirp_hz;
    float volume;
  } cases[] = {
      {0, 50, 50, 0, 1.0f},   {2, 50, 50, 0, 1.0f},   {1, 0, 0, 0, 1.0f},     {0, 900, 30, 0, 1.0f},
      {0, 50, 700, 0, 1.0f},  {0, 50, 50, 40, 1.0f},  {0, 50, 50, -25, 0.5f}, {1, 20, 80, 15, 0.37f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "waveform " << c.waveform << ", rt " << c.rt << ", ft " << c.ft << ", chirp "
                                    << c.chirp_hz << ", volume " << c.volume);
    cw_param cwp = fresh(11025, 25, 0, 0.0f);
    cwp.waveform = c.waveform;
    cwp.rt = c.rt;
    cwp.ft = c.ft;
    cwp.chirp_hz = c.chirp_hz;
    init_cw(cwp);
    if (c.volume != 1.0f) scale_tones(cwp, c.volume);
    const int d = cwp.dit_len;
    std::vector<short> element(3 * d);
    keyed_element(cwp, d, element.data());
    EXPECT_TRUE(std::equal(element.begin(), element.begin() + d, cwp.dit_buf.begin()));
    keyed_element(cwp, 3 * d, element.data());
    EXPECT_TRUE(std::equal(element.begin(), element.end(), cwp.dah_buf.begin()));
  }
}

// A chirping tone starts chirp_hz off its frequency and settles with a time
// constant of a third of chirp_ms: the phase advance over the first samples
// gives the instantaneous frequency.
TEST(KeyedElementTest, ChirpSlidesToTheTone) {
  cw_param cwp = fresh(48000, 5, 0, 0.0f);
  cwp.rt = 0;
  cwp.chirp_hz = 60;
  cwp.chirp_ms = 30;
  init_cw(cwp);
  // Zero crossings upward: a period's length gives the frequency there.
  std::vector<double> up;
  for (int i = 1; i < 3 * cwp.dit_len; i++)
    if (cwp.dah_buf[i - 1] < 0 && cwp.dah_buf[i] >= 0) up.push_back(i);
  ASSERT_GT(up.size(), 100u);
  auto frequency_near = [&](double seconds) {
    for (size_t k = 1; k < up.size(); k++)
      if (up[k] / 48000 >= seconds) return 48000 / (up[k] - up[k - 1]);
    return 0.0;
  };
  EXPECT_NEAR(frequency_near(0.0), 660, 12) << "at key-down";
  EXPECT_NEAR(frequency_near(0.010), 600 + 60 * std::exp(-1.0), 10) << "one time constant on";
  EXPECT_NEAR(frequency_near(0.200), 600, 6) << "settled";
}
