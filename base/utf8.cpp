#include "base/utf8.h"

namespace {

// The length of the valid sequence at text[at], or 0 when none starts
// there.
std::size_t valid_length(const std::string& text, std::size_t at) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(text[at + k]); };
  const auto continuation = [&](std::size_t k) { return at + k < text.size() && (b(k) & 0xC0) == 0x80; };
  const unsigned lead = b(0);
  if (lead < 0x80) return 1;
  if (lead < 0xC2 || lead > 0xF4) return 0;  // a continuation byte, an overlong lead, beyond U+10FFFF
  if (lead < 0xE0) return continuation(1) ? 2 : 0;
  if (!continuation(1)) return 0;
  const unsigned second = b(1);
  if (lead < 0xF0) {
    // E0 needs A0 up (no overlong form), ED at most 9F (no surrogate).
    if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F)) return 0;
    return continuation(2) ? 3 : 0;
  }
  // F0 needs 90 up (no overlong form), F4 at most 8F (U+10FFFF).
  if ((lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second > 0x8F)) return 0;
  return continuation(2) && continuation(3) ? 4 : 0;
}

}  // namespace

bool is_utf8(const std::string& text) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t n = valid_length(text, at);
    if (n == 0) return false;
    at += n;
  }
  return true;
}

std::size_t utf8_length_at(const std::string& text, std::size_t at) {
  const std::size_t n = valid_length(text, at);
  return n == 0 ? 1 : n;
}

std::string utf8_text(const std::string& text) {
  if (is_utf8(text)) return text;
  std::string out;
  out.reserve(text.size() * 2);
  char bytes[4];
  for (const char c : text) out.append(bytes, utf8_bytes(static_cast<unsigned char>(c), bytes));
  return out;
}

std::size_t character_count(const std::string& text) {
  if (!is_utf8(text)) return text.size();
  std::size_t count = 0;
  for (std::size_t at = 0; at < text.size(); at += utf8_length_at(text, at)) count++;
  return count;
}

std::string cut_characters(const std::string& text, std::size_t max) {
  if (!is_utf8(text)) return text.substr(0, max);
  std::size_t at = 0;
  for (std::size_t kept = 0; at < text.size() && kept < max; kept++) at += utf8_length_at(text, at);
  return text.substr(0, at);
}
