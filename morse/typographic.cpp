#include "morse/typographic.h"

namespace {

// Code points first..last and the text they are sent as.
constexpr struct {
  int first;
  int last;
  const char* plain;
} typographic_folds[] = {
    {0x00A0, 0x00A0, " "},    // no-break space (UTF-8 text finds its own code first)
    {0x00AD, 0x00AD, ""},     // soft hyphen
    {0x2002, 0x200A, " "},    // en space to hair space
    {0x200B, 0x200D, ""},     // zero-width space, non-joiner, joiner
    {0x2010, 0x2015, "-"},    // hyphen, no-break hyphen, figure, en and em dash, bar
    {0x2018, 0x201B, "'"},    // single quotation marks
    {0x201C, 0x201F, "\""},   // double quotation marks
    {0x2026, 0x2026, "..."},  // horizontal ellipsis
    {0x202F, 0x202F, " "},    // narrow no-break space
    {0x2032, 0x2032, "'"},    // prime
    {0x2033, 0x2033, "\""},   // double prime
    {0x2039, 0x203A, "'"},    // single angle quotation marks
    {0x205F, 0x205F, " "},    // medium mathematical space
    {0x2060, 0x2060, ""},     // word joiner
    {0x2212, 0x2212, "-"},    // minus sign
    {0x3000, 0x3000, " "},    // ideographic space
    {0xFEFF, 0xFEFF, ""},     // zero-width no-break space (byte-order mark)
};

// Windows-1252 bytes of 0x80-0x9F that have a plain form, the code point
// each stands for and, where it differs from that code point's, the plain
// form itself. The other bytes of that range have none.
constexpr struct {
  int byte;
  int codepoint;
  const char* plain;  // nullptr: the code point's plain form
} windows1252_punctuation[] = {
    {0x80, 0x20AC, "EUR"},   // euro sign (a mapping of its own wins, as always)
    {0x82, 0x201A, nullptr},  // single low-9 quotation mark
    {0x84, 0x201E, nullptr},  // double low-9 quotation mark
    {0x85, 0x2026, nullptr},  // ellipsis
    {0x8B, 0x2039, nullptr},  // single left-pointing angle quotation mark
    {0x91, 0x2018, nullptr},  // left single quotation mark
    {0x92, 0x2019, nullptr},  // right single quotation mark
    {0x93, 0x201C, nullptr},  // left double quotation mark
    {0x94, 0x201D, nullptr},  // right double quotation mark
    {0x96, 0x2013, nullptr},  // en dash
    {0x97, 0x2014, nullptr},  // em dash
    {0x9B, 0x203A, nullptr},  // single right-pointing angle quotation mark
};

}  // namespace

const char* plain_form(int codepoint) {
  for (const auto& row : typographic_folds)
    if (codepoint >= row.first && codepoint <= row.last) return row.plain;
  return nullptr;
}

const char* plain_form_iso(int byte) {
  if (byte < 0x80 || byte > 0xFF) return nullptr;
  if (byte >= 0xA0) return plain_form(byte);  // ISO 8859-1 bytes are their code points
  for (const auto& row : windows1252_punctuation)
    if (row.byte == byte) return row.plain != nullptr ? row.plain : plain_form(row.codepoint);
  return nullptr;
}
