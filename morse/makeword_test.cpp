#include "morse/makeword.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "band/noise.h"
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
      {"\xE2\x82\xACx ", kEncodingUtf8, "Warning: Don't know CW for unicode code point U+20AC. [Line 1, Byte 3]\n"},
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
  capture_render("\xE2\x82\xACHI\xE2\x82\xAC ", cwp, &n);  // euro signs, which have no code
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

// Typographic characters without a code are sent exactly as their plain
// form, without a warning: each case renders the same samples as the plain
// text. Characters that have a code of their own keep it.
TEST(MakewordTest, TypographicCharactersSentAsTheirPlainForm) {
  static const struct {
    int encoding;
    const char* word;
    const char* plain;
  } cases[] = {
      {kEncodingUtf8, "A\xE2\x80\x98" "B ", "A'B "},     // U+2018
      {kEncodingUtf8, "A\xE2\x80\x99" "B ", "A'B "},     // U+2019
      {kEncodingUtf8, "A\xE2\x80\x9A" "B ", "A'B "},     // U+201A
      {kEncodingUtf8, "A\xE2\x80\x9B" "B ", "A'B "},     // U+201B
      {kEncodingUtf8, "A\xE2\x80\xB2" "B ", "A'B "},     // U+2032
      {kEncodingUtf8, "A\xE2\x80\xB9" "B ", "A'B "},     // U+2039
      {kEncodingUtf8, "A\xE2\x80\xBA" "B ", "A'B "},     // U+203A
      {kEncodingUtf8, "A\xE2\x80\x9C" "B ", "A\"B "},    // U+201C
      {kEncodingUtf8, "A\xE2\x80\x9D" "B ", "A\"B "},    // U+201D
      {kEncodingUtf8, "A\xE2\x80\x9E" "B ", "A\"B "},    // U+201E
      {kEncodingUtf8, "A\xE2\x80\x9F" "B ", "A\"B "},    // U+201F
      {kEncodingUtf8, "A\xE2\x80\xB3" "B ", "A\"B "},    // U+2033
      {kEncodingUtf8, "A\xE2\x80\x90" "B ", "A-B "},     // U+2010
      {kEncodingUtf8, "A\xE2\x80\x91" "B ", "A-B "},     // U+2011
      {kEncodingUtf8, "A\xE2\x80\x92" "B ", "A-B "},     // U+2012
      {kEncodingUtf8, "A\xE2\x80\x93" "B ", "A-B "},     // U+2013
      {kEncodingUtf8, "A\xE2\x80\x94" "B ", "A-B "},     // U+2014
      {kEncodingUtf8, "A\xE2\x80\x95" "B ", "A-B "},     // U+2015
      {kEncodingUtf8, "A\xE2\x88\x92" "B ", "A-B "},     // U+2212
      {kEncodingUtf8, "wait\xE2\x80\xA6 ", "wait... "},  // U+2026: three full stops
      {kEncodingUtf8, "A\xE2\x80\x82" "B ", "A B "},     // U+2002
      {kEncodingUtf8, "A\xE2\x80\x8A" "B ", "A B "},     // U+200A
      {kEncodingUtf8, "A\xE2\x80\xAF" "B ", "A B "},     // U+202F
      {kEncodingUtf8, "A\xE2\x81\x9F" "B ", "A B "},     // U+205F
      {kEncodingUtf8, "A\xE3\x80\x80" "B ", "A B "},     // U+3000
      {kEncodingUtf8, "don\xC2\xAD" "t ", "dont "},      // U+00AD: no symbol and no gap
      {kEncodingUtf8, "don\xE2\x80\x8B" "t ", "dont "},  // U+200B
      {kEncodingUtf8, "don\xE2\x80\x8C" "t ", "dont "},  // U+200C
      {kEncodingUtf8, "don\xE2\x80\x8D" "t ", "dont "},  // U+200D
      {kEncodingUtf8, "don\xE2\x81\xA0" "t ", "dont "},  // U+2060
      {kEncodingUtf8, "don\xEF\xBB\xBF" "t ", "dont "},  // U+FEFF
      {kEncodingUtf8, "<S\xE2\x80\xA6K> ", "<S...K> "},   // inside prosign brackets: no gaps
      {kEncodingIso, "A\x91" "B ", "A'B "},
      {kEncodingIso, "A\x92" "B ", "A'B "},
      {kEncodingIso, "A\x93" "B ", "A\"B "},
      {kEncodingIso, "A\x94" "B ", "A\"B "},
      {kEncodingIso, "A\x96" "B ", "A-B "},
      {kEncodingIso, "A\x97" "B ", "A-B "},
      {kEncodingIso, "wait\x85 ", "wait... "},
      {kEncodingIso, "\x84" "A\x93 ", "\"A\" "},    // low and high double quotes
      {kEncodingIso, "\x82" "A\x91 ", "'A' "},
      {kEncodingIso, "\x8B" "A\x9B ", "'A' "},      // single guillemets
      {kEncodingIso, "5\x80 ", "5EUR "},
      {kEncodingIso, "A\xA0" "B ", "A B "},
      {kEncodingIso, "don\xAD" "t ", "dont "},
      // Characters with a code of their own keep it.
      {kEncodingUtf8, "\xC2\xAB" "A\xC2\xBB ", "\"A\" "},  // U+00AB, U+00BB
      {kEncodingUtf8, "A\xC2\xA0" "B ", "A B "},          // U+00A0 in the UTF-8 table
      {kEncodingIso, "\xAB" "A\xBB ", "\"A\" "},
      {kEncodingUtf8, "\xC3\xA9" "\xC3\xBC ", "\xC3\xA9\xC3\xBC "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.encoding == kEncodingIso ? "ISO" : "UTF-8") << " word \"" << c.word
                                    << "\"");
    cw_param folded = ready(c.encoding), plain = ready(c.encoding);
    int n;
    EXPECT_EQ(capture_render(c.word, folded, &n), "");
    const int m = render_word(c.plain, plain);
    ASSERT_EQ(n, m);
    EXPECT_TRUE(std::equal(folded.inpcm.begin(), folded.inpcm.begin() + n, plain.inpcm.begin()));
  }
}

// Characters next to the folded ones, and the C1 controls in UTF-8 text,
// have no plain form: they keep their warning. A folded character counts its
// own bytes in the byte numbers of later warnings.
TEST(MakewordTest, CharactersWithoutPlainFormKeepTheirWarning) {
  static const struct {
    int encoding;
    const char* word;
    const char* warning;
  } cases[] = {
      {kEncodingUtf8, "\xE2\x80\x81 ", "Warning: Don't know CW for unicode code point U+2001. [Line 1, Byte 3]\n"},
      {kEncodingUtf8, "\xE2\x80\x96 ", "Warning: Don't know CW for unicode code point U+2016. [Line 1, Byte 3]\n"},
      {kEncodingUtf8, "\xE2\x80\xB4 ", "Warning: Don't know CW for unicode code point U+2034. [Line 1, Byte 3]\n"},
      {kEncodingUtf8, "\xC2\x92 ", "Warning: Don't know CW for unicode code point U+0092. [Line 1, Byte 2]\n"},
      {kEncodingIso, "\x81 ",
       "Warning: Don't know CW for '\x81' (0x81) (try the -u switch to enable UTF-8). [Line 1, Byte 1]\n"},
      {kEncodingIso, "\x83 ",
       "Warning: Don't know CW for '\x83' (0x83) (try the -u switch to enable UTF-8). [Line 1, Byte 1]\n"},
      {kEncodingIso, "\x95 ",
       "Warning: Don't know CW for '\x95' (0x95) (try the -u switch to enable UTF-8). [Line 1, Byte 1]\n"},
      {kEncodingUtf8, "\xE2\x80\x99%", "Warning: Don't know CW for '%'. [Line 1, Byte 4]\n"},
      {kEncodingUtf8, "\xC2\xAD%", "Warning: Don't know CW for '%'. [Line 1, Byte 3]\n"},
      {kEncodingIso, "\x85%", "Warning: Don't know CW for '%'. [Line 1, Byte 2]\n"},
  };
  for (const auto& c : cases) {
    cw_param cwp = ready(c.encoding);
    int n;
    EXPECT_EQ(capture_render(c.word, cwp, &n), c.warning) << "word \"" << c.word << "\"";
  }
}

// A fist with no spread, the standard weight and no drift sends exactly
// what exact timing sends; with a spread the lengths vary from word to word.
TEST(MakewordTest, HandSentTimingWithoutSpreadIsExact) {
  static const char* const words[] = {"PARIS ", "<SK> ", "\n", "E\xE4. ", "73 "};
  for (const char* w : words) {
    SCOPED_TRACE(w);
    cw_param exact = ready();
    const int n = render_word(w, exact);
    cw_param hand = ready();
    hand.fist_on = 1;
    ASSERT_EQ(render_word(w, hand), n);
    EXPECT_TRUE(std::equal(hand.inpcm.begin(), hand.inpcm.begin() + n, exact.inpcm.begin()));
  }
  cw_param hand = ready();
  hand.fist_on = 1;
  hand.fist_spread = 20;
  cw_param exact = ready();
  const int n = render_word("PARIS ", hand);
  EXPECT_NE(n, render_word("PARIS ", exact));
  EXPECT_NE(render_word("PARIS ", hand), n) << "every element drawn anew";
}

// The keyer keys the second station for the band as its blocks come: cut
// into blocks of any size, the station's words and pauses run on as in one
// block, sample for sample.
TEST(MakewordTest, TheSecondStationRunsOnAcrossBlocks) {
  static const struct {
    int block;  // samples put on the band at once
  } cases[] = {{1}, {383}, {4000}, {40000}};
  auto run = [](int total, int block) {
    cw_param cwp = ready();
    cwp.qrm_on = 1;
    cwp.seed = 29;
    setfilterrate(cwp.samplerate);
    std::vector<short> heard;
    for (int at = 0; at < total; at += block) {
      const int n = std::min(block, total - at);
      std::fill(cwp.inpcm.begin(), cwp.inpcm.begin() + n, 0);
      put_band(n, cwp);
      heard.insert(heard.end(), cwp.inpcm.begin(), cwp.inpcm.begin() + n);
    }
    return heard;
  };
  const int total = 10 * ready().samplerate;  // words and pauses of the station
  const std::vector<short> whole = run(total, total);
  const auto sounding = std::count_if(whole.begin(), whole.end(), [](short s) { return s != 0; });
  ASSERT_GT(sounding, total / 10) << "the station sends";
  for (const auto& c : cases) EXPECT_TRUE(run(total, c.block) == whole) << "blocks of " << c.block;
}
