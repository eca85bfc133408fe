/*
 * Gathers a chapter's tag values from the program's parameters and shapes them into titles, track
 * numbers, Latin-1 fields and a base64 picture block. tags_of fills a chapter_tags; the functions
 * that take one only read it and return new strings, so they share no changing state. Where
 * Latin-1 is wanted, latin1_of runs before a text is measured or cut, so those limits count output
 * bytes.
 */
#include "output/tags.h"

#include <cstdint>

#include "base/utf8.h"

chapter_tags tags_of(int chapter, const cw_param& cwp) {
  chapter_tags t;
  t.chapter = chapter;
  t.book = utf8_text(cwp.id3_title);
  t.author = utf8_text(cwp.id3_author);
  t.year = utf8_text(cwp.id3_year);
  t.comment = utf8_text(cwp.id3_comment);
  t.label = utf8_text(cwp.chapter_label);
  t.total = cwp.chapter_total;
  t.cover_mime = cwp.cover_mime;
  t.cover = cwp.cover;
  return t;
}

// A label stands alone here, without the chapter number; the form with a limit adds the number to
// a label too.
std::string chapter_title(const chapter_tags& tags) {
  if (!tags.label.empty()) return tags.label;
  return tags.book + " - " + std::to_string(tags.chapter);
}

namespace {

// "<name> - <chapter>" in at most max characters, name cut by cut.
std::string numbered(const std::string& name, int chapter, std::size_t max, std::size_t length,
                     std::string (*cut)(const std::string&, std::size_t)) {
  // length must be in the unit that max and cut use, characters or bytes. With max 10, "Moby Dick"
  // (9) and chapter 12, the number " - 12" takes 5, so the name is cut to "Moby ", trimmed, and
  // gives "Moby - 12".
  const std::string number = " - " + std::to_string(chapter);
  if (number.size() >= max) return number.substr(0, max);
  if (length + number.size() <= max) return name + number;
  // A cut that ends on blanks would leave them before the number.
  std::string head = cut(name, max - number.size());
  // For a head of blanks only, find_last_not_of gives npos, and npos + 1 wraps to 0, so all of it
  // goes.
  head.erase(head.find_last_not_of(' ') + 1);
  return head + number;
}

std::string cut_bytes(const std::string& text, std::size_t max) { return text.substr(0, max); }

}  // namespace

std::string mark_title(const chapter_tags& tags) {
  if (tags.label.empty() && tags.book.empty()) return "Chapter " + std::to_string(tags.chapter);
  return chapter_title(tags);
}

std::string chapter_title(const chapter_tags& tags, std::size_t max) {
  const std::string& name = tags.label.empty() ? tags.book : tags.label;
  return numbered(name, tags.chapter, max, character_count(name), cut_characters);
}

// Converted before measuring, since conversion changes the length: an "é" shrinks from two bytes
// to one.
std::string latin1_title(const chapter_tags& tags, std::size_t max) {
  const std::string name = latin1_of(tags.label.empty() ? tags.book : tags.label);
  return numbered(name, tags.chapter, max, name.size(), cut_bytes);
}

std::string latin1_field(const std::string& text, std::size_t max) { return latin1_of(text).substr(0, max); }

// Chapter 0 is track 1; widening before the addition keeps the largest int from overflowing.
std::string track_number(const chapter_tags& tags) { return std::to_string(static_cast<long long>(tags.chapter) + 1); }

std::string track_of_total(const chapter_tags& tags) {
  if (tags.total <= 0) return track_number(tags);
  return track_number(tags) + "/" + std::to_string(tags.total);
}

namespace {

void put_be32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}

std::string base64(const std::string& bytes) {
  static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    // Each byte passes through unsigned char first, or one from 0x80 up could be sign-extended and
    // spill into its neighbours' bits.
    const std::uint32_t v = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16 |
                            static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8 |
                            static_cast<unsigned char>(bytes[i + 2]);
    out += digits[v >> 18];
    out += digits[(v >> 12) & 63];
    out += digits[(v >> 6) & 63];
    out += digits[v & 63];
  }
  // One or two bytes are left over, padded to four digits: "M" gives "TQ==" and "Ma" gives "TWE=".
  if (i < bytes.size()) {
    std::uint32_t v = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    out += digits[v >> 18];
    out += digits[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? digits[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

}  // namespace

std::string picture_block_base64(const chapter_tags& tags) {
  if (tags.cover.empty() || tags.cover_mime.empty()) return "";
  constexpr std::uint32_t kFrontCover = 3;
  std::string block;
  // The fields follow the order of a FLAC picture block, each length ahead of its data, so none
  // can be moved or left out.
  put_be32(block, kFrontCover);
  put_be32(block, static_cast<std::uint32_t>(tags.cover_mime.size()));
  block += tags.cover_mime;
  put_be32(block, 0);  // description
  for (int unknown = 0; unknown < 4; unknown++) put_be32(block, 0);  // width, height, depth, colours
  put_be32(block, static_cast<std::uint32_t>(tags.cover.size()));
  block.append(tags.cover.begin(), tags.cover.end());
  return base64(block);
}

std::string latin1_of(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t len = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    // The lead byte gives its low bits and each following byte six more: C3 A9 starts as 3 and
    // becomes 0xE9.
    std::uint32_t cp = len == 1 ? lead : len == 2 ? lead & 0x1F : len == 3 ? lead & 0x0F : lead & 0x07;
    bool valid = len > 0 && i + len <= text.size();
    for (std::size_t k = 1; valid && k < len; k++) {
      const auto c = static_cast<unsigned char>(text[i + k]);
      valid = (c & 0xC0) == 0x80;
      cp = cp << 6 | (c & 0x3F);
    }
    if (!valid) {
      // A byte that starts no valid sequence is copied as it is, and decoding resumes at the very
      // next byte, so text already in Latin-1 mostly survives.
      out += text[i++];
      continue;
    }
    i += len;
    // Letters of Latin Extended-A as their base letter, by code point from
    // U+0100.
    static const char kLatinA[] =
        "AaAaAaCcCcCcCcDdDdEeEeEeEeEeGgGgGgGgHhHhIiIiIiIiIiIiJjKkkLlLlLlL"
        "lLlNnNnNnnNnOoOoOoOoRrRrRrSsSsSsSsTtTtTtUuUuUuUuUuUuWwYyYZzZzZzs";
    static_assert(sizeof kLatinA == 0x80 + 1);
    if (cp < 0x100) {
      out += static_cast<char>(cp);
    } else if (cp < 0x180) {
      // U+0160 (Š) takes entry 0x60, an "S".
      out += kLatinA[cp - 0x100];
    } else if (cp >= 0x2018 && cp <= 0x201B) {
      out += '\'';
    } else if (cp >= 0x201C && cp <= 0x201F) {
      out += '"';
    } else if (cp >= 0x2010 && cp <= 0x2015) {
      out += '-';
    } else if (cp == 0x2026) {
      out += "...";
    } else {
      out += '?';
    }
  }
  return out;
}
