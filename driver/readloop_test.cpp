#include "driver/readloop.h"

#include <climits>
#include <string>

#include <gtest/gtest.h>

#include "synth/buffers.h"
#include "synth/tones.h"

TEST(HandleWordTest, QrqStopsAtTheTopSpeed) {
  cw_param cwp;
  init_cwp(cwp);
  cwp.encoder = kEncoderNone;
  cwp.qrq = 1;
  cwp.wpm = INT_MAX;
  buf_alloc(cwp);
  init_cw(cwp);
  run_state rs;
  rs.qrq_ms = 60001;  // a step is due after the next word
  testing::internal::CaptureStdout();
  handle_word({piece_kind::word, "E "}, cwp, rs);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(cwp.wpm, INT_MAX);
  EXPECT_EQ(out, "QRQ: 2147483647wpm\n");
}
