// A chapter as modern e-books deliver it: UTF-8 with a byte-order mark, curly
// quotes, em and en dashes, an ellipsis, a no-break space, a soft hyphen,
// accented letters and CR LF line ends; and the same text saved as
// Windows-1252. Both convert without a single warning, and the decoded audio
// carries the plain punctuation where the text has the typographic one.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/audio_probe.h"
#include "tests/run_binary.h"

namespace {

const std::string kFixtures = std::string(DITSMITH_SOURCE_DIR) + "/tests/fixtures/";
constexpr long kDit = 529;  // samples, at 25 wpm and 11025 Hz

const char* const kApostrophe = ".----.";
const char* const kDash = "-....-";
const char* const kQuote = ".-..-.";
const char* const kFullStop = ".-.-.-";
const char* const kParagraph = "-...-";

// What a reader sees in one character of the text, for the characters whose
// code the test checks; nullptr for any other character.
const char* expected_code(int codepoint) {
  switch (codepoint) {
    case '\'': case 0x2018: case 0x2019: return kApostrophe;
    case '-': case 0x2013: case 0x2014: return kDash;
    case '"': case 0x201C: case 0x201D: return kQuote;
    case '.': return kFullStop;
    default: return nullptr;
  }
}

// One word as heard: the code each character must have (nullptr: any code).
struct heard_word {
  std::string text;  // the text it comes from, for failure messages
  std::vector<const char*> codes;
};

// The words a listener should hear in a UTF-8 text: words end at blanks,
// line feeds and no-break spaces; an empty line is the paragraph sign; an
// ellipsis is three full stops; a soft hyphen, a byte-order mark and carriage
// returns are nothing.
std::vector<heard_word> words_of_text(const std::string& text) {
  std::vector<heard_word> out;
  heard_word word;
  bool line_start = true;
  auto end_word = [&] {
    if (!word.codes.empty()) out.push_back(word);
    word = {};
  };
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const size_t len = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    int cp = len == 1 ? lead : lead & (0x7F >> len);
    for (size_t k = 1; k < len; k++) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    const std::string bytes = text.substr(i, len);
    i += len;
    if (cp == '\r' || cp == 0xFEFF || cp == 0xAD) continue;
    if (cp == '\n') {
      end_word();
      if (line_start) out.push_back({"(empty line)", {kParagraph}});
      line_start = true;
      continue;
    }
    line_start = false;
    if (cp == ' ' || cp == 0xA0) {
      end_word();
      continue;
    }
    word.text += bytes;
    if (cp == 0x2026)
      word.codes.insert(word.codes.end(), 3, kFullStop);
    else
      word.codes.push_back(expected_code(cp));
  }
  end_word();
  return out;
}

// The words heard in the audio, each a list of codes: tones shorter than two
// dits are dits; a gap of two dits or more ends a character, of five or more
// a word.
std::vector<std::vector<std::string>> words_of_audio(const pcm& audio) {
  std::vector<std::vector<std::string>> out;
  std::string code;
  std::vector<std::string> word;
  for (const segment& s : segments(audio)) {
    if (s.tone) {
      code += s.length < 2 * kDit ? '.' : '-';
      continue;
    }
    if (s.length >= 2 * kDit && !code.empty()) {
      word.push_back(code);
      code.clear();
    }
    if (s.length >= 5 * kDit && !word.empty()) {
      out.push_back(word);
      word.clear();
    }
  }
  if (!code.empty()) word.push_back(code);
  if (!word.empty()) out.push_back(word);
  return out;
}

std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

}  // namespace

TEST(EbookTest, TypographicChapterConvertsWithoutWarningsInBothEncodings) {
  scratch_dir utf8_dir, iso_dir;
  run_result utf8 = run_ditsmith({"-u", kFixtures + "ebook-chapter-utf8.txt"}, "", utf8_dir.path());
  EXPECT_EQ(utf8.status, 0);
  EXPECT_EQ(utf8.err, "");
  run_result iso = run_ditsmith({kFixtures + "ebook-chapter-cp1252.txt"}, "", iso_dir.path());
  EXPECT_EQ(iso.status, 0);
  EXPECT_EQ(iso.err, "");

  pcm heard = decode_mp3(utf8_dir.file("Chapter0000.mp3"));
  ASSERT_EQ(heard.error, "");
  pcm heard_iso = decode_mp3(iso_dir.file("Chapter0000.mp3"));
  ASSERT_EQ(heard_iso.error, "");
  EXPECT_TRUE(heard.samples == heard_iso.samples) << "the Windows-1252 text sounds exactly like the UTF-8 text";

  const std::vector<heard_word> want = words_of_text(slurp(kFixtures + "ebook-chapter-utf8.txt"));
  const auto got = words_of_audio(heard);
  ASSERT_EQ(got.size(), want.size());
  int apostrophes = 0, dashes = 0;
  for (size_t w = 0; w < want.size(); w++) {
    SCOPED_TRACE(testing::Message() << "word " << w << " \"" << want[w].text << "\"");
    ASSERT_EQ(got[w].size(), want[w].codes.size()) << "one code per character";
    for (size_t c = 0; c < want[w].codes.size(); c++) {
      if (want[w].codes[c] == nullptr) continue;
      EXPECT_EQ(got[w][c], want[w].codes[c]) << "character " << c;
      apostrophes += want[w].codes[c] == kApostrophe;
      dashes += want[w].codes[c] == kDash;
    }
  }
  // As many as the chapter has: seven curly apostrophes and single quotes;
  // two em dashes, five en dashes and one hyphen.
  EXPECT_EQ(apostrophes, 7);
  EXPECT_EQ(dashes, 8);
}
