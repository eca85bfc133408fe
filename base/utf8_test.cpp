#include "base/utf8.h"

#include <string>

#include <gtest/gtest.h>

// Every kind of malformed sequence is caught, and every well-formed one
// passes, at the edges of each length.
TEST(Utf8Test, ValidityAtTheEdges) {
  static const struct {
    const char* bytes;
    bool valid;
  } cases[] = {
      {"", true},
      {"plain ASCII", true},
      {"\xC2\x80 \xDF\xBF", true},                  // U+0080, U+07FF
      {"\xE0\xA0\x80 \xEF\xBF\xBF", true},          // U+0800, U+FFFF
      {"\xF0\x90\x80\x80 \xF4\x8F\xBF\xBF", true},  // U+10000, U+10FFFF
      {"\xD0\x9A\xD0\xBD\xD0\xB8\xD0\xB3\xD0\xB0", true},
      {"\x80", false},              // a continuation byte alone
      {"\xC0\xAF", false},          // overlong "/"
      {"\xC1\xBF", false},          // overlong
      {"\xE0\x9F\xBF", false},      // overlong three-byte form
      {"\xED\xA0\x80", false},      // a surrogate
      {"\xF0\x8F\xBF\xBF", false},  // overlong four-byte form
      {"\xF4\x90\x80\x80", false},  // beyond U+10FFFF
      {"\xF5\x80\x80\x80", false},
      {"\xD0", false},              // cut at the end
      {"\xE6\x9D", false},
      {"\xD0 ", false},             // missing continuation
      {"caf\xE9", false},           // ISO 8859-1
  };
  for (const auto& c : cases) EXPECT_EQ(is_utf8(c.bytes), c.valid) << testing::PrintToString(std::string(c.bytes));
}

// Valid UTF-8 stays; anything else is ISO 8859-1, every byte a character,
// also the bytes that would begin a UTF-8 sequence.
TEST(Utf8Test, TextIsUtf8OrLatin1) {
  static const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"Morse", "Morse"},
      {"\xD0\x9C\xD0\xBE\xD1\x80\xD0\xB7\xD0\xB5", "\xD0\x9C\xD0\xBE\xD1\x80\xD0\xB7\xD0\xB5"},
      {"caf\xE9", "caf\xC3\xA9"},
      {"\xC4rger \xFC\xE4", "\xC3\x84rger \xC3\xBC\xC3\xA4"},
      {"\xD0", "\xC3\x90"},
      {"\xFF\x80", "\xC3\xBF\xC2\x80"},
      // One byte of 8859-1 makes the whole text 8859-1, UTF-8-looking
      // pairs included.
      {"\xC3\xA9 \xE9", "\xC3\x83\xC2\xA9 \xC3\xA9"},
  };
  for (const auto& c : cases) {
    const std::string out = utf8_text(c.in);
    EXPECT_EQ(out, c.out) << testing::PrintToString(std::string(c.in));
    EXPECT_TRUE(is_utf8(out));
  }
}

// Cuts count characters and never split one; ISO 8859-1 counts bytes.
TEST(Utf8Test, CutByCharacters) {
  const std::string cyrillic = "\xD0\x9A\xD0\xBD\xD0\xB8\xD0\xB3\xD0\xB0";  // 5 letters
  const std::string cjk = "\xE6\x9D\xB1\xE4\xBA\xAC";                        // 2 letters
  const std::string emoji = "a\xF0\x9F\x99\x82" "b";                          // 3 characters
  static const struct {
    std::string text;
    std::size_t max;
    std::string kept;
    std::size_t count;
  } cases[] = {
      {cyrillic, 3, "\xD0\x9A\xD0\xBD\xD0\xB8", 5},
      {cyrillic, 5, cyrillic, 5},
      {cyrillic, 75, cyrillic, 5},
      {cjk, 1, "\xE6\x9D\xB1", 2},
      {emoji, 2, "a\xF0\x9F\x99\x82", 3},
      {emoji, 0, "", 3},
      {"caf\xE9 au lait", 4, "caf\xE9", 12},
      {"abc", 2, "ab", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text) + " max " + std::to_string(c.max));
    EXPECT_EQ(cut_characters(c.text, c.max), c.kept);
    EXPECT_EQ(character_count(c.text), c.count);
  }
}
