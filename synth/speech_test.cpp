#include "synth/speech.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>


namespace {

int peak_of(const std::vector<short>& s) {
  int p = 0;
  for (short v : s) p = std::max(p, std::abs(static_cast<int>(v)));
  return p;
}

// silence_before samples of 0, a burst of a 500 Hz sine of amplitude
// 10000 at 10000 Hz, a faint tail (below 1 % of the peak), then silence.
std::vector<short> burst(int silence_before, int length, int faint, int silence_after) {
  std::vector<short> s(silence_before, 0);
  for (int i = 0; i < length; i++) s.push_back(static_cast<short>(10000 * std::sin(2 * M_PI * 500 * (i + 0.5) / 10000)));
  for (int i = 0; i < faint; i++) s.push_back(static_cast<short>(i % 2 ? 90 : -90));
  s.insert(s.end(), silence_after, 0);
  return s;
}

}  // namespace

// What is heard is kept with 5 ms either side, the ends fade from 0, and
// the peak is the one asked for.
TEST(ShapeSpeechTest, TrimsFadesAndScales) {
  static const struct {
    const char* name;
    int before, length, faint, after;
    int peak;
    size_t kept;  // samples in the result at 10000 Hz (edge: 50)
  } cases[] = {
      {"silence both sides", 1000, 2000, 0, 1000, 20000, 2000 + 100},
      {"faint tail dropped", 1000, 2000, 500, 1000, 20000, 2000 + 100},
      {"sound from the first sample", 0, 2000, 0, 1000, 20000, 2000 + 50},
      {"sound to the last sample", 1000, 2000, 0, 0, 20000, 2000 + 50},
      {"peak asked beyond 16 bits", 1000, 2000, 0, 1000, 40000, 2000 + 100},
      {"quieter, little silence", 30, 2000, 0, 30, 5000, 2000 + 60},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<short> in = burst(c.before, c.length, c.faint, c.after);
    const std::vector<short> out = shape_speech(in, 10000, c.peak);
    ASSERT_EQ(out.size(), c.kept);
    EXPECT_EQ(out.front(), 0);
    EXPECT_EQ(out.back(), 0);
    const int want = std::min(c.peak, 32767);
    EXPECT_NEAR(peak_of(out), want, 1);
    // The middle is the input scaled, untouched by the fades.
    const double gain = static_cast<double>(want) / peak_of(in);
    const size_t start = static_cast<size_t>(std::max(0, c.before - 50));
    for (size_t i = 100; i + 100 < out.size(); i += 97)
      EXPECT_NEAR(out[i], in[start + i] * gain, 1.0) << "sample " << i;
    // The fades rise smoothly: no step from one sample to the next larger
    // than the tone itself makes.
    for (size_t i = 1; i < 50 && i < out.size(); i++)
      EXPECT_LE(std::abs(out[i] - out[i - 1]), want * 0.32) << "sample " << i;
  }
  EXPECT_TRUE(shape_speech(std::vector<short>(500, 0), 10000, 20000).empty());
  EXPECT_TRUE(shape_speech({}, 10000, 20000).empty());
}

class SpeechEngineTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!speech_built_in()) return;
    std::string error;
    started_ = speech_start(11025, error);
    error_ = error;
  }
  void SetUp() override {
    if (!speech_built_in()) GTEST_SKIP() << "built without voice";
    ASSERT_TRUE(started_) << error_;
  }
  static bool started_;
  static std::string error_;
};
bool SpeechEngineTest::started_ = false;
std::string SpeechEngineTest::error_;

TEST_F(SpeechEngineTest, SpeaksAWordAtTheRunsRate) {
  std::string language;
  ASSERT_TRUE(speech_voice("en", language));
  const std::vector<short> raw = speech_synthesise("house", 175);
  ASSERT_FALSE(raw.empty());
  const std::vector<short> resampled = speech_resample(raw);
  // 22050 Hz to 11025 Hz: half as many samples, give or take the filter.
  EXPECT_NEAR(static_cast<double>(resampled.size()) * speech_engine_rate() / 11025, raw.size(), 64.0);
  const std::vector<short> said = speak("house", 175, 20000);
  EXPECT_EQ(peak_of(said), 20000);
  EXPECT_EQ(said.front(), 0);
  EXPECT_EQ(said.back(), 0);
  EXPECT_GT(said.size(), 11025u / 5);  // "house" takes a good part of a second
  EXPECT_LT(said.size(), 11025u);
  // A faster rate says it in less time.
  EXPECT_LT(speak("house", 400, 20000).size(), said.size() * 3 / 4);
  EXPECT_TRUE(speak("", 175, 20000).empty());
}

// The resampler runs as one stream for the run: each text comes out at the
// length the rates give and as the same samples (to within the filter's
// rounding) whatever was resampled before it, the tone it was.
TEST_F(SpeechEngineTest, ResamplesEachTextAloneWhateverCameBefore) {
  static const int rates[] = {8000, 11025, 16000, 44100, 48000};
  const int engine = speech_engine_rate();
  std::vector<short> tone(5000), noise(7777);
  for (std::size_t i = 0; i < tone.size(); i++)
    tone[i] = static_cast<short>(10000 * std::sin(2 * std::numbers::pi * 440 * static_cast<double>(i) / engine));
  for (std::size_t i = 0; i < noise.size(); i++) noise[i] = static_cast<short>(i * 7919 % 20001) - 10000;
  std::string error;
  for (int rate : rates) {
    SCOPED_TRACE(rate);
    speech_stop();
    ASSERT_TRUE(speech_start(rate, error)) << error;
    const std::vector<short> alone = speech_resample(tone);
    speech_resample(noise);
    const std::vector<short> after = speech_resample(tone);
    EXPECT_EQ(static_cast<long long>(alone.size()), std::llround(5000.0 * rate / engine));
    ASSERT_EQ(after.size(), alone.size());
    int most = 0, crossings = 0;
    for (std::size_t i = 0; i < after.size(); i++) {
      most = std::max(most, std::abs(after[i] - alone[i]));
      if (i > 0 && (after[i - 1] < 0) != (after[i] < 0)) crossings++;
    }
    EXPECT_LE(most, 2);
    EXPECT_NEAR(crossings, 2 * 440 * 5000.0 / engine, 3);
  }
  speech_stop();
  ASSERT_TRUE(speech_start(11025, error)) << error;
}

TEST_F(SpeechEngineTest, ChoosesVoicesByNameOrLanguage) {
  static const struct {
    const char* name;
    bool found;
    const char* language;  // of the voice chosen
  } cases[] = {
      {"en-us", true, "en-us"}, {"en+f3", true, "en-gb"}, {"de", true, "de"},
      {"de-AT", true, "de"},  // the nearest language
      {"EN-GB", true, "en-gb"}, {"xx-nowhere", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string language = "unchanged";
    EXPECT_EQ(speech_voice(c.name, language), c.found);
    EXPECT_EQ(language, c.found ? c.language : "unchanged");
  }
  std::string language;
  EXPECT_TRUE(speech_voice("en", language));
}
