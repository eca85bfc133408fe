/*
 * Decodes a word one character at a time, drops prosigns, folds characters that have a plain form
 * and gathers the rest as UTF-8. Blanks are merged while the text is built, so the end needs at
 * most one removed. Spelling is a second pass over the finished text, which is why folded forms
 * are spelled too.
 */
#include "voice/spoken.h"

#include <cstring>
#include <string>

#include "base/cwparam.h"
#include "base/utf8.h"
#include "morse/typographic.h"

namespace {

void append_utf8(std::string& out, int cp) {
  char bytes[4];
  out.append(bytes, utf8_bytes(static_cast<unsigned>(cp), bytes));
}

}  // namespace

std::string spoken_text(const char* word, int encoding, bool spell) {
  std::string out;
  bool prosign = false;
  const auto* p = reinterpret_cast<const unsigned char*>(word);
  size_t len = std::strlen(word);
  auto blank = [&out] {
    if (!out.empty() && out.back() != ' ') out += ' ';
  };
  while (len > 0) {
    int cp = 0;
    int used = 1;
    const char* plain = nullptr;
    if (encoding == kEncodingUtf8) {
      used = decode_utf8(p, len, cp);
      // Skipping a single byte lets decoding resume at the next valid character.
      if (used < 0) {
        p++, len--;
        continue;
      }
      if (cp >= 0x80) plain = plain_form(cp);
    } else {
      cp = *p;
      if (cp >= 0x80) {
        plain = plain_form_iso(cp);
        // Bytes 0x80-0x9F stand for nothing speakable unless folded.
        if (plain == nullptr && cp < 0xA0) cp = -1;
      }
    }
    p += used;
    len -= static_cast<size_t>(used);
    // Tested on the character read, before its plain form is used, so folded text cannot open a
    // prosign.
    if (cp == '<') {
      prosign = true;
      continue;
    }
    if (prosign) {
      if (cp == '>') prosign = false;
      continue;
    }
    if (plain != nullptr) {
      for (const char* c = plain; *c != '\0'; c++) {
        if (*c == ' ')
          blank();
        else
          out += *c;
      }
    } else if (cp >= 0 && cp <= ' ') {
      blank();
    } else if (cp == 0x7F) {
      blank();
    } else if (cp > 0) {
      append_utf8(out, cp);
    }
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  if (!spell) return out;
  // A blank between any two characters (before each first byte of one).
  std::string spelled;
  for (std::size_t i = 0; i < out.size(); i++) {
    const unsigned char c = static_cast<unsigned char>(out[i]);
    // Bytes of the form 10xxxxxx continue a character and get no blank: C3 84 4B becomes C3 84 20
    // 4B. The i > 0 test also keeps back() off an empty string.
    if (i > 0 && (c & 0xC0) != 0x80 && c != ' ' && spelled.back() != ' ') spelled += ' ';
    spelled += out[i];
  }
  return spelled;
}
