#include "morse/makeword.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "synth/buffers.h"
#include "synth/tones.h"

namespace {

cw_param ready(int encoding = kEncodingIso, int farnsworth = 0) {
  cw_param cwp;
  init_cwp(cwp);
  cwp.encoder = kEncoderNone;
  cwp.encoding = encoding;
  cwp.farnsworth = farnsworth;
  buf_alloc(cwp);
  init_cw(cwp);
  return cwp;
}

// Whether an element (a copy of the dit or dah tone) starts at sample i.
bool element_at(const cw_param& cwp, int i, int n) {
  if (i + cwp.dit_len > n) return false;
  for (int k = 0; k < 16; k++)
    if (cwp.inpcm[i + k] != cwp.dah_buf[k]) return false;
  return true;
}

// The rendered word as runs: positive lengths for elements, negative for
// silence.
std::vector<int> runs(const cw_param& cwp, int n) {
  std::vector<int> out;
  const int d = cwp.dit_len;
  int i = 0;
  while (i < n) {
    if (element_at(cwp, i, n)) {
      bool dah = i + 3 * d <= n &&
                 std::equal(cwp.dah_buf.begin(), cwp.dah_buf.begin() + 3 * d, cwp.inpcm.begin() + i);
      int len = dah ? 3 * d : d;
      out.push_back(len);
      i += len;
    } else {
      int start = i;
      while (i < n && cwp.inpcm[i] == 0 && !element_at(cwp, i, n)) i++;
      if (i == start) return out;  // neither an element nor silence: stop
      out.push_back(-(i - start));
    }
  }
  return out;
}

std::string capture_render(const char* word, cw_param& cwp, int* n) {
  testing::internal::CaptureStderr();
  *n = render_word(word, cwp);
  return testing::internal::GetCapturedStderr();
}

}  // namespace

TEST(MakewordTest, WordLengthsKnownAnswers) {
  static const struct {
    const char* word;
    int encoding, farnsworth;
    int samples;
  } cases[] = {
      {"E ", kEncodingIso, 0, 4232},
      {"PARIS ", kEncodingIso, 0, 26450},           // 50 dits
      {"PARIS ", kEncodingIso, 15, 31 * 529 + 19 * 1457},
      {" ", kEncodingIso, 0, 4 * 529},              // a second blank adds 4 dits
      {"\n", kEncodingIso, 0, 20 * 529},           // space symbol, BT, space symbol, gap
      {"<SK> ", kEncodingIso, 0, 22 * 529},
      {"\xE4 ", kEncodingIso, 0, 18 * 529},         // .-.-
      {"\xC3\xA4 ", kEncodingUtf8, 0, 18 * 529},
      {"\xC3" "A ", kEncodingUtf8, 0, 12 * 529},    // the incomplete pair is dropped, A sent
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "word \"" << c.word << "\"");
    cw_param cwp = ready(c.encoding, c.farnsworth);
    testing::internal::CaptureStderr();
    EXPECT_EQ(render_word(c.word, cwp), c.samples);
    testing::internal::GetCapturedStderr();
  }
}

TEST(MakewordTest, DurationInWholeMilliseconds) {
  cw_param cwp = ready();
  EXPECT_EQ(makeword("E ", cwp), 383);
  EXPECT_EQ(makeword("PARIS ", cwp), 2399);
}

TEST(MakewordTest, GapsBetweenElementsCharactersAndWords) {
  cw_param cwp = ready();
  int n = render_word("AN ", cwp);
  // A: dit gap dah; char gap; N: dah gap dit; then the word gap of 7 dits.
  std::vector<int> want = {529, -529, 1587, -1587, 1587, -529, 529, -(529 + 1058 + 529 + 529 + 1058)};
  EXPECT_EQ(runs(cwp, n), want);

  cwp = ready(kEncodingIso, 15);
  n = render_word("AN ", cwp);
  const int f = 1457;
  want = {529, -529, 1587, -3 * f, 1587, -529, 529, -7 * f};
  EXPECT_EQ(runs(cwp, n), want);
}

TEST(MakewordTest, ProsignsAndTwoLetterCodes) {
  cw_param cwp = ready();
  int n = render_word("<SK> ", cwp);
  std::vector<int> want = {529, -529, 529, -529, 529, -529,    // S
                           1587, -529, 529, -529, 1587,        // K straight after, one dit apart
                           -(529 + 1058 + 529 + 529 + 1058)};  // character gap, then the blank
  EXPECT_EQ(runs(cwp, n), want);

  n = render_word("& ", cwp);  // E, a space symbol, S: a normal character gap inside
  want = {529, -(529 + 529 + 529), 529, -529, 529, -529, 529, -(529 + 1058 + 529 + 529 + 1058)};
  EXPECT_EQ(runs(cwp, n), want);

  n = render_word("<S ", cwp);  // an unclosed bracket: no character gaps at all
  want = {529, -529, 529, -529, 529, -(529 + 529 + 529)};
  EXPECT_EQ(runs(cwp, n), want);
}

TEST(MakewordTest, ParagraphSign) {
  static const struct {
    const char* word;
    int comment, paragraph_bt;
    bool sign;
  } cases[] = {
      {"\n", 0, 1, true},
      {"\n", 0, 0, false},
      {"\n", 2, 1, false},  // the line held only a comment
      {"A\n", 0, 1, false},
  };
  for (const auto& c : cases) {
    cw_param cwp = ready();
    cwp.comment = c.comment;
    cwp.paragraph_bt = c.paragraph_bt;
    int n = render_word(c.word, cwp);
    auto r = runs(cwp, n);
    bool has_bt = std::count(r.begin(), r.end(), 1587) == 2;
    EXPECT_EQ(has_bt, c.sign) << "comment " << c.comment << ", paragraph_bt " << c.paragraph_bt;
    EXPECT_EQ(cwp.linecount, 2);
    EXPECT_EQ(cwp.linepos, 0);
  }
}

TEST(MakewordTest, WarningsForCharactersWithoutCode) {
  static const struct {
    const char* word;
    int encoding;
    const char* warning;
  } cases[] = {
      {"> ", kEncodingIso, "Warning: Don't know CW for '>'. [Line 1, Byte 1]\n"},
      {"a%", kEncodingIso, "Warning: Don't know CW for '%'. [Line 1, Byte 2]\n"},
      {"\xA4 ", kEncodingIso,
       "Warning: Don't know CW for '\xA4' (0xA4) (try the -u switch to enable UTF-8). [Line 1, Byte 1]\n"},
      {"\xDF\xBF ", kEncodingUtf8, "Warning: Don't know CW for unicode code point U+07FF. [Line 1, Byte 2]\n"},
      {"\xC1\x81 ", kEncodingUtf8, "Warning: Don't know CW for 'A'. [Line 1, Byte 2]\n"},
      {"\xE2\x80\x94x ", kEncodingUtf8, "Warning: Don't know CW for unicode code point U+2014. [Line 1, Byte 3]\n"},
      {"\xF0\x9F\x98\x80 ", kEncodingUtf8,
       "Warning: Don't know CW for unicode code point U+1F600. [Line 1, Byte 4]\n"},
      {"\xC3" "A ", kEncodingUtf8, ""},  // the incomplete pair is dropped silently
      {"\xC3\xA4 ", kEncodingUtf8, ""},
  };
  for (const auto& c : cases) {
    cw_param cwp = ready(c.encoding);
    int n;
    EXPECT_EQ(capture_render(c.word, cwp, &n), c.warning) << "word \"" << c.word << "\"";
  }
}

// A three-byte character is one character: the letters after it are sent.
TEST(MakewordTest, ThreeByteSequenceKeepsTheFollowingLetters) {
  cw_param cwp = ready(kEncodingUtf8);
  int n;
  capture_render("\xE2\x80\x9CHI\xE2\x80\x9D ", cwp, &n);
  cw_param plain = ready(kEncodingUtf8);
  int m = render_word(" HI  ", plain);
  EXPECT_EQ(n, m);
}

TEST(MakewordTest, LineAndByteNumbersCountRenderedBytes) {
  cw_param cwp = ready();
  int n;
  render_word("ab\n", cwp);
  EXPECT_EQ(capture_render("x>y ", cwp, &n), "Warning: Don't know CW for '>'. [Line 2, Byte 2]\n");
  EXPECT_EQ(cwp.linepos, 4);
}
