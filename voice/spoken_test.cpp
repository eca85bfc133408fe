#include "voice/spoken.h"

#include <string>

#include <gtest/gtest.h>

#include "base/cwparam.h"

TEST(SpokenTextTest, TheWordAsWrittenWithoutProsigns) {
  static const struct {
    const char* word;
    int encoding;
    const char* spoken;
  } cases[] = {
      {"CQ ", kEncodingIso, "CQ"},
      {"Hello,\n", kEncodingIso, "Hello,"},
      {"\n", kEncodingIso, ""},
      {" ", kEncodingIso, ""},
      {"<SK> ", kEncodingIso, ""},
      {"a<AR>b ", kEncodingIso, "ab"},
      {"end<BT ", kEncodingIso, "end"},       // an unclosed prosign runs to the end of the word
      {"a>b ", kEncodingIso, "a>b"},          // a ">" without "<" is a character like any other
      {"a\tb\x01" "c ", kEncodingIso, "a b c"},  // control characters are blanks
      {"caf\xe9 ", kEncodingIso, "caf\xc3\xa9"},
      {"\x93hi\x94 ", kEncodingIso, "\"hi\""},  // Windows-1252 quotation marks, folded
      {"co\xadop ", kEncodingIso, "coop"},      // soft hyphen
      {"a\x81" "b ", kEncodingIso, "ab"},       // a byte that stands for nothing
      {"caf\xc3\xa9 ", kEncodingUtf8, "caf\xc3\xa9"},
      {"\xe2\x80\x9cquoted\xe2\x80\x9d ", kEncodingUtf8, "\"quoted\""},
      {"wait\xe2\x80\xa6 ", kEncodingUtf8, "wait..."},
      {"10\xc2\xa0km ", kEncodingUtf8, "10 km"},  // no-break space
      {"it\xe2\x80\x99s ", kEncodingUtf8, "it's"},
      {"5\xe2\x82\xac ", kEncodingUtf8, "5\xe2\x82\xac"},  // the euro has no code and is spoken
      {"\xd0\x9c\xd0\xb8\xd1\x80 ", kEncodingUtf8, "\xd0\x9c\xd0\xb8\xd1\x80"},
      {"\xf0\x9f\x93\xbb ", kEncodingUtf8, "\xf0\x9f\x93\xbb"},  // four bytes
      {"a\xff" "b\xc3 ", kEncodingUtf8, "ab"},  // invalid bytes are dropped
      {"\xc0\xaf ", kEncodingUtf8, ""},          // an overlong form is invalid
      {"\xed\xa0\x80x ", kEncodingUtf8, "x"},    // so is a surrogate
      {"x\xe2\x80\x8b" "y ", kEncodingUtf8, "xy"},  // zero-width space
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.word)));
    EXPECT_EQ(spoken_text(c.word, c.encoding), c.spoken);
  }
}

TEST(SpokenTextTest, CallsAndGroupsAreSpelledCharacterByCharacter) {
  static const struct {
    const char* word;
    int encoding;
    const char* spoken;
  } cases[] = {
      {"DL1ABC/P ", kEncodingUtf8, "D L 1 A B C / P"},
      {"KMU?= ", kEncodingUtf8, "K M U ? ="},
      {"5NN ", kEncodingIso, "5 N N"},
      {"\xc3\x84\xd0\x96K ", kEncodingUtf8, "\xc3\x84 \xd0\x96 K"},  // a blank between characters, not bytes
      {"A\xe2\x80\xa6 ", kEncodingUtf8, "A . . ."},                 // plain forms spelled too
      {"<SK>E ", kEncodingIso, "E"},
      {"X ", kEncodingIso, "X"},
      {" ", kEncodingIso, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.word)));
    EXPECT_EQ(spoken_text(c.word, c.encoding, true), c.spoken);
  }
}
