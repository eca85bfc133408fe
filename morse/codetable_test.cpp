/*
 * Checks the two constant code tables from four sides: how many entries are filled, chosen answers
 * at range edges and gaps, agreement of capitals with small letters, and agreement between the
 * tables over Latin-1. The two middle tests go through the range-checked isocode and utf8code, so
 * they may ask for values outside a table. The first and last read the arrays directly and have to
 * stay within their bounds.
 */
#include "morse/codetable.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace {

const char* lookup(bool utf8, int at) {
  return utf8 ? utf8code(at) : isocode(at);
}

const char* table_name(bool utf8) { return utf8 ? "utf8table" : "iso8859"; }

}  // namespace

TEST(CodetableTest, FilledEntries) {
  auto filled = [](const auto& table) {
    return std::count_if(table.begin(), table.end(),
                         [](const char* code) { return code != nullptr; });
  };
  // The sum of 20 rows for blank and punctuation, 10 digits, 52 letters and 64 Latin-1 entries.
  // Giving a code to an empty place changes it; replacing a code does not.
  EXPECT_EQ(filled(iso8859), 146);
  // 64 Latin-1 entries and the no-break space, then 134 extended Latin, 48 Greek, 96 Cyrillic, 22
  // Hebrew and 28 Arabic.
  EXPECT_EQ(filled(utf8table), 393);
}

// The nullptr rows pin gaps and limits: 0x780 is index 1920, the last of utf8table, and 0x781 is
// the first value beyond it.
TEST(CodetableTest, KnownAnswers) {
  static const struct {
    bool utf8;
    int at;
    const char* code;
  } cases[] = {
      {false, -1, nullptr},         {false, 10, nullptr},
      {false, 31, nullptr},         {false, 32, " "},
      {false, 33, "..--."},         {false, 34, ".-..-."},
      {false, 35, nullptr},         {false, 38, ". ..."},
      {false, 48, "-----"},         {false, 57, "----."},
      {false, 60, nullptr},         {false, 61, "-...-"},
      {false, 62, nullptr},         {false, 64, ".--.-."},
      {false, 65, ".-"},            {false, 90, "--.."},
      {false, 92, "-..-."},         {false, 95, nullptr},
      {false, 96, ".----."},        {false, 113, "--.-"},
      {false, 126, nullptr},        {false, 127, nullptr},
      {false, 128, nullptr},        {false, 160, nullptr},
      {false, 171, ".-..-."},       {false, 187, ".-..-."},
      {false, 191, nullptr},        {false, 192, ".--.-"},
      {false, 215, nullptr},        {false, 223, "...--.."},
      {false, 228, ".-.-"},         {false, 247, nullptr},
      {false, 254, ".--.."},        {false, 255, "-.--"},
      {false, 256, nullptr},        {true, -1, nullptr},
      {true, 0x20, nullptr},        {true, 0x41, nullptr},
      {true, 0xA0, " "},            {true, 0xAB, ".-..-."},
      {true, 0xD7, nullptr},        {true, 0xDF, "...--.."},
      {true, 0xE4, ".-.-"},         {true, 0xFF, "-.--"},
      {true, 0x100, ".-"},          {true, 0x109, "-.-.."},
      {true, 0x132, ".. .---"},     {true, 0x138, "-.-"},
      {true, 0x149, "-."},          {true, 0x15D, "...-."},
      {true, 0x17F, "..."},         {true, 0x185, "-..."},
      {true, 0x186, nullptr},       {true, 0x390, nullptr},
      {true, 0x391, ".-"},          {true, 0x3A2, nullptr},
      {true, 0x3A7, "----"},        {true, 0x3AA, nullptr},
      {true, 0x3B0, nullptr},       {true, 0x3C2, nullptr},
      {true, 0x3C3, "..."},         {true, 0x3C9, ".--"},
      {true, 0x3CA, nullptr},       {true, 0x3FF, nullptr},
      {true, 0x400, "."},           {true, 0x402, "-.. .---"},
      {true, 0x409, ".-.. .---"},   {true, 0x40F, "-.. --.."},
      {true, 0x42D, "..-.."},       {true, 0x44F, ".-.-"},
      {true, 0x45C, "-.- .---"},    {true, 0x460, nullptr},
      {true, 0x5CF, nullptr},       {true, 0x5D0, ".-"},
      {true, 0x5DA, nullptr},       {true, 0x5DF, "-."},
      {true, 0x5E0, nullptr},       {true, 0x5E5, nullptr},
      {true, 0x5EA, "-"},           {true, 0x5EB, nullptr},
      {true, 0x620, nullptr},       {true, 0x621, "."},
      {true, 0x622, nullptr},       {true, 0x629, nullptr},
      {true, 0x632, "---."},        {true, 0x640, nullptr},
      {true, 0x647, nullptr},       {true, 0x64A, ".."},
      {true, 0x64B, nullptr},       {true, 0x780, nullptr},
      {true, 0x781, nullptr},       {true, 0x7FF, nullptr},
  };
  // EXPECT_STREQ compares characters, not addresses, and takes a null pointer as equal only to
  // another null.
  for (const auto& c : cases)
    EXPECT_STREQ(lookup(c.utf8, c.at), c.code)
        << table_name(c.utf8) << " at 0x" << std::hex << c.at;
}

TEST(CodetableTest, CapitalAndSmallLettersAgree) {
  // Capitals first, first + step, ... up to last; the small letter of each
  // stands `small` places higher.
  static const struct {
    bool utf8;
    int first;
    int last;
    // 2 where capitals and small letters alternate; a step of 1 would compare 0x105 (.-) with
    // 0x106 (-.-.) and fail.
    int step;
    // Can be negative: capital 0x178 has its small letter at 0xFF, 121 places lower.
    int small;
  } cases[] = {
      {false, 'A', 'Z', 1, 0x20},
      {false, 0xC0, 0xDE, 1, 0x20},
      {true, 0xC0, 0xDE, 1, 0x20},
      {true, 0x100, 0x136, 2, 1},
      {true, 0x139, 0x147, 2, 1},
      {true, 0x14A, 0x176, 2, 1},
      {true, 0x178, 0x178, 1, 0xFF - 0x178},
      {true, 0x179, 0x17D, 2, 1},
      {true, 0x182, 0x184, 2, 1},
      {true, 0x391, 0x3A9, 1, 0x20},
      {true, 0x400, 0x40F, 1, 0x50},
      {true, 0x410, 0x42F, 1, 0x20},
  };
  for (const auto& c : cases) {
    // Ranges may cross places without a code, such as 0xD7 with 0xF7 or 0x3A2 with 0x3C2, as two
    // nulls agree.
    for (int at = c.first; at <= c.last; at += c.step) {
      EXPECT_STREQ(lookup(c.utf8, at), lookup(c.utf8, at + c.small))
          << table_name(c.utf8) << " capital 0x" << std::hex << at;
    }
  }
}

TEST(CodetableTest, Utf8LatinOneFollowsIsoBytes) {
  for (int at = 0; at < 256; ++at) {
    // Names the position in a failure message, which the assertions below leave out.
    SCOPED_TRACE(at);
    if (at < 0x80)
      EXPECT_EQ(utf8table[at], nullptr);
    else if (at == 0xA0)
      EXPECT_STREQ(utf8table[at], " ");
    else
      EXPECT_STREQ(utf8table[at], iso8859[at]);
  }
}
