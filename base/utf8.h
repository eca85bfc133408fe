// UTF-8: encoding and decoding a code point, shared by the readers of books
// (character references), the voice (the text it speaks) and the filter of
// known characters (the words it reads); and the one rule for texts that go
// into tags, which must be UTF-8 whatever the input's encoding: valid UTF-8
// stays as it is, anything else is read as ISO 8859-1, one character a byte.
#ifndef DITSMITH_BASE_UTF8_H_
#define DITSMITH_BASE_UTF8_H_

#include <cstddef>
#include <string>

// The UTF-8 bytes of cp (at most 0x10FFFF) in out; returns how many (1 to 4).
inline std::size_t utf8_bytes(unsigned cp, char out[4]) {
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (cp >> 18));
  out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

// Decodes one UTF-8 character at p (len bytes left, len > 0); returns the
// bytes it takes and sets cp, or -1 when the character is invalid (its
// first byte is then to be skipped).
inline int decode_utf8(const unsigned char* p, std::size_t len, int& cp) {
  const int b = p[0];
  int need, min;
  if (b < 0x80) {
    cp = b;
    return 1;
  } else if (b >= 0xC2 && b <= 0xDF) {
    need = 1, cp = b & 0x1F, min = 0x80;
  } else if (b >= 0xE0 && b <= 0xEF) {
    need = 2, cp = b & 0x0F, min = 0x800;
  } else if (b >= 0xF0 && b <= 0xF4) {
    need = 3, cp = b & 0x07, min = 0x10000;
  } else {
    return -1;
  }
  if (len < static_cast<std::size_t>(need) + 1) return -1;
  for (int i = 1; i <= need; i++) {
    if ((p[i] & 0xC0) != 0x80) return -1;
    cp = (cp << 6) | (p[i] & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
  return need + 1;
}

// Whether text is valid UTF-8: no stray or missing continuation bytes, no
// overlong forms, no surrogates, nothing beyond U+10FFFF.
bool is_utf8(const std::string& text);

// Bytes of the UTF-8 sequence that text[at] begins when text is valid
// UTF-8 (1 to 4).
std::size_t utf8_length_at(const std::string& text, std::size_t at);

// text as UTF-8: itself when it is valid UTF-8, else each byte taken as the
// ISO 8859-1 character of that number.
std::string utf8_text(const std::string& text);

// Characters in text: code points when it is valid UTF-8, else bytes (one
// ISO 8859-1 character each).
std::size_t character_count(const std::string& text);

// The first max characters of text (as character_count counts them); a
// cut never falls inside a UTF-8 sequence.
std::string cut_characters(const std::string& text, std::size_t max);

#endif
