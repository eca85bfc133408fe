/*
 * Feeds command words to command() and checks the settings, the tone buffers and the standard
 * error text that result. The buffers are allocated before the tones are built, and the words then
 * go through a helper that captures what is printed. The table tests build a new cw_param for each
 * row, so no row depends on another; the remaining checks send several words to one cw_param to
 * show what carries over and what is rebuilt. The expected numbers rest on defaults such as 25
 * wpm, 600 Hz and 11025 samples a second.
 */
#include "driver/command.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "synth/buffers.h"
#include "synth/tones.h"

namespace {

// buf_alloc comes before init_cw because the tones are written into the buffers it provides.
// kEncoderNone keeps the tests free of encoded output.
cw_param ready() {
  cw_param cwp;
  init_cwp(cwp);
  cwp.encoder = kEncoderNone;
  buf_alloc(cwp);
  init_cw(cwp);
  return cwp;
}

// Returns what command() printed, or an empty string when it accepted the word or dropped it
// silently. The changes to cwp stay, so calls can be chained on one cw_param.
std::string run(const char* word, cw_param& cwp) {
  testing::internal::CaptureStderr();
  command(word, cwp);
  return testing::internal::GetCapturedStderr();
}

}  // namespace

TEST(CommandTest, SettingsAndMessages) {
  // Each row holds the full state expected after one word, so a refused word must show the
  // defaults. The number ends at the first character that cannot belong to it: "30abc" and
  // "30|f700" give 30, "2.5" gives 2, and no digits give 0, which is refused as a speed but valid
  // as a waveform. The frequency limit is the integer 11025 / 2 = 5512, so 5511 is the highest
  // accepted.
  static const struct {
    const char* word;
    int wpm, farnsworth, freq, waveform;
    float ews;
    const char* message;
  } cases[] = {
      {"|w30 ", 30, 0, 600, 0, 0, ""},
      {"|w30abc ", 30, 0, 600, 0, 0, ""},
      {"|w30|f700 ", 30, 0, 600, 0, 0, ""},
      {"|w ", 25, 0, 600, 0, 0, "Invalid speed: |w . Ignored.\n"},
      {"|w1\n", 25, 0, 600, 0, 0, "Invalid speed: |w1\n. Ignored.\n"},
      {"|e15 ", 25, 15, 600, 0, 0, ""},
      {"|e0 ", 25, 0, 600, 0, 0, "Invalid speed: |e0 . Ignored.\n"},
      {"|f101 ", 25, 0, 101, 0, 0, ""},
      {"|f5511 ", 25, 0, 5511, 0, 0, ""},
      {"|f100 ", 25, 0, 600, 0, 0, "Invalid frequency: |f100 . Ignored.\n"},
      {"|f5512 ", 25, 0, 600, 0, 0, "Invalid frequency: |f5512 . Ignored.\n"},
      {"|T2 ", 25, 0, 600, 2, 0, ""},
      {"|T ", 25, 0, 600, 0, 0, ""},
      {"|T3 ", 25, 0, 600, 0, 0, "Invalid waveform: 3. Ignored.\n"},
      {"|W3 ", 25, 0, 600, 0, 3, ""},
      {"|W2.5 ", 25, 0, 600, 0, 2, ""},
      {"|W41 ", 25, 0, 600, 0, 0, ""},
      {"|W-1 ", 25, 0, 600, 0, 0, ""},
      {"|S0 ", 25, 0, 600, 0, 0, ""},
      {"|s1000 ", 25, 0, 600, 0, 0, "Invalid command |s1000 . Ignored.\n"},
      {"| ", 25, 0, 600, 0, 0, "Invalid command | . Ignored.\n"},
      {"|w99999999999 ", 2147483647, 0, 600, 0, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "word \"" << c.word << "\"");
    cw_param cwp = ready();
    EXPECT_EQ(run(c.word, cwp), c.message);
    EXPECT_EQ(cwp.wpm, c.wpm);
    EXPECT_EQ(cwp.farnsworth, c.farnsworth);
    EXPECT_EQ(cwp.freq, c.freq);
    EXPECT_EQ(cwp.waveform, c.waveform);
    EXPECT_EQ(cwp.ews, c.ews);
  }
}

// Commands that would make one element or gap longer than one write may be
// are refused like other bad values; the setting stays.
TEST(CommandTest, OversizeIsRefused) {
  // The rows come in pairs on both sides of the size limit, one for each setting that
  // apply_if_fits guards: at 18638575 Hz, 3 wpm still fits and 2 wpm does not.
  static const struct {
    int samplerate, wpm;
    const char* word;
    const char* message;
    int wpm_after, farnsworth_after;
    float ews_after;
  } cases[] = {
      {5000000, 25, "|W39 ", "", 25, 0, 39},
      {5000000, 25, "|W40 ", "Invalid word space: |W40 . Ignored.\n", 25, 0, 0},
      {18638575, 25, "|w3 ", "", 3, 0, 0},
      {18638575, 25, "|w2 ", "Invalid speed: |w2 . Ignored.\n", 25, 0, 0},
      {10757378, 100, "|e2 ", "", 100, 2, 0},
      {10757379, 100, "|e2 ", "Invalid speed: |e2 . Ignored.\n", 100, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.samplerate << " Hz, " << c.wpm << " wpm, word \"" << c.word << "\"");
    cw_param cwp;
    init_cwp(cwp);
    cwp.encoder = kEncoderNone;
    // Rate and speed must be set before buf_alloc and init_cw, or the tones would be built for the
    // defaults.
    cwp.samplerate = c.samplerate;
    cwp.wpm = c.wpm;
    buf_alloc(cwp);
    init_cw(cwp);
    const int dit = cwp.dit_len;
    EXPECT_EQ(run(c.word, cwp), c.message);
    EXPECT_EQ(cwp.wpm, c.wpm_after);
    EXPECT_EQ(cwp.farnsworth, c.farnsworth_after);
    EXPECT_EQ(cwp.ews, c.ews_after);
    // Only refused rows keep the dit length for certain: an accepted speed rebuilds the tones, and
    // going from 25 to 3 wpm lengthens the dit.
    if (*c.message != '\0') {
      EXPECT_EQ(cwp.dit_len, dit) << "the tones stay as they were";
    }
  }
}

TEST(CommandTest, AcceptedCommandsRebuildTheTones) {
  cw_param cwp = ready();
  run("|w20 ", cwp);
  // A dit lasts 1.2 s / 20 = 60 ms, which is 661.5 samples at 11025 Hz, cut to 661.
  EXPECT_EQ(cwp.dit_len, 661);
  run("|W1 ", cwp);
  EXPECT_EQ(cwp.space_len, 8 * 661);
}

TEST(CommandTest, NoiseRatio) {
  static const struct {
    const char* word;
    int noise_on, snr;
    const char* message;
  } cases[] = {
      {"|N-5 ", 1, -5, ""},
      {"|N ", 1, 0, ""},
      {"|N10 ", 1, 10, ""},
      {"|N11 ", 0, 0, "Warning: SNR 11dB not implemented. Noise disabled.\n\n"},
      {"|N-99 ", 0, 0, "Warning: SNR -99dB not implemented. Noise disabled.\n\n"},
  };
  for (const auto& c : cases) {
    cw_param cwp = ready();
    // Noise starts switched on with a ratio of 3, so the rows show that a ratio out of range
    // clears both settings instead of leaving them alone.
    cwp.noise_on = 1;
    cwp.snr = 3;
    EXPECT_EQ(run(c.word, cwp), c.message) << c.word;
    EXPECT_EQ(cwp.noise_on, c.noise_on) << c.word;
    EXPECT_EQ(cwp.snr, c.snr) << c.word;
  }
}

TEST(CommandTest, VolumeIsRelativeToFullScale) {
  cw_param full = ready();
  cw_param cwp = ready();
  run("|v50 ", cwp);
  // The repeat must still give half volume, not a quarter, because command() rebuilds the tones
  // with init_cw before it scales them.
  run("|v50 ", cwp);
  for (int i = 0; i < 3 * cwp.dit_len; i++)
    ASSERT_EQ(cwp.dah_buf[i], static_cast<short>(full.dah_buf[i] * 0.5)) << "sample " << i;
  for (int i = 0; i < cwp.dit_len; i++)
    ASSERT_EQ(cwp.dit_buf[i], static_cast<short>(full.dit_buf[i] * 0.5)) << "sample " << i;

  // A missing number reads as 0, so the tones become silent.
  run("|v ", cwp);
  for (int i = 0; i < 3 * cwp.dit_len; i++) ASSERT_EQ(cwp.dah_buf[i], 0);

  // A negative percentage inverts the waveform: -100 scales by -1.
  run("|v-100 ", cwp);
  for (int i = 0; i < 3 * cwp.dit_len; i++) ASSERT_EQ(cwp.dah_buf[i], -full.dah_buf[i]);

  run("|v200 ", cwp);  // beyond the 16-bit range: saturates, never wraps
  for (int i = 0; i < 3 * cwp.dit_len; i++)
    ASSERT_EQ(cwp.dah_buf[i], std::clamp(2 * full.dah_buf[i], -32768, 32767));

  run("|f700 ", cwp);  // a rebuild returns to full scale
  cw_param at700 = ready();
  at700.freq = 700;
  init_cw(at700);
  for (int i = 0; i < 3 * cwp.dit_len; i++) ASSERT_EQ(cwp.dah_buf[i], at700.dah_buf[i]);
}

TEST(CommandTest, SilenceWritesZeros) {
  cw_param cwp = ready();
  // Filled with a nonzero value past the expected end, so that written zeros can be told from
  // untouched samples.
  std::fill(cwp.inpcm.begin(), cwp.inpcm.begin() + 30000, short{5});
  run("|S2000 ", cwp);
  EXPECT_EQ(cwp.inpcm[22049], 0);
  EXPECT_EQ(cwp.inpcm[22050], 5) << "2000 ms at 11025 Hz is 22050 samples";
}

// The conditions' commands: 0 switches one off, a number in range sets its
// main value; out of range is reported and changes nothing.
TEST(CommandTest, Conditions) {
  // A qrm_level of -6 is the default and must survive refused words. The value for 50 per cent is
  // 20 * log10(0.5), about -6.02, which the 1e-9 tolerance below still tells apart from it.
  static const struct {
    const char* word;
    double qsb, flutter, qrn;
    int qrm_on;
    double qrm_level;
    int fist_on;
    double fist_spread, chirp;
    const char* message;
  } cases[] = {
      {"|A20 ", 0.2, 0, 0, 0, -6, 0, 0, 0, ""},
      {"|A500 ", 5, 0, 0, 0, -6, 0, 0, 0, ""},
      {"|A501 ", 0, 0, 0, 0, -6, 0, 0, 0, "Invalid QSB: |A501 . Ignored.\n"},
      {"|H20 ", 0, 20, 0, 0, -6, 0, 0, 0, ""},
      {"|H-1 ", 0, 0, 0, 0, -6, 0, 0, 0, "Invalid flutter: |H-1 . Ignored.\n"},
      {"|z12\n", 0, 0, 12, 0, -6, 0, 0, 0, ""},
      {"|z601 ", 0, 0, 0, 0, -6, 0, 0, 0, "Invalid QRN: |z601 . Ignored.\n"},
      {"|I50 ", 0, 0, 0, 1, 20 * std::log10(0.5), 0, 0, 0, ""},
      {"|I100 ", 0, 0, 0, 1, 0, 0, 0, 0, ""},
      {"|I201 ", 0, 0, 0, 0, -6, 0, 0, 0, "Invalid QRM: |I201 . Ignored.\n"},
      {"|J15 ", 0, 0, 0, 0, -6, 1, 15, 0, ""},
      {"|J31 ", 0, 0, 0, 0, -6, 0, 0, 0, "Invalid fist: |J31 . Ignored.\n"},
      {"|Y-30 ", 0, 0, 0, 0, -6, 0, 0, -30, ""},
      {"|Y201 ", 0, 0, 0, 0, -6, 0, 0, 0, "Invalid chirp: |Y201 . Ignored.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "word \"" << c.word << "\"");
    cw_param cwp = ready();
    EXPECT_EQ(run(c.word, cwp), c.message);
    EXPECT_DOUBLE_EQ(cwp.qsb_rate, c.qsb);
    EXPECT_DOUBLE_EQ(cwp.flutter_rate, c.flutter);
    EXPECT_DOUBLE_EQ(cwp.qrn_rate, c.qrn);
    EXPECT_EQ(cwp.qrm_on, c.qrm_on);
    EXPECT_NEAR(cwp.qrm_level, c.qrm_level, 1e-9);
    EXPECT_EQ(cwp.fist_on, c.fist_on);
    EXPECT_DOUBLE_EQ(cwp.fist_spread, c.fist_spread);
    EXPECT_DOUBLE_EQ(cwp.chirp_hz, c.chirp);
  }
  // Off again, the other settings kept.
  cw_param cwp = ready();
  // A value that the fist command does not set, so it must outlast switching on and off.
  cwp.fist_weight = 3.5;
  run("|J10 ", cwp);
  run("|J0 ", cwp);
  EXPECT_EQ(cwp.fist_on, 0);
  EXPECT_DOUBLE_EQ(cwp.fist_weight, 3.5);
  run("|A30 ", cwp);
  run("|A0 ", cwp);
  EXPECT_EQ(cwp.qsb_rate, 0.0);
}
