#include "morse/codetable.h"

#include <cstddef>
#include <span>

namespace {

// One code point and its code.
struct Code {
  int at;
  const char* code;
};

// Code points first..last, all with the same code.
struct Run {
  int first;
  int last;
  const char* code;
};

template <std::size_t N>
using Table = std::array<const char*, N>;

// Enters each row; a non-zero `small` also enters it that many places higher,
// where the small letters of a script follow their capitals.
template <std::size_t N>
constexpr void put(Table<N>& table, std::span<const Code> rows, int small = 0) {
  for (const Code& row : rows) {
    table[row.at] = row.code;
    if (small != 0) table[row.at + small] = row.code;
  }
}

template <std::size_t N>
constexpr void put(Table<N>& table, std::span<const Run> rows, int small = 0) {
  for (const Run& row : rows) {
    for (int at = row.first; at <= row.last; ++at) {
      table[at] = row.code;
      if (small != 0) table[at + small] = row.code;
    }
  }
}

constexpr const char* kBlank = " ";
constexpr const char* kQuote = ".-..-.";
constexpr const char* kApostrophe = ".----.";
constexpr const char* kSlash = "-..-.";

// The blank and ASCII punctuation; the rest of 0..127 has no code.
constexpr Code kAsciiSigns[] = {
    {' ', kBlank},     {'!', "..--."},   {'"', kQuote},
    {'$', "...-..-"},  {'&', ". ..."},   {'\'', kApostrophe},
    {'(', "-.--."},    {')', "-.--.-"},  {'+', ".-.-."},
    {',', "--..--"},   {'-', "-....-"},  {'.', ".-.-.-"},
    {'/', kSlash},     {':', "---..."},  {';', "-.-.-."},
    {'=', "-...-"},    {'?', "..--.."},  {'@', ".--.-."},
    {'\\', kSlash},    {'`', kApostrophe},
};

// Digits.
constexpr Code kDigits[] = {
    {'0', "-----"}, {'1', ".----"}, {'2', "..---"}, {'3', "...--"},
    {'4', "....-"}, {'5', "....."}, {'6', "-...."}, {'7', "--..."},
    {'8', "---.."}, {'9', "----."},
};

// ASCII letters, capitals; the small letters are 32 higher.
constexpr Code kAsciiLetters[] = {
    {'A', ".-"},   {'B', "-..."}, {'C', "-.-."}, {'D', "-.."},  {'E', "."},
    {'F', "..-."}, {'G', "--."},  {'H', "...."}, {'I', ".."},   {'J', ".---"},
    {'K', "-.-"},  {'L', ".-.."}, {'M', "--"},   {'N', "-."},   {'O', "---"},
    {'P', ".--."}, {'Q', "--.-"}, {'R', ".-."},  {'S', "..."},  {'T', "-"},
    {'U', "..-"},  {'V', "...-"}, {'W', ".--"},  {'X', "-..-"}, {'Y', "-.--"},
    {'Z', "--.."},
};

// Latin-1 signs, and ß and ÿ, which stand where a capital/small pair would.
constexpr Code kLatin1Signs[] = {
    {0xAB, kQuote}, {0xBB, kQuote}, {0xDF, "...--.."}, {0xFF, "-.--"},
};

// Latin-1 capitals, 0xC0..0xDE without 0xD7; the small letters are 32 higher.
constexpr Run kLatin1Letters[] = {
    {0xC0, 0xC1, ".--.-"}, {0xC2, 0xC3, ".-"},    {0xC4, 0xC4, ".-.-"},
    {0xC5, 0xC5, ".--.-"}, {0xC6, 0xC6, ".-.-"},  {0xC7, 0xC7, "-.-.."},
    {0xC8, 0xC9, "..-.."}, {0xCA, 0xCB, "."},     {0xCC, 0xCF, ".."},
    {0xD0, 0xD0, "..--."}, {0xD1, 0xD1, "--.--"}, {0xD2, 0xD5, "---"},
    {0xD6, 0xD6, "---."},  {0xD8, 0xD8, "---."},  {0xD9, 0xDB, "..-"},
    {0xDC, 0xDC, "..--"},  {0xDD, 0xDD, "-.--"},  {0xDE, 0xDE, ".--.."},
};

// Latin Extended-A and the start of Extended-B, capitals and small letters.
constexpr Run kLatinExtended[] = {
    {0x100, 0x105, ".-"},    {0x106, 0x107, "-.-."}, {0x108, 0x109, "-.-.."},
    {0x10A, 0x10D, "-.-."},  {0x10E, 0x111, "-.."},  {0x112, 0x11B, "."},
    {0x11C, 0x11D, "--.-."}, {0x11E, 0x123, "--."},  {0x124, 0x125, "----"},
    {0x126, 0x127, "...."},  {0x128, 0x131, ".."},   {0x132, 0x133, ".. .---"},
    {0x134, 0x135, ".---."}, {0x136, 0x138, "-.-"},  {0x139, 0x142, ".-.."},
    {0x143, 0x14B, "-."},    {0x14C, 0x151, "---"},  {0x152, 0x153, "---."},
    {0x154, 0x159, ".-."},   {0x15A, 0x15B, "..."},  {0x15C, 0x15D, "...-."},
    {0x15E, 0x161, "..."},   {0x162, 0x167, "-"},    {0x168, 0x16B, "..-"},
    {0x16C, 0x16D, "..--"},  {0x16E, 0x173, "..-"},  {0x174, 0x175, ".--"},
    {0x176, 0x178, "-.--"},  {0x179, 0x17E, "--.."}, {0x17F, 0x17F, "..."},
    {0x180, 0x185, "-..."},
};

// Greek capitals; the small letters are 0x20 higher. Final sigma has no code.
constexpr Code kGreek[] = {
    {0x391, ".-"},   {0x392, "-..."}, {0x393, "--."},  {0x394, "-.."},
    {0x395, "."},    {0x396, "--.."}, {0x397, "...."}, {0x398, "-.-."},
    {0x399, ".."},   {0x39A, "-.-"},  {0x39B, ".-.."}, {0x39C, "--"},
    {0x39D, "-."},   {0x39E, "-..-"}, {0x39F, "---"},  {0x3A0, ".--."},
    {0x3A1, ".-."},  {0x3A3, "..."},  {0x3A4, "-"},    {0x3A5, "-.--"},
    {0x3A6, "..-."}, {0x3A7, "----"}, {0x3A8, "--.-"}, {0x3A9, ".--"},
};

// Cyrillic capitals А..Я; the small letters are 0x20 higher.
constexpr Code kCyrillic[] = {
    {0x410, ".-"},   {0x411, "-..."},  {0x412, ".--"},  {0x413, "--."},
    {0x414, "-.."},  {0x415, "."},     {0x416, "...-"}, {0x417, "--.."},
    {0x418, ".."},   {0x419, ".---"},  {0x41A, "-.-"},  {0x41B, ".-.."},
    {0x41C, "--"},   {0x41D, "-."},    {0x41E, "---"},  {0x41F, ".--."},
    {0x420, ".-."},  {0x421, "..."},   {0x422, "-"},    {0x423, "..-"},
    {0x424, "..-."}, {0x425, "...."},  {0x426, "-.-."}, {0x427, "---."},
    {0x428, "----"}, {0x429, "--.-"},  {0x42A, "-..-"}, {0x42B, "-.--"},
    {0x42C, "-..-"}, {0x42D, "..-.."}, {0x42E, "..--"}, {0x42F, ".-.-"},
};

// Cyrillic capitals Ѐ..Џ; the small letters are 0x50 higher.
constexpr Code kCyrillicExtra[] = {
    {0x400, "."},         {0x401, "."},        {0x402, "-.. .---"},
    {0x403, "--. .---"},  {0x404, "."},        {0x405, "-.. --.."},
    {0x406, ".."},        {0x407, ".."},       {0x408, ".---"},
    {0x409, ".-.. .---"}, {0x40A, "-. .---"},  {0x40B, "-.-."},
    {0x40C, "-.- .---"},  {0x40D, ".."},       {0x40E, "..-"},
    {0x40F, "-.. --.."},
};

// Hebrew letters; the final forms have no code.
constexpr Code kHebrew[] = {
    {0x5D0, ".-"},   {0x5D1, "-..."}, {0x5D2, "--."},  {0x5D3, "-.."},
    {0x5D4, "---"},  {0x5D5, "."},    {0x5D6, "--.."}, {0x5D7, "...."},
    {0x5D8, "..-"},  {0x5D9, ".."},   {0x5DB, "-.-"},  {0x5DC, ".-.."},
    {0x5DE, "--"},   {0x5DF, "-."},   {0x5E1, "-.-."}, {0x5E2, ".---"},
    {0x5E4, ".--."}, {0x5E6, ".--"},  {0x5E7, "--.-"}, {0x5E8, ".-."},
    {0x5E9, "..."},  {0x5EA, "-"},
};

// Arabic letters.
constexpr Code kArabic[] = {
    {0x621, "."},    {0x627, ".-"},   {0x628, "-..."}, {0x62A, "-"},
    {0x62B, "-.-."}, {0x62C, ".---"}, {0x62D, "...."}, {0x62E, "---"},
    {0x62F, "-.."},  {0x630, "--.."}, {0x631, ".-."},  {0x632, "---."},
    {0x633, "..."},  {0x634, "----"}, {0x635, "-..-"}, {0x636, "...-"},
    {0x637, "..-"},  {0x638, "-.--"}, {0x639, ".-.-"}, {0x63A, "--."},
    {0x641, "..-."}, {0x642, "--.-"}, {0x643, "-.-"},  {0x644, ".-.."},
    {0x645, "--"},   {0x646, "-."},   {0x648, ".--"},  {0x64A, ".."},
};

// Latin-1 code points equal their byte values, so both tables take these rows.
template <std::size_t N>
constexpr void put_latin1(Table<N>& table) {
  put(table, kLatin1Signs);
  put(table, kLatin1Letters, 0x20);
}

constexpr Table<kIsoTableSize> make_iso8859() {
  Table<kIsoTableSize> table{};
  put(table, kAsciiSigns);
  put(table, kDigits);
  put(table, kAsciiLetters, 'a' - 'A');
  put_latin1(table);
  return table;
}

// ASCII stays out of this table: it is looked up in iso8859 only. The
// no-break space is a blank only here.
constexpr Table<kUtf8TableSize> make_utf8table() {
  Table<kUtf8TableSize> table{};
  put_latin1(table);
  table[0xA0] = kBlank;
  put(table, kLatinExtended);
  put(table, kGreek, 0x20);
  put(table, kCyrillic, 0x20);
  put(table, kCyrillicExtra, 0x50);
  put(table, kHebrew);
  put(table, kArabic);
  return table;
}

}  // namespace

constexpr Table<kIsoTableSize> iso8859 = make_iso8859();
constexpr Table<kUtf8TableSize> utf8table = make_utf8table();

const char* isocode(int byte) {
  if (byte < 0 || byte >= kIsoTableSize) return nullptr;
  return iso8859[byte];
}

const char* utf8code(int codepoint) {
  if (codepoint < 0 || codepoint >= kUtf8TableSize) return nullptr;
  return utf8table[codepoint];
}
