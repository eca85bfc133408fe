#include "text/drill.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>

#include "base/console.h"
#include "base/cwparam.h"
#include "base/fatal.h"
#include "base/interrupt.h"
#include "base/utf8.h"
#include "morse/traffic.h"

namespace {

// clang-format off
constexpr struct {
  const char* name;
  drill_kind kind;
  int fallback;  // size when none is given; 0: the drill takes none
  int largest;
} kDrills[] = {
    // name      kind                  fallback     largest
    {"groups",   drill_kind::groups,   5,           kMaxGroupLength},
    {"words",    drill_kind::words,    100,         kMaxDrillWords},
    {"calls",    drill_kind::calls,    0,           0},
    {"qso",      drill_kind::qso,      0,           0},
    {"contest",  drill_kind::contest,  0,           0},
};
// clang-format on

int below(rng& r, std::size_t n) { return static_cast<int>(uniform(r) * static_cast<double>(n)); }

std::string utf8_of(int cp) {
  char bytes[4];
  return std::string(bytes, utf8_bytes(static_cast<unsigned>(cp), bytes));
}

// The known word kept in encoding, upper-cased, in UTF-8, without its
// ending.
std::string folded_word(const std::string& kept, int encoding) {
  std::string out;
  const auto* p = reinterpret_cast<const unsigned char*>(kept.data());
  std::size_t len = kept.size();
  while (len > 0 && (p[len - 1] == ' ' || p[len - 1] == '\n')) len--;
  while (len > 0) {
    int cp = *p;
    int used = 1;
    if (encoding == kEncodingUtf8) used = decode_utf8(p, len, cp);
    if (used < 0) used = 1;  // the filter keeps no invalid byte
    else out += utf8_of(fold_case(cp));
    p += used;
    len -= static_cast<std::size_t>(used);
  }
  return out;
}

// The characters of calls among the known ones: upper-case letters,
// figures and "/".
std::string call_characters(const known_chars& k) {
  std::string out;
  for (int cp : k.all)
    if ((cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9') || cp == '/') out += static_cast<char>(cp);
  return out;
}

class drill_source final : public text_source {
 public:
  drill_source(const drill_spec& spec, known_chars k, unsigned long long seed, std::vector<std::string> words)
      : spec_(spec), known_(std::move(k)), random_(make_rng(seed, kDrillStream)), words_(std::move(words)) {
    allowed_ = call_characters(known_);
  }

  piece next(cw_param&) override {
    if (interrupted) return {piece_kind::interrupt, nullptr};
    spell_ = false;
    switch (spec_.kind) {
      case drill_kind::groups:
        text_ = make_group(random_, known_, spec_.size);
        spell_ = true;
        break;
      case drill_kind::words:
        if (round_at_ == words_.size()) {
          // Every word once a round, each round in a new order.
          for (std::size_t i = words_.size(); i > 1; i--) std::swap(words_[i - 1], words_[below(random_, i)]);
          round_at_ = 0;
        }
        text_ = words_[round_at_++];
        break;
      case drill_kind::calls:
        text_ = make_call(random_, allowed_);
        spell_ = true;
        break;
      case drill_kind::qso:
      case drill_kind::contest:
        if (traffic_at_ == traffic_.size()) {
          traffic_ = spec_.kind == drill_kind::qso ? qso_traffic(random_, allowed_) : contest_traffic(random_, allowed_);
          traffic_at_ = 0;
        }
        text_ = traffic_[traffic_at_].text;
        spell_ = traffic_[traffic_at_].spell;
        traffic_at_++;
        break;
    }
    text_ += ' ';
    return {piece_kind::word, text_.c_str()};
  }

  long long bytes_done() const override { return 0; }
  long long bytes_total() const override { return 0; }
  std::string chapter_rule(const cw_param&) const override { return "drill"; }
  bool titled() const override { return false; }
  bool spelled() const override { return spell_; }
  bool endless() const override { return true; }

 private:
  drill_spec spec_;
  known_chars known_;
  rng random_;
  std::string allowed_;
  std::vector<std::string> words_;
  std::size_t round_at_ = 0;
  std::vector<traffic_word> traffic_;
  std::size_t traffic_at_ = 0;
  std::string text_;
  bool spell_ = false;
};

}  // namespace

std::string parse_drill(const char* value, drill_spec& spec) {
  const char* eq = std::strchr(value, '=');
  const std::string name = eq == nullptr ? std::string(value) : std::string(value, eq);
  for (const auto& d : kDrills) {
    if (name != d.name) continue;
    drill_spec out;
    out.kind = d.kind;
    out.size = d.fallback;
    if (eq != nullptr) {
      if (d.largest == 0) return "Error: The " + name + " drill (--drill) takes no size!\n";
      char* end = nullptr;
      errno = 0;
      const long n = std::strtol(eq + 1, &end, 10);
      if (eq[1] < '0' || eq[1] > '9' || *end != '\0' || errno != 0 || n < 1 || n > d.largest)
        return "Error: The size of the " + name + " drill (--drill " + name + "=N) must be from 1 to " +
               std::to_string(d.largest) + "!\n";
      out.size = static_cast<int>(n);
    }
    spec = out;
    return "";
  }
  return "Error: Drill (--drill) must be groups[=N], words[=N], calls, qso or contest!\n";
}

std::string drill_description(const drill_spec& spec) {
  switch (spec.kind) {
    case drill_kind::groups:
      return "groups of " + std::to_string(spec.size) + (spec.size == 1 ? " character" : " characters");
    case drill_kind::words:
      return "the " + std::to_string(spec.size) + " most frequent words of the input";
    case drill_kind::calls:
      return "callsigns";
    case drill_kind::qso:
      return "QSOs";
    case drill_kind::contest:
      return "contest exchanges";
  }
  return "";
}

bool drill_reads_input(const drill_spec& spec) { return spec.kind == drill_kind::words; }

std::vector<std::string> frequent_words(text_source& source, const known_chars& k, int n, cw_param& cwp) {
  struct tally {
    long long count;
    std::size_t first;
  };
  std::map<std::string, tally> counts;
  std::string kept;
  for (;;) {
    const piece p = source.next(cwp);
    if (p.kind == piece_kind::end || p.kind == piece_kind::interrupt) break;
    // Comments end with their line feed here, where no read loop ends them.
    if (cwp.comment == 2) cwp.comment = 0;
    if (p.kind != piece_kind::word || judge_word(p.text, cwp.encoding, k, kept) != verdict::kept) continue;
    auto [at, added] = counts.try_emplace(folded_word(kept, cwp.encoding), tally{0, counts.size()});
    at->second.count++;
  }
  std::vector<std::pair<std::string, tally>> ranked(counts.begin(), counts.end());
  std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
    return a.second.count != b.second.count ? a.second.count > b.second.count : a.second.first < b.second.first;
  });
  std::vector<std::string> out;
  for (std::size_t i = 0; i < ranked.size() && i < static_cast<std::size_t>(n); i++) out.push_back(ranked[i].first);
  return out;
}

std::string make_group(rng& r, const known_chars& k, int length) {
  std::vector<int> chars;
  for (int i = 0; i < length; i++) chars.push_back(k.all[static_cast<std::size_t>(below(r, k.all.size()))]);
  bool has_newest = k.newest.empty();
  for (int cp : chars) has_newest = has_newest || std::find(k.newest.begin(), k.newest.end(), cp) != k.newest.end();
  if (!has_newest) chars[static_cast<std::size_t>(below(r, chars.size()))] = k.newest[static_cast<std::size_t>(below(r, k.newest.size()))];
  std::string out;
  for (int cp : chars) out += utf8_of(cp);
  return out;
}

std::unique_ptr<text_source> open_drill(const drill_spec& spec, const std::string& known, int newest,
                                        unsigned long long seed, std::unique_ptr<text_source> input, cw_param& cwp) {
  known_chars k = make_known(known.empty() ? koch_letters(kKochCharacters) : known, newest);
  std::vector<std::string> words;
  if (spec.kind == drill_kind::words) {
    // Without a set every word of letters and figures counts, its
    // punctuation dropped ("end." is "END"), in any script.
    if (known.empty()) k = known_chars{true, {}, {}};
    if (input) words = frequent_words(*input, k, spec.size, cwp);
    // An interrupt while the input was read ends the run at its first
    // piece, before any word is drawn.
    if (words.empty() && interrupted == 0) fatal("Error: The input holds no word made of the known characters for the words drill!\n");
    if (static_cast<int>(words.size()) < spec.size && interrupted == 0) {
      console_pause();
      std::fprintf(stderr, "Warning: The input holds only %zu different words made of the known characters. Using those.\n",
                   words.size());
    }
  }
  if ((spec.kind == drill_kind::calls || spec.kind == drill_kind::qso || spec.kind == drill_kind::contest) &&
      !calls_possible(call_characters(k)))
    fatal("Error: No callsign can be made of the known characters: a call needs a prefix, a figure and a letter!\n");
  cwp.encoding = kEncodingUtf8;
  return std::make_unique<drill_source>(spec, k, seed, std::move(words));
}
