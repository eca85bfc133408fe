/*
 * Checks the drills from option text to words handed on, driving the parser, the group maker, the
 * word counter and the finished source in turn. The direct tests build a known set with make_known
 * and call one function. The others go through drill_words, which parses a drill value, opens its
 * source under a seed and collects a fixed number of words, since a drill never ends by itself.
 * Seeds are constants throughout, so checks on random output give the same result on each run.
 */
#include "text/drill.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/cwparam.h"
#include "base/utf8.h"
#include "text/plaintext.h"

namespace {

// Sizes are tried at both limits and just past them, along with text that is no plain number:
// nothing after "=", a trailing letter and a leading plus sign. A kind without a number gets its
// default, 5 for groups and 100 for words, and a kind that takes no size gets 0.
TEST(Drill, ParsesItsKindAndSize) {
  static const struct {
    const char* value;
    const char* error;  // nullptr: parses
    drill_kind kind;
    int size;
  } cases[] = {
      {"groups", nullptr, drill_kind::groups, 5},
      {"groups=1", nullptr, drill_kind::groups, 1},
      {"groups=20", nullptr, drill_kind::groups, 20},
      {"words", nullptr, drill_kind::words, 100},
      {"words=100000", nullptr, drill_kind::words, 100000},
      {"calls", nullptr, drill_kind::calls, 0},
      {"qso", nullptr, drill_kind::qso, 0},
      {"contest", nullptr, drill_kind::contest, 0},
      {"groups=0", "Error: The size of the groups drill (--drill groups=N) must be from 1 to 20!\n", {}, 0},
      {"groups=21", "Error: The size of the groups drill (--drill groups=N) must be from 1 to 20!\n", {}, 0},
      {"groups=", "Error: The size of the groups drill (--drill groups=N) must be from 1 to 20!\n", {}, 0},
      {"groups=5x", "Error: The size of the groups drill (--drill groups=N) must be from 1 to 20!\n", {}, 0},
      {"groups=+5", "Error: The size of the groups drill (--drill groups=N) must be from 1 to 20!\n", {}, 0},
      {"words=100001", "Error: The size of the words drill (--drill words=N) must be from 1 to 100000!\n", {}, 0},
      {"calls=3", "Error: The calls drill (--drill) takes no size!\n", {}, 0},
      {"", "Error: Drill (--drill) must be groups[=N], words[=N], calls, qso or contest!\n", {}, 0},
      {"Groups", "Error: Drill (--drill) must be groups[=N], words[=N], calls, qso or contest!\n", {}, 0},
  };
  for (const auto& c : cases) {
    drill_spec spec;
    // No case expects -1, so the value shows below whether a failed parse left the size untouched.
    spec.size = -1;
    const std::string error = parse_drill(c.value, spec);
    if (c.error != nullptr) {
      EXPECT_EQ(error, c.error) << c.value;
      EXPECT_EQ(spec.size, -1) << c.value;
      continue;
    }
    EXPECT_EQ(error, "") << c.value;
    EXPECT_EQ(static_cast<int>(spec.kind), static_cast<int>(c.kind)) << c.value;
    EXPECT_EQ(spec.size, c.size) << c.value;
  }
}

// The code points of a UTF-8 text.
std::vector<int> code_points(const std::string& text) {
  // Group lengths are counted in characters, so the bytes have to be decoded first: "\xc3\x84K" is
  // three bytes but two code points.
  std::vector<int> out;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t len = text.size();
  while (len > 0) {
    int cp = 0;
    const int used = decode_utf8(p, len, cp);
    EXPECT_GT(used, 0) << text;
    // EXPECT_GT does not stop the function, and a used of 0 would leave len unchanged and loop for
    // ever. The ASSERT forms cannot be used in a function that returns a value.
    if (used <= 0) return out;
    out.push_back(cp);
    p += used;
    len -= static_cast<std::size_t>(used);
  }
  return out;
}

TEST(Drill, GroupsHaveTheirLengthFromTheKnownSetWithANewestCharacter) {
  static const struct {
    const char* set;
    int newest;
    int length;
  } cases[] = {
      {"KM", 0, 5}, {"KMURES", 2, 5}, {"KMURES", 1, 2}, {kKochOrder, 3, 7}, {"\xc3\x84\xd0\x96K", 1, 4},
  };
  for (const auto& c : cases) {
    const known_chars k = make_known(c.set, c.newest);
    // One generator serves all 500 groups, so each group continues the sequence instead of
    // repeating the first.
    rng r = make_rng(1, 7);
    // Counts how often each known character is drawn, by its position in k.all. The tightest case
    // is KMURES with one newest character and length 2: each group must hold S, so the other five
    // characters share at most 500 places.
    std::vector<int> used(k.all.size(), 0);
    for (int i = 0; i < 500; i++) {
      const std::vector<int> group = code_points(make_group(r, k, c.length));
      ASSERT_EQ(group.size(), static_cast<std::size_t>(c.length)) << c.set;
      // With no newest characters there is nothing to look for, so the condition holds from the
      // start.
      bool has_newest = k.newest.empty();
      for (int cp : group) {
        const auto at = std::find(k.all.begin(), k.all.end(), cp);
        // Must be an ASSERT: for a character outside the set, at is the end of k.all and the count
        // below would be written past the end of used.
        ASSERT_NE(at, k.all.end()) << c.set << ": " << cp;
        used[static_cast<std::size_t>(at - k.all.begin())]++;
        has_newest = has_newest || std::find(k.newest.begin(), k.newest.end(), cp) != k.newest.end();
      }
      ASSERT_TRUE(has_newest) << c.set;
    }
    // Every known character comes up.
    for (std::size_t i = 0; i < used.size(); i++) EXPECT_GT(used[i], 0) << c.set << " character " << i;
  }
}

// In the first text THE comes four times, CAT twice and DOG once, whatever their case and
// punctuation, and asking for five words yields just these three. With the set AM, "am" counts
// three times and "ma" twice, while "mat" and "tam" drop out for their T.
TEST(Drill, FrequentWordsAreTheMostCommonKeptOnesFirst) {
  static const struct {
    const char* text;
    const char* set;  // "" every letter and figure
    int n;
    std::vector<std::string> words;
  } cases[] = {
      {"the cat, the dog. The cat the\n", "", 5, {"THE", "CAT", "DOG"}},
      {"the cat, the dog. The cat the\n", "", 1, {"THE"}},
      // Ties keep the order they first came in.
      {"b a c a b c d\n", "", 3, {"B", "A", "C"}},
      // Only words of the set count; punctuation outside it drops from the ends.
      {"ma am ma, mat am. tam am\n", "AM", 5, {"AM", "MA"}},
      {"\xc3\xa4r \xc3\x84R er\n", "", 5, {"\xc3\x84R", "ER"}},
      {"zz yy\n", "AM", 5, {}},
  };
  for (const auto& c : cases) {
    cw_param cwp;
    init_cwp(cwp);
    // The case with an umlaut is written as UTF-8 bytes, and frequent_words reads its source in
    // the encoding set here.
    cwp.encoding = kEncodingUtf8;
    cwp.chapterstr = "CHAPTER ";
    // An empty set given to make_known would know no character at all, so "every letter and
    // figure" is expressed by the any flag instead.
    known_chars k = *c.set == '\0' ? known_chars{} : make_known(c.set, 0);
    k.any = *c.set == '\0';
    std::unique_ptr<text_source> text = plain_text_from_memory(c.text);
    EXPECT_EQ(frequent_words(*text, k, c.n, cwp), c.words) << c.text;
  }
}

// The words a drill hands on first.
std::vector<std::string> drill_words(const char* value, const std::string& known, unsigned long long seed, int count,
                                     const char* input = nullptr, std::vector<bool>* spelled = nullptr) {
  drill_spec spec;
  EXPECT_EQ(parse_drill(value, spec), "");
  cw_param cwp;
  init_cwp(cwp);
  cwp.chapterstr = "CHAPTER ";
  // Drills that read no input are opened with a null source.
  std::unique_ptr<text_source> corpus = input != nullptr ? plain_text_from_memory(input) : nullptr;
  std::unique_ptr<text_source> drill = open_drill(spec, known, 0, seed, std::move(corpus), cwp);
  // The helper does not set the encoding itself; open_drill has to, because drill text is UTF-8
  // whatever the run used before.
  EXPECT_EQ(cwp.encoding, kEncodingUtf8);
  EXPECT_TRUE(drill->endless());
  std::vector<std::string> out;
  for (int i = 0; i < count; i++) {
    const piece p = drill->next(cwp);
    EXPECT_EQ(static_cast<int>(p.kind), static_cast<int>(piece_kind::word));
    // The text is copied at once, because a piece holds just a pointer and the source may reuse
    // its buffer on the following call.
    out.emplace_back(p.text);
    // spelled() speaks of the word handed on last, so it is asked before the next one is fetched.
    if (spelled != nullptr) spelled->push_back(drill->spelled());
  }
  return out;
}

// All kinds get the same input, though just the words drill reads it. Its nine words come once
// each, so words=4 settles the tie by order and takes ONE to FOUR, and 60 words make 15 rounds
// whose order depends on the seed.
TEST(Drill, RepeatsWithTheSameSeedAndDiffersWithAnother) {
  static const char* const kinds[] = {"groups", "groups=3", "words=4", "calls", "qso", "contest"};
  const char* text = "one two three four five six seven eight nine\n";
  for (const char* kind : kinds) {
    const std::vector<std::string> a = drill_words(kind, "", 42, 60, text);
    EXPECT_EQ(drill_words(kind, "", 42, 60, text), a) << kind;
    EXPECT_NE(drill_words(kind, "", 43, 60, text), a) << kind;
    for (const std::string& w : a) EXPECT_EQ(w.back(), ' ') << kind << ": every word ends in a blank";
  }
}

// AA comes four times in the input, BB three times and CC twice, against once for DD and EE, so
// words=3 has no tie at its edge. The 30 words are ten rounds of three.
TEST(Drill, FrequentWordsComeOnceARoundInNewOrders) {
  const std::vector<std::string> words =
      drill_words("words=3", "", 7, 30, "dd cc bb aa cc bb aa bb aa aa ee\n");
  std::vector<std::string> first(words.begin(), words.begin() + 3);
  for (std::size_t round = 0; round < 10; round++) {
    std::vector<std::string> got(words.begin() + static_cast<long>(round * 3), words.begin() + static_cast<long>(round * 3 + 3));
    // Sorting removes the order, which is random, and leaves the question of whether each word
    // came exactly once in the round.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"AA ", "BB ", "CC "})) << "round " << round;
  }
  // A shuffle may well repeat an order of three words, so it is enough that one later round
  // differs from the first.
  bool reordered = false;
  for (std::size_t round = 1; round < 10; round++)
    reordered = reordered || !std::equal(first.begin(), first.end(), words.begin() + static_cast<long>(round * 3));
  EXPECT_TRUE(reordered);
}

TEST(Drill, FrequentWordsWithoutASetDropTheirPunctuation) {
  // "end." "end," and "end" are one word, and more frequent than "go";
  // with a set, its punctuation stays (the Koch order knows "." and ",").
  EXPECT_EQ(drill_words("words=1", "", 1, 2, "end. end, end go go\n"), (std::vector<std::string>{"END ", "END "}));
  // Here "END.", "END," and "END" count as three words of one each, so GO leads with two.
  EXPECT_EQ(drill_words("words=1", kKochOrder, 1, 2, "end. end, end go go\n"), (std::vector<std::string>{"GO ", "GO "}));
}

TEST(Drill, CallsAndGroupsAreSpelledAndHeldToTheSet) {
  std::vector<bool> spelled;
  for (const std::string& w : drill_words("calls", "KMURESNAPTLWI.JZ=FOY,VG5", 3, 200, nullptr, &spelled)) {
    // The last character is the blank that ends the word and is not part of the call.
    for (char c : w.substr(0, w.size() - 1)) EXPECT_NE(std::string("KMURESNAPTLWI.JZ=FOY,VG5").find(c), std::string::npos) << w;
    EXPECT_NE(w.find('5'), std::string::npos) << w;  // the one figure known
  }
  EXPECT_EQ(std::count(spelled.begin(), spelled.end(), true), 200);
  // drill_words appends to the vector. Without this, the 200 true entries from the calls would
  // satisfy the first contest check below.
  spelled.clear();
  // A contest contact mixes spelled items with ordinary words, so both values have to turn up.
  drill_words("contest", "", 3, 200, nullptr, &spelled);
  EXPECT_GT(std::count(spelled.begin(), spelled.end(), true), 0);
  EXPECT_GT(std::count(spelled.begin(), spelled.end(), false), 0);
}

}  // namespace
