#include "driver/options.h"

#include <climits>
#include <string>

#include <gtest/gtest.h>

TEST(LenientIntTest, KnownAnswers) {
  static const struct {
    const char* text;
    int value;
  } cases[] = {
      {"30", 30},         {"30x", 30},          {"  -5", -5},          {"+7", 7},
      {"abc", 0},         {"", 0},              {"1e3", 1},            {"99999999999", INT_MAX},
      {"-99999999999", INT_MIN},
  };
  for (const auto& c : cases) EXPECT_EQ(lenient_int(c.text), c.value) << "\"" << c.text << "\"";
}

TEST(SetParameterTest, StoresValues) {
  cw_param cwp;
  init_cwp(cwp);
  setparameter('w', "30x", cwp);
  setparameter('W', "0.5", cwp);
  setparameter('f', "700", cwp);
  setparameter('u', nullptr, cwp);
  setparameter('p', nullptr, cwp);
  setparameter('n', nullptr, cwp);
  setparameter('X', nullptr, cwp);
  setparameter('s', "8000", cwp);
  setparameter('B', "2100", cwp);
  setparameter('C', "900", cwp);
  setparameter('d', "10", cwp);
  setparameter('l', "3", cwp);
  setparameter('?', nullptr, cwp);
  setparameter('Z', "1", cwp);
  EXPECT_EQ(cwp.wpm, 30);
  EXPECT_FLOAT_EQ(cwp.ews, 0.5f);
  EXPECT_EQ(cwp.freq, 700);
  EXPECT_EQ(cwp.encoding, kEncodingUtf8);
  EXPECT_EQ(cwp.paragraph_bt, 0);
  EXPECT_EQ(cwp.reset_qrq, 0);
  EXPECT_EQ(cwp.encoder, kEncoderNone);
  EXPECT_EQ(cwp.samplerate, 8000);
  EXPECT_EQ(cwp.bandpass_bw, 2100);
  EXPECT_EQ(cwp.bandpass_fc, 900);
  EXPECT_EQ(cwp.chapterseconds, 10);
  EXPECT_EQ(cwp.chapterwords, 3);
}

TEST(SetParameterTest, TextsAreCutToTheirLongestValue) {
  cw_param cwp;
  init_cwp(cwp);
  const std::string hundred(100, 'x');
  setparameter('c', hundred.c_str(), cwp);
  setparameter('t', std::string(80, 't').c_str(), cwp);
  setparameter('a', hundred.c_str(), cwp);
  setparameter('k', hundred.c_str(), cwp);
  setparameter('y', "20211", cwp);
  setparameter('o', hundred.c_str(), cwp);
  EXPECT_EQ(cwp.chapterstr, hundred.substr(0, 78));
  EXPECT_EQ(cwp.id3_title, std::string(75, 't'));
  EXPECT_EQ(cwp.id3_author.size(), 78u);
  EXPECT_EQ(cwp.id3_comment.size(), 78u);
  EXPECT_EQ(cwp.id3_year, "2021");
  EXPECT_EQ(cwp.chapterfilename, hundred) << "file names are kept whole";
}

TEST(SetParameterTest, Waveform) {
  static const struct {
    const char* value;
    int waveform;
  } cases[] = {
      {"10", 0}, {"12", 1}, {"2", 2}, {"SQUARE", 2}, {"SAWTOOTH", 1}, {"SINE", 0}, {"square", 1}, {"x", 1},
  };
  for (const auto& c : cases) {
    cw_param cwp;
    init_cwp(cwp);
    cwp.waveform = 1;  // unrecognised values leave it as it was
    setparameter('T', c.value, cwp);
    EXPECT_EQ(cwp.waveform, c.waveform) << "-T " << c.value;
  }
}

TEST(SetParameterTest, NoiseRatioRange) {
  static const struct {
    const char* value;
    int noise_on, snr;
    const char* warning;
  } cases[] = {
      {"-10", 1, -10, ""},
      {"10", 1, 10, ""},
      {"11", 0, 0, "Warning: SNR 11dB not implemented. Noise disabled.\n\n"},
      {"-11", 0, 0, "Warning: SNR -11dB not implemented. Noise disabled.\n\n"},
  };
  for (const auto& c : cases) {
    cw_param cwp;
    init_cwp(cwp);
    testing::internal::CaptureStderr();
    setparameter('N', c.value, cwp);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.warning) << "-N " << c.value;
    EXPECT_EQ(cwp.noise_on, c.noise_on) << "-N " << c.value;
    EXPECT_EQ(cwp.snr, c.snr) << "-N " << c.value;
  }
}
