// End-to-end tests of a learner's lessons: the filter of known characters
// (--letters, --koch, --newest) on texts, and the drills (--drill) as
// sources of text, run against the real binary; the Morse is read back
// from the MP3 files by the suite's own reader.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/audio_probe.h"
#include "tests/run_binary.h"

namespace {

// These are the settings lines of a run whose speed, tone and chapter word are all left at their
// defaults. The exact comparison of the whole output below puts them between banner() and the line
// of known characters, so a changed default or wording breaks that comparison; a test that sets
// another speed spells out its own lines.
const char kSummaryHead[] =
    "Speed: 25wpm, Freq: 600Hz, Chapter: >CHAPTER<, Encoding: ISO 8859-1\n"
    "Effective speed: 25wpm, Extra word spaces: 0.0, QRQ: 0min, reset QRQ: yes\n";

// The words of a text, split at blanks.
std::vector<std::string> words_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find(' ', at);
    // The last word has no blank after it. Taking the text's size as its end lets at become size +
    // 1, which ends the loop; npos + 1 would wrap to 0 and start the text over forever.
    if (end == std::string::npos) end = text.size();
    // Two blanks in a row, or one at the start, give end == at and add nothing, so the number of
    // entries is the number of words. Only the blank splits: a line feed would stay inside a word.
    if (end > at) out.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

// What a listener hears in the MP3 file name of dir.
std::string heard(const scratch_dir& dir, const std::string& name = "Chapter0000.mp3") {
  const pcm audio = decode_mp3(dir.file(name));
  // An ASSERT macro returns without a value and so cannot stand in a function that returns a
  // string. A decoding error is therefore recorded here, with the file's name, and the caller
  // still gets whatever could be read.
  EXPECT_EQ(audio.error, "") << name;
  return read_morse(audio);
}

// Each case gives one bad setting, by option or by configuration file, and the exact message it
// must produce. The limit of 41 is the length of the whole Koch order, spelled out in the groups
// test below. There the first figure, 5, is character 24, so Koch 23 can make no callsign. Koch 2
// knows K and M only, and no word of "the cat sat" is made of those.
TEST(LessonErrors, BadSetsEndTheRunBeforeAnyFile) {
  static const struct {
    std::vector<std::string> args;
    const char* conf;  // ditsmith.conf, nullptr none
    const char* err;
  } cases[] = {
      {{"--letters", "KM#"}, nullptr, "Error: Known character \"#\" (--letters) has no Morse code!\n"},
      {{"--letters=k\xe2\x82\xac"}, nullptr, "Error: Known character \"\xe2\x82\xac\" (--letters) has no Morse code!\n"},
      {{"--letters", ""}, nullptr,
       "Error: Known characters (--letters) must hold at least one character with a Morse code!\n"},
      {{"--letters", "k\xe4"}, nullptr, "Error: Known characters (--letters) must be UTF-8 text!\n"},
      {{"--koch", "0"}, nullptr, "Error: Koch lesson (--koch) must be a number of characters from 1 to 41!\n"},
      {{"--koch", "42"}, nullptr, "Error: Koch lesson (--koch) must be a number of characters from 1 to 41!\n"},
      {{"--koch", "4.5"}, nullptr, "Error: Koch lesson (--koch) must be a number of characters from 1 to 41!\n"},
      {{"--koch", "ten"}, nullptr, "Error: Koch lesson (--koch) must be a number of characters from 1 to 41!\n"},
      {{"--newest", "-1", "--koch", "5"}, nullptr, "Error: Newest characters (--newest) must be a number from 0 to 41!\n"},
      {{"--newest", "3", "--koch", "2"}, nullptr,
       "Error: Newest characters (--newest 3) must be at most the 2 characters known (--letters, --koch)!\n"},
      {{"--newest", "1"}, nullptr, "Error: Newest characters (--newest) need known characters (--letters or --koch)!\n"},
      {{"--drill", "lessons"}, nullptr, "Error: Drill (--drill) must be groups[=N], words[=N], calls, qso or contest!\n"},
      {{"--drill", "groups=0"}, nullptr, "Error: The size of the groups drill (--drill groups=N) must be from 1 to 20!\n"},
      {{"--drill", "calls", "--koch", "23"}, nullptr,
       "Error: No callsign can be made of the known characters: a call needs a prefix, a figure and a letter!\n"},
      {{"--drill", "qso", "--letters", "XYZ5"}, nullptr,
       "Error: No callsign can be made of the known characters: a call needs a prefix, a figure and a letter!\n"},
      {{"--drill", "words", "--koch", "2"}, nullptr,
       "Error: The input holds no word made of the known characters for the words drill!\n"},
      {{"--drill", "groups", "text.txt"}, nullptr, "Error: The groups drill (--drill) reads no input: drop text.txt. Exit.\n"},
      // The configuration file takes the long names.
      {{}, "koch=50\n", "Error: Koch lesson (--koch) must be a number of characters from 1 to 41!\n"},
      {{}, "letters=K#\n", "Error: Known character \"#\" (--letters) has no Morse code!\n"},
      {{}, "drill=groups=99\n", "Error: The size of the groups drill (--drill groups=N) must be from 1 to 20!\n"},
  };
  for (const auto& c : cases) {
    scratch_dir dir;
    // The file is there in every case, though only the groups case names it, so that the expected
    // directory listing differs by nothing but ditsmith.conf.
    dir.write("text.txt", "the cat sat\n");
    if (c.conf != nullptr) dir.write("ditsmith.conf", c.conf);
    const run_result r = run_ditsmith(c.args, "the cat sat\n", dir.path());
    SCOPED_TRACE(join(c.args) + (c.conf != nullptr ? std::string(" conf ") + c.conf : ""));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    // Standard output must stop after the banner or, with a configuration file, after the line
    // that reports reading it: the error comes before the settings are printed.
    EXPECT_EQ(r.out, banner() + (c.conf != nullptr ? "Reading configuration file: ditsmith.conf\n\n" : ""));
    std::vector<std::string> files = {"text.txt"};
    // The listing is compared as an ordered vector, with ditsmith.conf ahead of text.txt. Because
    // the match is exact, a chapter file of any name left behind by the failed run would show up
    // here.
    if (c.conf != nullptr) files.insert(files.begin(), "ditsmith.conf");
    EXPECT_EQ(dir.list(), files);
  }
}

// The word totals can be recounted from the text: 9 words stand before the separator, then
// CHAPTER, two, kumme, rune, Emu and ran make 6, as the words after # are not counted, and amen
// makes 1.
TEST(LessonFilter, ReportsTheWordsKeptPerChapterAndInAll) {
  // Koch 8 knows KMURESNA: "CHAPTER" itself is no word of it. Chapter 0
  // keeps Mum sees a man; the limit of 3 words waits for "man." (its full
  // stop dropped, its sentence still ended) and the separator comes first.
  // Chapter 1 keeps kumme rune Emu ran, splitting after "ran."; chapter 2
  // keeps amen. 4 + 4 + 1 of 9 + 6 + 1 words.
  const std::string text =
      "The quick fox, Kim said. \"Mum!\" sees a man.\n"
      "CHAPTER two\n"
      "kumme rune. Emu #a comment\nran. amen\n";
  scratch_dir dir;
  const run_result r = run_ditsmith({"-X", "--koch", "8", "-l", "3"}, text, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // The share of 9 in 16 is exactly 56.25 and prints as 56.2, so a change in how halves are
  // rounded shows here. The total time is not the sum of the chapters' printed seconds: 4, 6 and 1
  // make 11, against 13 in all.
  EXPECT_EQ(stable_output(r.out), banner() + kSummaryHead +
                                      "Known characters: KMURESNA\n"
                                      "Chapter limit: 3 words, Encoder: MP3\n\n"
                                      "Starting Chapter0000.ogg\n"
                                      "Kept: 4 of 9 words (44.4%)\n"
                                      "words: 4, time: 4s\n"
                                      "Finishing Chapter0000.ogg\n\n"
                                      "Starting Chapter0001.ogg\n"
                                      "Kept: 4 of 6 words (66.7%)\n"
                                      "words: 4, time: 6s\n"
                                      "Finishing Chapter0001.ogg\n\n"
                                      "Starting Chapter0002.ogg\n"
                                      "Kept: 1 of 1 words (100.0%)\n"
                                      "words: 1, time: 1s\n"
                                      "Finishing Chapter0002.ogg\n\n"
                                      "Total words: 9, total time: 13s\n"
                                      "Kept: 9 of 16 words (56.2%)\n"
                                      "Conversion time: <masked>\n");
}

TEST(LessonFilter, EveryCharacterHeardIsKnownAndTheKeptWordsComeInOrder) {
  static const struct {
    std::vector<std::string> args;
    const char* text;
    const char* set;    // what the listener may hear
    const char* heard;  // the book's words made of the set, in order
  } cases[] = {
      {{"--koch", "12"},
       "Mark Twain wrote: \"A man's character may be learned from the adjectives\nwhich he habitually uses.\"\n\n"
       "Tea, rum, well, lamp; a warm sun at last.\n",
       "KMURESNAPTLW", "MARK A USES TEA RUM WELL LAMP A WARM SUN AT LAST"},
      // Punctuation of the set stays at the words' ends; curly quotes drop,
      // a curly apostrophe is one ("Pete's" is left out, "said" has a D).
      {{"-u", "--koch", "14"},
       "\xe2\x80\x9cSam,\xe2\x80\x9d Pete\xe2\x80\x99s pal said. Pam ate a pear.\n",
       "KMURESNAPTLWI.", "SAM PAL PAM ATE A PEAR."},
      {{"--letters", "tEaN", "--newest", "1"}, "tea ten eat ate net tan ant at an\n", "TEAN", "TEN NET TAN ANT AN"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(join(c.args));
    scratch_dir dir;
    const run_result r = run_ditsmith(c.args, c.text, dir.path());
    // A failed run may leave no file to decode, so the test ends here with the program's error
    // text instead of going on to a confusing decoding failure. The remaining cases are then not
    // run.
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string got = heard(dir);
    EXPECT_EQ(got, c.heard);
    for (char ch : got)
      if (ch != ' ') {
        // When the comparison above fails, this names the character outside the set. Blanks are
        // skipped because they stand for the gaps between words, not for something sent.
        EXPECT_NE(std::string(c.set).find(ch), std::string::npos) << ch << " in " << got;
      }
  }
}

// A book made by pandoc: its chapters and their titles stay whole, their
// words are filtered (titles are the book's own, not words sent).
TEST(LessonFilter, BookChaptersKeepTheirTitles) {
  // The macro holds text, not a flag. It is wrapped in a std::string because comparing two
  // literals with != would compare their addresses.
  if (std::string(DITSMITH_EPUB_BUILT) != "YES") GTEST_SKIP() << "built without EPUB";
  scratch_dir dir;
  // The block between the dashes gives the book its title and author, which pandoc puts on a title
  // page; each # heading opens a chapter. That makes three chapters: 4 words on the title page, 11
  // in Arrival and 8 in The Storm, headings included, which is the 23 of the total.
  dir.write("book.md",
            "---\ntitle: Sea Tales\nauthor: A. Writer\n---\n\n# Arrival\n\nA man ran up. The sea was warm, we swam.\n\n"
            "# The Storm\n\nRain? Rumour, mums, a wet tent.\n");
  const tool_result made = run_tool("pandoc " + dir.file("book.md") + " -o " + dir.file("book.epub"), dir);
  ASSERT_EQ(made.status, 0) << made.err;
  const run_result r = run_ditsmith({"--koch", "12", "-s", "8000", "book.epub"}, "", dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  // The title page keeps Sea Tales A (not Writer); the headings are read
  // as words and left out like any other.
  const std::string listing =
      "Chapter   Words      Time  Title\n"
      "      0       3        3s  Sea Tales\n"
      "      1       9       12s  Arrival\n"
      "      2       4        5s  The Storm\n\n"
      "Total words: 16, total time: 21s\n"
      "Kept: 16 of 23 words (69.6%)\n";
  EXPECT_NE(r.out.find("Kept: 3 of 4 words (75.0%)\nwords: 3, time: 3s\nFinishing Chapter0000.mp3\n"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("Kept: 9 of 11 words (81.8%)\nwords: 9, time: 12s\nFinishing Chapter0001.mp3\n"),
            std::string::npos)
      << r.out;
  // Chapter 2 has no check of its own Kept line: its 4 words are in this listing, and its 8 read
  // words follow from the total, 23 less 4 and 11.
  EXPECT_NE(r.out.find(listing), std::string::npos) << r.out;
  // The counts alone would not show which words were kept, so each file is also read back. "A."
  // comes out as A because the full stop is not among the first 12 characters, and "The" is
  // missing for its H.
  EXPECT_EQ(heard(dir, "Chapter0000.mp3"), "SEA TALES A");
  EXPECT_EQ(heard(dir, "Chapter0001.mp3"), "A MAN RAN UP SEA WAS WARM WE SWAM");
  EXPECT_EQ(heard(dir, "Chapter0002.mp3"), "MUMS A WET TENT");
}

// The newest one of "tea" is its last letter, A, so "tee" is dropped and 3 of 4 words remain. The
// speed must end at the 20 of the later w line, not at the 30 of wpm.
TEST(LessonFilter, ConfigurationFileTakesLongNames) {
  scratch_dir dir;
  // Long names of the options without a letter; other long names and
  // letter lines keep their meaning.
  dir.write("ditsmith.conf", "letters=tea\nnewest=1\nwpm=30\nw=20\n");
  const run_result r = run_ditsmith({"-X"}, "tea eat ate tee\n", dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  // Only the part before the first chapter is compared. If "Starting" never appears, find gives
  // npos, substr returns the whole output and the comparison fails with that text shown.
  EXPECT_EQ(r.out.substr(0, r.out.find("Starting")),
            banner() + "Reading configuration file: ditsmith.conf\n\n"
                       "Speed: 20wpm, Freq: 600Hz, Chapter: >CHAPTER<, Encoding: ISO 8859-1\n"
                       "Effective speed: 20wpm, Extra word spaces: 0.0, QRQ: 0min, reset QRQ: yes\n"
                       "Known characters: TEA, newest: A\n"
                       "Encoder: MP3\n\n");
  EXPECT_NE(r.out.find("Kept: 3 of 4 words (75.0%)\nwords: 3,"), std::string::npos) << r.out;
}

// A drill run in dir; its MP3.
run_result drill(const scratch_dir& dir, const std::vector<std::string>& args, const std::string& input = "") {
  const run_result r = run_ditsmith(args, input, dir.path());
  // The helper returns a value, so it can only record a failure and not end the test; callers go
  // on with the result. The arguments are in the message because several tests call this in a
  // loop.
  EXPECT_EQ(r.status, 0) << join(args) << "\n" << r.err;
  return r;
}

// What -X shows of a drill before anything is encoded: the known set, the
// drill and its length, the words kept and their time.
TEST(LessonDrill, NoOutputShowsWhatItYields) {
  // In the first case every word made is kept, 5 of 5, since the groups are built from the known
  // set itself. The second has no set, so no Kept line may appear, and its 4 words are reached
  // before the 600 seconds.
  static const struct {
    std::vector<std::string> args;
    const char* conf;
    const char* lines;  // from the conditions on, times masked
  } cases[] = {
      {{"-X", "--drill", "groups=3", "--koch", "4", "-l", "5", "-r", "1"}, nullptr,
       "Conditions: seed 1\n"
       "Known characters: KMUR\n"
       "Drill: groups of 3 characters, 5 words\n"
       "Chapter limit: 5 words, Encoder: MP3\n\n"
       "Starting Chapter0000.ogg\n"
       "Kept: 5 of 5 words (100.0%)\n"
       "words: 5, time: <t>\n"
       "Finishing Chapter0000.ogg\n\n"
       "Total words: 5, total time: <t>\n"
       "Kept: 5 of 5 words (100.0%)\n"},
      // From the configuration file, by long names; no set: the whole Koch
      // order, no filter.
      {{"-X", "-l", "4", "-d", "600", "-r", "2"}, "drill=calls\n",
       "Conditions: seed 2\n"
       "Drill: callsigns, 4 words or 600 seconds\n"
       "Chapter limit: 4 words, Chapter limit: 600 seconds, Encoder: MP3\n\n"
       "Starting Chapter0000.ogg\n"
       "words: 4, time: <t>\n"
       "Finishing Chapter0000.ogg\n\n"
       "Total words: 4, total time: <t>\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(join(c.args));
    scratch_dir dir;
    if (c.conf != nullptr) dir.write("ditsmith.conf", c.conf);
    const run_result r = run_ditsmith(c.args, "", dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    const std::string out = stable_output(r.out);
    const std::size_t from = out.find("Conditions:"), to = out.find("Conversion time:");
    // Both marks must be found before the cut: substr throws when its start is npos, which would
    // hide the output that explains the failure.
    ASSERT_NE(from, std::string::npos) << out;
    ASSERT_NE(to, std::string::npos) << out;
    // Times are masked so that only wording and word counts are fixed. The pattern also matches
    // inside "total time: 9s", which is why that line reads <t> in the expected text too.
    EXPECT_EQ(std::regex_replace(out.substr(from, to - from), std::regex("time: [0-9]+s"), "time: <t>"), c.lines);
    EXPECT_NE(out.find("Chapter: >drill<, Encoding: UTF-8\n"), std::string::npos) << out;
    EXPECT_EQ(dir.list(), c.conf != nullptr ? std::vector<std::string>{"ditsmith.conf"} : std::vector<std::string>{});
  }
}

TEST(LessonDrill, RepeatsByteForByteWithTheSeedAndDiffersWithAnother) {
  static const std::vector<std::string> kinds[] = {
      {"--drill", "groups"}, {"--drill", "calls"}, {"--drill", "qso"}, {"--drill", "contest"},
      {"--drill", "words=5", "book.txt"},
  };
  for (const auto& kind : kinds) {
    SCOPED_TRACE(join(kind));
    scratch_dir a, b, c;
    // The loop goes over pointers so that the three directories themselves are written to. Each
    // gets the book, though only the words drill reads it, which lets all kinds share the same
    // steps.
    for (const scratch_dir* d : {&a, &b, &c}) d->write("book.txt", "one two three four five six seven eight nine ten\n");
    std::vector<std::string> args = {"-l", "12", "-s", "8000"};
    args.insert(args.end(), kind.begin(), kind.end());
    std::vector<std::string> seed1 = args, seed2 = args;
    seed1.insert(seed1.end(), {"-r", "1"});
    seed2.insert(seed2.end(), {"-r", "2"});
    drill(a, seed1);
    drill(b, seed1);
    drill(c, seed2);
    const std::string first = a.read("Chapter0000.mp3");
    // Two missing or nearly empty files would also be equal, so the size is checked before the
    // comparison means anything.
    EXPECT_GT(first.size(), 1000u);
    EXPECT_EQ(b.read("Chapter0000.mp3"), first);
    // Without this, a program that ignored the seed would pass the comparison above.
    EXPECT_NE(c.read("Chapter0000.mp3"), first);
  }
}

// The cases cover the defaults as well: groups without a number are 5 characters long, no known
// set means the whole Koch order, and no -l gives 100 words. With the letters abc and one newest,
// each group must hold a C.
TEST(LessonDrill, GroupsHaveTheirLengthCountAndCharacters) {
  static const struct {
    std::vector<std::string> args;
    int count;
    std::size_t length;
    const char* set;
    const char* newest;  // each group holds one of these; "" any
  } cases[] = {
      {{"--drill", "groups", "-l", "10"}, 10, 5, "KMURESNAPTLWI.JZ=FOY,VG5/Q92H38B?47C1D60X", ""},
      {{"--drill", "groups=3", "--koch", "4", "-l", "15"}, 15, 3, "KMUR", ""},
      {{"--drill", "groups=4", "--letters", "abc", "--newest", "1", "-l", "12"}, 12, 4, "ABC", "C"},
      {{"--drill", "groups=2", "--koch", "5"}, 100, 2, "KMURE", ""},  // 100 words when no size is given
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(join(c.args));
    scratch_dir dir;
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-r", "5", "-s", "8000", "-w", "40"});
    const run_result r = drill(dir, args);
    EXPECT_NE(r.out.find("Total words: " + std::to_string(c.count) + ","), std::string::npos) << r.out;
    const std::vector<std::string> groups = words_of(heard(dir));
    // The Morse is split into words again, so a wrong gap in the audio changes the number of
    // groups. The test stops on a wrong count, before looking at single groups.
    ASSERT_EQ(groups.size(), static_cast<std::size_t>(c.count));
    for (const std::string& g : groups) {
      EXPECT_EQ(g.size(), c.length) << g;
      for (char ch : g) EXPECT_NE(std::string(c.set).find(ch), std::string::npos) << g;
      if (*c.newest != '\0') {
        EXPECT_NE(g.find_first_of(c.newest), std::string::npos) << g;
      }
    }
  }
}

TEST(LessonDrill, CallsAndExchangesHaveTheirShapes) {
  // A call is an optional prefix with a slash, one or two letters or figures, a figure, one to
  // three letters and an optional ending such as /P. Every group in it is non-capturing, so that
  // \1 and \2 in the shapes below count only the shapes' own parentheses.
  const std::string call = "(?:(?:[A-Z0-9]+/)?[A-Z0-9]{1,2}[0-9][A-Z]{1,3}(?:/(?:P|M|MM|QRP|A))?)";
  static const struct {
    std::vector<std::string> args;
    // Each @ stands for a call. The \1 and \2 demand the same call again, so a station that
    // changed its call halfway fails. The -l of each case is the number of words in its shape:
    // eight calls are seven with a blank and one without. A contest number has three figures, as
    // in 007, or is 1 to 99 without a leading zero.
    const char* shape;  // the words heard match it from their start
  } cases[] = {
      {{"--drill", "calls", "-l", "8"}, "(@ ){7}@"},
      {{"--drill", "qso", "-l", "14"}, "CQ CQ DE (@) \\1 K \\1 DE (@) \\2 K \\2 DE \\1"},
      {{"--drill", "contest", "-l", "15"},
       "CQ TEST (@) \\1 TEST (@) \\2 5NN ([0-9]{3}|[1-9][0-9]?) TU 5NN ([0-9]{3}|[1-9][0-9]?) TU \\1 TEST"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(join(c.args));
    scratch_dir dir;
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-r", "8", "-s", "8000", "-w", "40"});
    drill(dir, args);
    const std::string text = heard(dir);
    // The call is inserted as the replacement text, where only $ has a special meaning; it holds
    // none, so it arrives unchanged.
    const std::regex shape(std::regex_replace(std::string(c.shape), std::regex("@"), call));
    // regex_match must use up the whole text, so a word too many or too few fails just as a wrong
    // one does.
    EXPECT_TRUE(std::regex_match(text, shape)) << text;
  }
}

TEST(LessonDrill, SecondsGiveItsLengthAndTheKnownSetShapesExchanges) {
  scratch_dir dir;
  // Koch 25 knows no "Q", "C" or "H": CQ, TNX, QTH and HW? are left out.
  const run_result r = drill(dir, {"-X", "--drill", "qso", "--koch", "25", "-d", "30", "-r", "3"});
  EXPECT_NE(r.out.find("Drill: QSOs, 30 seconds\nChapter limit: 30 seconds, Encoder: MP3\n"), std::string::npos)
      << r.out;
  std::smatch m;
  const std::string out = r.out;
  // The \1 requires the number of words kept to be the number of words counted for the chapter.
  // The time may be 30 to 39 s, because the drill need not end exactly on its 30 seconds.
  ASSERT_TRUE(std::regex_search(out, m, std::regex("\nKept: ([0-9]+) of ([0-9]+) words .*\nwords: \\1, time: 3[0-9]s\n")))
      << out;
  // Fewer kept than read shows that the filter did leave words out of the exchanges. The matches
  // in m point into out, which must therefore outlive them.
  EXPECT_LT(std::stoi(m[1]), std::stoi(m[2]));
}

// In the book "the" comes 4 times, "and" 3 times and "cat" twice, the other words once, so words=3
// picks these three without a tie.
TEST(LessonDrill, FrequentWordsOfTheBookInRandomOrder) {
  scratch_dir dir;
  dir.write("book.txt", "the cat and the dog and the bird, and a cat\nof the sea.\n");
  drill(dir, {"--drill", "words=3", "-l", "12", "-r", "4", "-s", "8000", "-w", "40", "book.txt"});
  const std::vector<std::string> words = words_of(heard(dir));
  ASSERT_EQ(words.size(), 12u);
  std::multiset<std::string> counted(words.begin(), words.end());
  // A multiset compares counts and ignores order, which is the seed's business. The 12 words are
  // shared out evenly, 4 of each, and not in the proportion 4 to 3 to 2 that they have in the
  // book.
  EXPECT_EQ(counted, (std::multiset<std::string>{"THE", "THE", "THE", "THE", "AND", "AND", "AND", "AND", "CAT",
                                                  "CAT", "CAT", "CAT"}));
}

}  // namespace
