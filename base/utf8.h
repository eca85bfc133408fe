// UTF-8: encoding a code point, shared by the readers of books (character
// references) and the voice (the text it speaks); and the one rule for
// texts that go into tags, which must be UTF-8 whatever the input's
// encoding: valid UTF-8 stays as it is, anything else is read as ISO
// 8859-1, one character a byte.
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
