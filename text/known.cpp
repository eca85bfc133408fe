/*
 * Decides which words of a text can be sent with a limited set of characters. known_letters checks
 * and folds the set the user gives, make_known turns such a set into code points, and judge_word
 * holds one word against them. The filter wraps another source and passes on the words that
 * judge_word keeps, trimmed of unknown punctuation. Comparisons work on folded capitals, so the
 * stored sets must be folded as well, which make_known sees to.
 */
#include "text/known.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <utility>

#include "base/cwparam.h"
#include "base/utf8.h"
#include "morse/codetable.h"
#include "morse/typographic.h"

namespace {

// The code of a character of text in the run's encoding (a byte of ISO
// 8859-1, or a code point of UTF-8); nullptr when it has none.
const char* code_of(int cp, int encoding) {
  // ASCII has the same values in both encodings, so one table serves it.
  if (encoding == kEncodingIso || cp < 0x80) return isocode(cp);
  return utf8code(cp);
}

const char* plain_of(int cp, int encoding) { return encoding == kEncodingIso ? plain_form_iso(cp) : plain_form(cp); }

// Punctuation may be dropped from a word's ends; everything else (letters
// and figures of every script) is the word itself.
bool punctuation(int cp) {
  if (cp < 0) return false;  // an invalid byte is part of the word, and unknown
  if (cp < 0x80) return std::isalnum(cp) == 0;
  // Besides the signs below 0xC0, these are the multiplication and division signs, which sit among
  // the Latin letters, the general and the CJK punctuation blocks, and the byte order mark.
  return cp < 0xC0 || cp == 0xD7 || cp == 0xF7 || (cp >= 0x2000 && cp <= 0x206F) || (cp >= 0x3000 && cp <= 0x303F) ||
         cp == 0xFEFF;
}

bool is_known(int cp, const known_chars& k) {
  if (cp < 0) return false;
  // Without a set, punctuation counts as unknown even when it has a code, which is what lets
  // judge_word drop it from a word's ends.
  if (k.any) return !punctuation(cp) && code_of(cp, kEncodingUtf8) != nullptr;
  return std::find(k.all.begin(), k.all.end(), fold_case(cp)) != k.all.end();
}

// The characters of body as they are heard: plain forms in place of
// characters without a code; an invalid UTF-8 byte as -1.
std::vector<int> heard(const char* body, std::size_t len, int encoding) {
  // The result may be longer than the body, as one character's plain form can have several. A
  // character with neither code nor plain form goes in as it is and is_known settles its fate.
  std::vector<int> out;
  const auto* p = reinterpret_cast<const unsigned char*>(body);
  while (len > 0) {
    int cp = *p;
    int used = 1;
    if (encoding == kEncodingUtf8) {
      used = decode_utf8(p, len, cp);
      if (used < 0) {
        cp = -1;
        used = 1;
      }
    }
    p += used;
    len -= static_cast<std::size_t>(used);
    const char* plain = cp >= 0 && code_of(cp, encoding) == nullptr ? plain_of(cp, encoding) : nullptr;
    if (plain == nullptr) {
      out.push_back(cp);
      continue;
    }
    for (const char* c = plain; *c != '\0'; c++) out.push_back(static_cast<unsigned char>(*c));
  }
  return out;
}

// Owns the source it wraps. The text of a word it returns lies in kept_ and holds until the next
// call of next(), which may overwrite it.
class known_filter final : public text_source {
 public:
  known_filter(std::unique_ptr<text_source> source, known_chars k) : source_(std::move(source)), known_(std::move(k)) {}

  piece next(cw_param& cwp) override {
    // The count covers the words skipped during this one call, including those skipped before a
    // piece that is no word.
    left_out_ = 0;
    sentence_ = false;
    for (;;) {
      const piece p = source_->next(cwp);
      if (p.kind != piece_kind::word) return p;
      const verdict v = judge_word(p.text, cwp.encoding, known_, kept_);
      if (v == verdict::kept) {
        // As the chapter limits and the voice see a sentence end: a full
        // stop, "!" or "?" before the word's ending.
        const std::size_t len = std::strlen(p.text);
        // This looks at the source's word, not at kept_, where an unknown full stop is already
        // gone: with "end. " the character before the blank is the stop, even if just "end " is
        // handed on.
        sentence_ = len >= 2 && std::strchr(".!?", p.text[len - 2]) != nullptr;
        return {piece_kind::word, kept_.c_str()};
      }
      if (v == verdict::left_out) left_out_++;
      // The read loop ends a comment once its line feed is handled; the
      // piece that carried it is not handed on, so it ends here.
      if (cwp.comment == 2) cwp.comment = 0;
    }
  }

  long long bytes_done() const override { return source_->bytes_done(); }
  long long bytes_total() const override { return source_->bytes_total(); }
  std::string chapter_rule(const cw_param& cwp) const override { return source_->chapter_rule(cwp); }
  bool titled() const override { return source_->titled(); }
  bool filtered() const override { return true; }
  long long words_left_out() const override { return left_out_ + source_->words_left_out(); }
  bool sentence_ended() const override { return sentence_; }
  bool spelled() const override { return source_->spelled(); }
  bool endless() const override { return source_->endless(); }

 private:
  std::unique_ptr<text_source> source_;
  known_chars known_;
  std::string kept_;
  long long left_out_ = 0;
  bool sentence_ = false;
};

}  // namespace

// Maps a small letter to its capital and leaves other characters alone. Latin-1, Greek and basic
// Cyrillic letters lie 0x20 above their capitals, so 0xE4 becomes 0xC4; the division sign 0xF7
// lies in that range but is no letter.
int fold_case(int cp) {
  if (cp >= 'a' && cp <= 'z') return cp - 0x20;
  if (cp >= 0xE0 && cp <= 0xFE && cp != 0xF7) return cp - 0x20;
  if (cp == 0xFF) return 0x178;
  // Latin Extended-A pairs its capitals and small letters as neighbours.
  if ((cp >= 0x100 && cp <= 0x137) || (cp >= 0x14A && cp <= 0x177)) return cp & ~1;
  // In these two ranges the capitals have the odd numbers, so 0x13A becomes 0x139, while in the
  // ranges above they have the even ones.
  if ((cp >= 0x139 && cp <= 0x148) || (cp >= 0x179 && cp <= 0x17E)) return cp % 2 == 0 ? cp - 1 : cp;
  // Has to come before the Greek range, which would turn 0x3C2 into 0x3A2, a code point with no
  // character.
  if (cp == 0x3C2) return 0x3A3;  // final sigma
  if (cp >= 0x3B1 && cp <= 0x3C9) return cp - 0x20;
  if (cp >= 0x430 && cp <= 0x44F) return cp - 0x20;
  if (cp >= 0x450 && cp <= 0x45F) return cp - 0x50;
  return cp;
}

// Writes set on success and leaves it alone on an error. Characters keep the order they were first
// given in, and repeats are dropped after folding, so "kmK" gives "KM". The order matters, because
// make_known takes the newest characters from the end.
std::string known_letters(const char* given, std::string& set) {
  std::string out;
  std::vector<int> seen;
  const auto* p = reinterpret_cast<const unsigned char*>(given);
  std::size_t len = std::strlen(given);
  while (len > 0) {
    int cp = 0;
    const int used = decode_utf8(p, len, cp);
    if (used < 0) return "Error: Known characters (--letters) must be UTF-8 text!\n";
    const std::string as_given(reinterpret_cast<const char*>(p), static_cast<std::size_t>(used));
    p += used;
    len -= static_cast<std::size_t>(used);
    if (cp == ' ') continue;
    cp = fold_case(cp);
    const char* code = code_of(cp, kEncodingUtf8);
    if (code == nullptr || std::strcmp(code, " ") == 0 || cp == '<' || cp == '>')
      return "Error: Known character \"" + as_given + "\" (--letters) has no Morse code!\n";
    if (std::find(seen.begin(), seen.end(), cp) != seen.end()) continue;
    seen.push_back(cp);
    char bytes[4];
    out.append(bytes, utf8_bytes(static_cast<unsigned>(cp), bytes));
  }
  if (out.empty()) return "Error: Known characters (--letters) must hold at least one character with a Morse code!\n";
  set = out;
  return "";
}

// Numbers out of range are clamped: below 0 gives the empty set, above kKochCharacters the whole
// order.
std::string koch_letters(int n) { return std::string(kKochOrder, static_cast<std::size_t>(std::clamp(n, 0, kKochCharacters))); }

known_chars make_known(const std::string& set, int newest) {
  known_chars k;
  const auto* p = reinterpret_cast<const unsigned char*>(set.data());
  std::size_t len = set.size();
  while (len > 0) {
    int cp = 0;
    int used = decode_utf8(p, len, cp);
    // An invalid byte is skipped alone, so decoding picks up again at the next one.
    if (used < 0) used = 1;
    else k.all.push_back(fold_case(cp));
    p += used;
    len -= static_cast<std::size_t>(used);
  }
  // Clamping keeps the iterator below inside k.all. KMURES with newest 2 gives E and S; a number
  // above 6 makes all six newest.
  const std::size_t n = static_cast<std::size_t>(std::clamp<int>(newest, 0, static_cast<int>(k.all.size())));
  k.newest.assign(k.all.end() - static_cast<std::ptrdiff_t>(n), k.all.end());
  return k;
}

// Writes kept just when the verdict is kept. With A and M known, "ma, " becomes "ma " and "mat "
// is left out for its T. The word must not point into kept, which is cleared before the word's
// ending is copied from it.
verdict judge_word(const char* word, int encoding, const known_chars& k, std::string& kept) {
  std::size_t len = std::strlen(word);
  std::size_t body = len;
  while (body > 0 && (word[body - 1] == ' ' || word[body - 1] == '\n')) body--;
  // Nothing but blanks and line feeds: the word is not counted as left out.
  if (body == 0) return verdict::blank;
  const std::vector<int> chars = heard(word, body, encoding);
  std::size_t first = 0, last = chars.size();
  while (first < last && punctuation(chars[first]) && !is_known(chars[first], k)) first++;
  while (last > first && punctuation(chars[last - 1]) && !is_known(chars[last - 1], k)) last--;
  // The word was all unknown punctuation.
  if (first == last) return verdict::left_out;
  // A set without newest characters demands none, so the search below is skipped.
  bool newest = k.newest.empty();
  for (std::size_t i = first; i < last; i++) {
    if (!is_known(chars[i], k)) return verdict::left_out;
    if (!newest) newest = std::find(k.newest.begin(), k.newest.end(), fold_case(chars[i])) != k.newest.end();
  }
  if (!newest) return verdict::left_out;
  kept.clear();
  for (std::size_t i = first; i < last; i++) {
    if (encoding == kEncodingIso) {
      // Each character here has passed is_known, which refuses -1, so no invalid byte reaches the
      // output. Letters keep the case of the text; folding serves the comparison alone.
      kept += static_cast<char>(chars[i]);
    } else {
      char bytes[4];
      kept.append(bytes, utf8_bytes(static_cast<unsigned>(chars[i]), bytes));
    }
  }
  // The blanks and line feeds cut off at the start go back on unchanged, so the word's spacing and
  // line ends survive the filter.
  kept.append(word + body, len - body);
  return verdict::kept;
}

std::unique_ptr<text_source> filter_known(std::unique_ptr<text_source> source, known_chars k) {
  return std::make_unique<known_filter>(std::move(source), std::move(k));
}
