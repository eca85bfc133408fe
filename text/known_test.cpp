#include "text/known.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/cwparam.h"
#include "text/plaintext.h"

namespace {

TEST(KnownLetters, MakesASetOrSaysWhyNot) {
  static const struct {
    const char* given;
    const char* set;    // nullptr: an error
    const char* error;  // the start of the error
  } cases[] = {
      {"kmures", "KMURES", nullptr},
      {"K M U", "KMU", nullptr},                    // blanks between are ignored
      {"kKmM", "KM", nullptr},                      // each once, case folded
      {"ab.,?/=", "AB.,?/=", nullptr},
      {"\xc3\xa4\xc3\x96", "\xc3\x84\xc3\x96", nullptr},  // ä Ö: Latin-1 letters fold too
      {"\xd0\xb0\xd0\x91", "\xd0\x90\xd0\x91", nullptr},  // Cyrillic а Б
      {"", nullptr, "Error: Known characters (--letters) must hold at least one"},
      {"   ", nullptr, "Error: Known characters (--letters) must hold at least one"},
      {"KM#", nullptr, "Error: Known character \"#\" (--letters) has no Morse code!"},
      {"K\xe2\x82\xac", nullptr, "Error: Known character \"\xe2\x82\xac\" (--letters) has no Morse code!"},
      {"K<", nullptr, "Error: Known character \"<\" (--letters) has no Morse code!"},
      {"K\xff", nullptr, "Error: Known characters (--letters) must be UTF-8 text!"},
  };
  for (const auto& c : cases) {
    std::string set = "untouched";
    const std::string error = known_letters(c.given, set);
    if (c.set != nullptr) {
      EXPECT_EQ(error, "") << c.given;
      EXPECT_EQ(set, c.set) << c.given;
    } else {
      EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.given << ": " << error;
      EXPECT_EQ(set, "untouched") << c.given;
    }
  }
}

TEST(KnownLetters, KochLessonsAreThePrefixesOfTheOrder) {
  EXPECT_EQ(kKochCharacters, 41);
  EXPECT_EQ(koch_letters(2), "KM");
  EXPECT_EQ(koch_letters(14), "KMURESNAPTLWI.");
  EXPECT_EQ(koch_letters(41), kKochOrder);
  // Every character of the order is a set of its own (has a code).
  for (int n = 1; n <= kKochCharacters; n++) {
    std::string set;
    EXPECT_EQ(known_letters(koch_letters(n).c_str(), set), "") << n;
    EXPECT_EQ(set, koch_letters(n)) << n;
  }
}

TEST(KnownFilter, JudgesWordsAsALearnerReadsThem) {
  static const struct {
    const char* word;
    int encoding;
    const char* set;
    int newest;
    verdict v;
    const char* kept;
  } cases[] = {
      {"same ", kEncodingIso, "SAME", 0, verdict::kept, "same "},
      {"SaMe\n", kEncodingIso, "SAME", 0, verdict::kept, "SaMe\n"},
      {"same, ", kEncodingIso, "SAME", 0, verdict::kept, "same "},        // comma outside the set dropped
      {"same, ", kEncodingIso, "SAME,", 0, verdict::kept, "same, "},      // inside it kept
      {"(same). ", kEncodingIso, "SAME", 0, verdict::kept, "same "},
      {"\"same!\" ", kEncodingIso, "SAME", 0, verdict::kept, "same "},
      {"sa-me ", kEncodingIso, "SAME", 0, verdict::left_out, ""},         // inside, punctuation counts
      {"samey ", kEncodingIso, "SAME", 0, verdict::left_out, ""},
      {"... ", kEncodingIso, "SAME", 0, verdict::left_out, ""},           // punctuation only
      {"... ", kEncodingIso, "SAME.", 0, verdict::kept, "... "},
      {" ", kEncodingIso, "SAME", 0, verdict::blank, ""},
      {"\n", kEncodingIso, "SAME", 0, verdict::blank, ""},
      {"a1 ", kEncodingIso, "A1", 0, verdict::kept, "a1 "},
      {"cut", kEncodingIso, "CUT", 0, verdict::kept, "cut"},              // a piece cut at its length
      // Heard as the plain forms: a curly apostrophe is "'", curly quotes drop.
      {"don\xe2\x80\x99t ", kEncodingUtf8, "DONT'", 0, verdict::kept, "don't "},
      {"\xe2\x80\x9cmum\xe2\x80\x9d ", kEncodingUtf8, "MU", 0, verdict::kept, "mum "},
      {"don\x92t ", kEncodingIso, "DONT'", 0, verdict::kept, "don't "},   // Windows-1252 apostrophe
      // Letters of other scripts fold; an invalid byte is never known.
      {"\xc3\xa4r ", kEncodingUtf8, "\xc3\x84R", 0, verdict::kept, "\xc3\xa4r "},
      {"\xe4r ", kEncodingIso, "\xc3\x84R", 0, verdict::kept, "\xe4r "},
      {"\xe4r ", kEncodingUtf8, "\xc3\x84R", 0, verdict::left_out, ""},
      {"\xd0\xbc\xd0\xb0 ", kEncodingUtf8, "\xd0\x9c\xd0\x90", 0, verdict::kept, "\xd0\xbc\xd0\xb0 "},
      // The newest characters: a kept word holds one of them.
      {"mum ", kEncodingIso, "KMURES", 2, verdict::left_out, ""},
      {"muse ", kEncodingIso, "KMURES", 2, verdict::kept, "muse "},
      {"sum ", kEncodingIso, "KMURES", 1, verdict::kept, "sum "},
      {"rum ", kEncodingIso, "KMURES", 1, verdict::left_out, ""},
  };
  for (const auto& c : cases) {
    std::string kept = "unchanged";
    const verdict v = judge_word(c.word, c.encoding, make_known(c.set, c.newest), kept);
    EXPECT_EQ(static_cast<int>(v), static_cast<int>(c.v)) << "\"" << c.word << "\" in " << c.set;
    if (c.v == verdict::kept) {
      EXPECT_EQ(kept, c.kept) << "\"" << c.word << "\" in " << c.set;
    }
  }
}

// What the filter hands on from a plain text, one line per piece, with the
// words it left out before each.
std::vector<std::string> filtered(const std::string& text, const std::string& set, int newest = 0) {
  cw_param cwp;
  init_cwp(cwp);
  cwp.chapterstr = "CHAPTER ";
  std::unique_ptr<text_source> source = filter_known(plain_text_from_memory(text), make_known(set, newest));
  EXPECT_TRUE(source->filtered());
  std::vector<std::string> out;
  for (;;) {
    const piece p = source->next(cwp);
    std::string left = "-";
    left += std::to_string(source->words_left_out());
    left += ' ';
    if (p.kind == piece_kind::end) {
      out.push_back(left + "end");
      return out;
    }
    if (p.kind == piece_kind::chapter) out.push_back(left + "chapter");
    if (p.kind == piece_kind::command) out.push_back(left + "command " + p.text);
    if (p.kind == piece_kind::word) out.push_back(left + p.text);
    if (source->sentence_ended()) out.back() += "<stop>";
    // The read loop ends a comment after the piece carrying its line feed.
    if (cwp.comment == 2) cwp.comment = 0;
  }
}

TEST(KnownFilter, HandsOnTheKeptWordsInOrderAndCountsTheRest) {
  static const struct {
    const char* text;
    const char* set;
    std::vector<std::string> pieces;
  } cases[] = {
      {"mum is at sea, mum said.\n", "MUSEA",
       {"-0 mum ", "-2 sea ", "-0 mum ", "-1 end"}},
      // Chapters and command words pass; words left out before a chapter
      // belong to the chapter before it.
      {"a zz CHAPTER ab |w30 zz\n", "AB",
       {"-0 a ", "-1 chapter", "-1 ab ", "-0 command |w30 ", "-1 end"}},
      {"CHAPTER one\n", "CHAPTERONE", {"-0 chapter", "-0 CHAPTER ", "-0 one\n", "-0 end"}},
      // Blank runs and empty lines are no words and send no paragraph sign.
      {"ab  ab\n\nab\n", "AB", {"-0 ab ", "-0 ab\n", "-0 ab\n", "-0 end"}},
      // A comment that ends on a word left out does not swallow the next line.
      {"ab #note\nzz\nab\n", "AB", {"-0 ab ", "-1 ab\n", "-0 end"}},
      {"ab zz #note\nab\n", "AB", {"-0 ab ", "-1 ab\n", "-0 end"}},
      // A sentence's stop dropped still ends it (as the limits see one: the
      // character before the ending); a command after it ends none.
      {"sea. |w30 sea!\nsea.\" sea?) as. zz.\n", "SEA",
       {"-0 sea <stop>", "-0 command |w30 ", "-0 sea\n<stop>", "-0 sea ", "-0 sea ", "-0 as <stop>", "-1 end"}},
  };
  for (const auto& c : cases) EXPECT_EQ(filtered(c.text, c.set), c.pieces) << c.text;
}

}  // namespace
