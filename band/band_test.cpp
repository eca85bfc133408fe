#include "band/band.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "band/noise.h"

namespace {

cw_param station_on(int rate, double level_db) {
  cw_param cwp;
  init_cwp(cwp);
  cwp.encoder = kEncoderNone;
  cwp.samplerate = rate;
  cwp.qrm_on = 1;
  cwp.qrm_level = level_db;
  return cwp;
}

}  // namespace

// The band asks for the second station's samples only while it sends, and
// only for those it has not been handed yet; a block on the band uses up
// what was handed.
TEST(BandTest, NeedsTheStationOnlyWhileItSends) {
  static const struct {
    int qrm_on;
    int n;
    int handed;  // samples handed before asking
    int needs;
  } cases[] = {
      {0, 1000, 0, 0},  {1, 1000, 0, 1000}, {1, 1000, 300, 700},
      {1, 1000, 1000, 0}, {1, 1000, 1500, 0}, {1, 0, 0, 0},
  };
  for (const auto& c : cases) {
    cw_param cwp = station_on(8000, 0.0);
    cwp.qrm_on = c.qrm_on;
    cwp.inpcm.assign(c.n + 1, 0);
    const std::vector<short> samples(c.handed, 100);
    band_hear(samples.data(), c.handed, cwp);
    EXPECT_EQ(band_needs(c.n, cwp), c.needs) << "on " << c.qrm_on << ", " << c.n << " samples, " << c.handed
                                             << " handed";
    band_mix(c.n, cwp);
    EXPECT_EQ(band_needs(c.n, cwp), c.qrm_on ? c.n : 0) << "a block on the band uses up what was handed";
  }
}

// The station's samples join the mix in the order handed, at its level
// against the band's tone level, through the receiver's filter; a null
// piece and samples never handed are silence.
TEST(BandTest, StationSamplesJoinTheMixInOrderAtTheirLevel) {
  static const struct {
    int rate;
    double level_db;
  } cases[] = {{8000, 0.0}, {11025, -10.0}, {44100, 6.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.level_db << " dB");
    const int n = c.rate / 2, third = n / 3;
    std::vector<short> tone(third);
    for (int i = 0; i < third; i++)
      tone[i] = static_cast<short>(8000 * std::sin(2 * std::numbers::pi * 650.0 * i / c.rate));

    // What a listener should hear: the tone for a third, then nothing.
    const float gain = static_cast<float>(std::pow(10.0, c.level_db / 20.0)) * kBandScale;
    std::vector<float> mix(n, 0.0f);
    for (int i = 0; i < third; i++) mix[i] = gain * tone[i];
    setfilterrate(c.rate);
    cw_param cwp = station_on(c.rate, c.level_db);
    bandfilter(mix.data(), n, cwp.bandpass_bw, c.rate);
    std::vector<short> expect(n);
    for (int i = 0; i < n; i++) expect[i] = static_cast<short>(std::clamp(mix[i], -32768.0f, 32767.0f));
    ASSERT_TRUE(std::any_of(expect.begin(), expect.end(), [](short s) { return s != 0; }));

    // The same handed in two pieces, a silent piece, and nothing for the rest.
    setfilterrate(c.rate);
    cwp.inpcm.assign(n, 0);
    band_hear(tone.data(), 100, cwp);
    band_hear(tone.data() + 100, third - 100, cwp);
    band_hear(nullptr, third, cwp);
    ASSERT_EQ(band_needs(n, cwp), n - 2 * third);
    band_mix(n, cwp);
    EXPECT_TRUE(std::equal(expect.begin(), expect.end(), cwp.inpcm.begin()));
  }
}
