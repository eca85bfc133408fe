#include "driver/readloop.h"

#include <climits>
#include <string>
#include <utility>
#include <vector>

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

// --chapters lists: numbers and ranges apart by commas, "N-" to the last;
// anything else is malformed.
TEST(ChapterListTest, ParsesNumbersAndRanges) {
  static const struct {
    const char* list;
    bool ok;
    std::vector<std::pair<int, int>> ranges;
  } cases[] = {
      {"3", true, {{3, 3}}},
      {"3-7,12", true, {{3, 7}, {12, 12}}},
      {"0,5-", true, {{0, 0}, {5, INT_MAX}}},
      {"5-,1", true, {{5, INT_MAX}, {1, 1}}},
      {"4-4", true, {{4, 4}}},
      {"", false, {}},
      {"7-3", false, {}},
      {"1,,2", false, {}},
      {"1,", false, {}},
      {",1", false, {}},
      {"-3", false, {}},
      {"+3", false, {}},
      {"1 ,2", false, {}},
      {"a", false, {}},
      {"2147483648", false, {}},
      {"1-2-3", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.list);
    std::vector<std::pair<int, int>> got;
    EXPECT_EQ(parse_chapter_list(c.list, got), c.ok);
    if (c.ok) {
      EXPECT_EQ(got, c.ranges);
    }
  }
  const std::vector<std::pair<int, int>> chosen = {{1, 2}, {5, INT_MAX}};
  static const struct {
    int chapter;
    bool chosen;
  } picks[] = {{0, false}, {1, true}, {2, true}, {3, false}, {4, false}, {5, true}, {900, true}};
  for (const auto& p : picks) EXPECT_EQ(chapter_chosen(chosen, p.chapter), p.chosen) << p.chapter;
  EXPECT_TRUE(chapter_chosen({}, 7)) << "no list: every chapter";
}
