// End-to-end tests of a conversion: settings summary, chapter and word
// handling, warnings, in-text command messages and the chapter files,
// run against the real binary.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/run_binary.h"

namespace {

// At 25 wpm and 11025 Hz: "PARIS " lasts 2399 ms, "E " 383 ms.
const std::string kDefaultSummary =
    "Speed: 25wpm, Freq: 600Hz, Chapter: >CHAPTER<, Encoding: ISO 8859-1\n"
    "Effective speed: 25wpm, Extra word spaces: 0.0, QRQ: 0min, reset QRQ: yes\n"
    "Encoder: MP3\n\n";

// Puts -X in front of a case's own arguments. The tests below expect such a run to name its
// chapters .ogg and to leave no file behind, so cases that check only text output use it.
std::vector<std::string> with_x(const std::vector<std::string>& args) {
  std::vector<std::string> all = {"-X"};
  all.insert(all.end(), args.begin(), args.end());
  return all;
}

// The per-chapter "words: ..." lines followed by the totals line.
std::vector<std::string> counts(const std::string& out) {
  // Counts on whole lines: text after the last line feed is not looked at. A run of n chapters
  // therefore gives n + 1 entries, the totals last.
  std::vector<std::string> lines;
  size_t start = 0, nl;
  while ((nl = out.find('\n', start)) != std::string::npos) {
    std::string line = out.substr(start, nl - start);
    // rfind with position 0 can match only at the start of the line, so it serves as a test for a
    // prefix.
    if (line.rfind("words: ", 0) == 0 || line.rfind("Total words: ", 0) == 0) lines.push_back(line);
    start = nl + 1;
  }
  return lines;
}

// ID3 version 1 title field of an MP3 file, without its padding.
std::string id3_title(const std::string& bytes) {
  // The tag is the last 128 bytes of the file: the letters TAG, then a title field of 30 bytes.
  // The size is tested first, because the subtraction would wrap around on a shorter file.
  if (bytes.size() < 128 || bytes.compare(bytes.size() - 128, 3, "TAG") != 0) return "<no tag>";
  std::string field = bytes.substr(bytes.size() - 128 + 3, 30);
  // The length 2 is given because a plain literal would end at its zero byte. A title of nothing
  // but padding gives npos, and npos + 1 is 0, so the result is an empty string.
  return field.substr(0, field.find_last_not_of(std::string("\0 ", 2)) + 1);
}

// Where an MP3 file's audio begins: after its ID3 version 2 tag and the
// Info frame that follows it (whose totals are the whole file's).
std::size_t audio_start(const std::string& bytes) {
  // The bytes are read as unsigned: as signed characters, values from 0x80 up would turn negative,
  // and the shifts and the comparison with 0xFF would go wrong.
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  std::size_t at = 0;
  // The tag size is stored as four bytes of 7 bits each and leaves out the 10-byte tag header.
  // Size bytes 0, 0, 2, 1 mean 2 * 128 + 1 = 257, so the first frame is at 267.
  if (bytes.compare(0, 3, "ID3") == 0)
    at = 10 + (byte(6) << 21 | byte(7) << 14 | byte(8) << 7 | byte(9));
  // Without a complete 4-byte frame header that begins with 0xFF there is no frame to skip, and
  // the end of the tag is the answer.
  if (at + 4 > bytes.size() || byte(at) != 0xFF) return at;
  // Layer III bit rates in kbit/s, indexed by the upper four bits of the third header byte. The
  // first row is for MPEG-1, the second for MPEG-2 and 2.5.
  static const int kbps[2][15] = {{0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
                                  {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}};
  // Sample rates by the two version bits: 0 is MPEG-2.5, 2 is MPEG-2 and 3 is MPEG-1. Value 1 is
  // reserved, so its row holds zeros and only keeps the others in place.
  static const int rates[4][3] = {{11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};
  // The version is in bits 3 and 4 of the second header byte. With 0xE3 the shift gives 28, whose
  // lowest two bits are 0: MPEG-2.5, the version that has 11025 Hz.
  const int version = (byte(at + 1) >> 3) & 3;
  const bool mpeg1 = version == 3;
  const long bits = 1000L * kbps[mpeg1 ? 0 : 1][byte(at + 2) >> 4];
  const long rate = rates[version][(byte(at + 2) >> 2) & 3];
  // A frame holds 1152 samples in MPEG-1 and 576 in the other versions, hence 144 or 72 bytes per
  // bit of rate and sample. The division must round down: 48 kbit/s at 11025 Hz gives 72 * 48000 /
  // 11025 = 313 bytes, plus one if the padding bit is set.
  return at + static_cast<std::size_t>((mpeg1 ? 144 : 72) * bits / rate + ((byte(at + 2) >> 1) & 1));
}

TEST(ConversionSummary, ShowsSettingsAsGiven) {
  static const struct {
    std::vector<std::string> args;
    const char* summary;
    // The whole of stderr, so an empty string means that the run must not warn at all.
    const char* err;
  } cases[] = {
      {{},
       "Speed: 25wpm, Freq: 600Hz, Chapter: >CHAPTER<, Encoding: ISO 8859-1\n"
       "Effective speed: 25wpm, Extra word spaces: 0.0, QRQ: 0min, reset QRQ: yes\n"
       "Encoder: MP3\n\n",
       ""},
      {{"-l", "5", "-d", "10"},
       "Speed: 25wpm, Freq: 600Hz, Chapter: >CHAPTER<, Encoding: ISO 8859-1\n"
       "Effective speed: 25wpm, Extra word spaces: 0.0, QRQ: 0min, reset QRQ: yes\n"
       "Chapter limit: 5 words, Chapter limit: 10 seconds, Encoder: MP3\n\n",
       ""},
      {{"-d", "10"},
       "Speed: 25wpm, Freq: 600Hz, Chapter: >CHAPTER<, Encoding: ISO 8859-1\n"
       "Effective speed: 25wpm, Extra word spaces: 0.0, QRQ: 0min, reset QRQ: yes\n"
       "Chapter limit: 10 seconds, Encoder: MP3\n\n",
       ""},
      // Shown as set; corrected only afterwards, with a warning.
      {{"-e", "30", "-w", "25"},
       "Speed: 25wpm, Freq: 600Hz, Chapter: >CHAPTER<, Encoding: ISO 8859-1\n"
       "Effective speed: 30wpm, Extra word spaces: 0.0, QRQ: 0min, reset QRQ: yes\n"
       "Encoder: MP3\n\n",
       "Warning: Effective speed (-e 30) must be lower than character speed (-w 25)! Speed adjusted to 25.\n"},
      {{"-e", "20"},
       "Speed: 25wpm, Freq: 600Hz, Chapter: >CHAPTER<, Encoding: ISO 8859-1\n"
       "Effective speed: 20wpm, Extra word spaces: 0.0, QRQ: 0min, reset QRQ: yes\n"
       "Encoder: MP3\n\n",
       ""},
      {{"-W", "0.5"},
       "Speed: 25wpm, Freq: 600Hz, Chapter: >CHAPTER<, Encoding: ISO 8859-1\n"
       "Effective speed: 25wpm, Extra word spaces: 0.5, QRQ: 0min, reset QRQ: yes\n"
       "Encoder: MP3\n\n",
       ""},
      {{"-Q", "2", "-n", "-c", "ABC", "-f", "700", "-w", "20"},
       "Speed: 20wpm, Freq: 700Hz, Chapter: >ABC<, Encoding: ISO 8859-1\n"
       "Effective speed: 20wpm, Extra word spaces: 0.0, QRQ: 2min, reset QRQ: no\n"
       "Encoder: MP3\n\n",
       ""},
  };
  // Each case runs in its own directory, so no result depends on what an earlier case left there.
  for (const auto& c : cases) {
    SCOPED_TRACE(join(c.args));
    scratch_dir d;
    run_result r = run_ditsmith(with_x(c.args), "E ", d.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, c.err);
    // Only the opening of the output is compared, up to the first chapter's start line; word
    // counts and times are left to other tests. The start line is included to show that nothing
    // comes between it and the summary.
    const std::string expected = banner() + c.summary + "Starting Chapter0000.ogg\n";
    EXPECT_EQ(r.out.substr(0, expected.size()), expected);
  }
}

// Times are cut to whole seconds only when shown, and the total adds up the exact ones: 2399 +
// 3741 ms is 6140 ms, shown as 6s, although the two chapters show 2s and 3s. The separator counts
// as a word of the chapter it opens.
TEST(ConversionOutput, WholeOutputOfChapterSplit) {
  scratch_dir d;
  run_result r = run_ditsmith({"-X"}, "PARIS CHAPTER E ", d.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // CHAPTER 3358 ms plus E 383 ms in the second chapter.
  EXPECT_EQ(stable_output(r.out), banner() + kDefaultSummary +
                               "Starting Chapter0000.ogg\n"
                               "words: 1, time: 2s\n"
                               "Finishing Chapter0000.ogg\n"
                               "\n"
                               "Starting Chapter0001.ogg\n"
                               "words: 2, time: 3s\n"
                               "Finishing Chapter0001.ogg\n"
                               "\n"
                               "Total words: 3, total time: 6s\n"
                               "Conversion time: <masked>\n");
  // With -X the chapters are named in the messages, but no file may appear.
  EXPECT_TRUE(d.list().empty());
}

// A separator splits only when a blank follows it; before a line feed it is an ordinary word, as
// in the first case. A word or time limit does not cut at once: the chapter runs on to the end of
// the sentence. With -l 2, "E E E! E? E " reaches the limit at the second E but splits after "E!",
// giving 3 and 2 words.
TEST(ConversionChapters, SplitsAtSeparatorsAndLimits) {
  static const struct {
    std::vector<std::string> args;
    const char* text;
    // One line per chapter in order, then the totals, in the form counts() returns. A separator at
    // the very start leaves a first chapter of 0 words, which is listed too.
    std::vector<std::string> counts;
  } cases[] = {
      {{}, "PARIS CHAPTER\nE ", {"words: 3, time: 6s", "Total words: 3, total time: 6s"}},
      {{},
       "CHAPTER PARIS CHAPTER E ",
       {"words: 0, time: 0s", "words: 2, time: 5s", "words: 2, time: 3s", "Total words: 4, total time: 9s"}},
      {{"-c", "ABC"},
       "E ABC E ABC\nE ",
       {"words: 1, time: 0s", "words: 4, time: 4s", "Total words: 5, total time: 4s"}},
      {{"-c", ""}, "E CHAPTER E ", {"words: 3, time: 4s", "Total words: 3, total time: 4s"}},
      // The limit is reached with "three"; "four." ends the sentence.
      {{"-l", "3"},
       "One two three four. Five six. ",
       {"words: 4, time: 8s", "words: 2, time: 4s", "Total words: 6, total time: 12s"}},
      {{"-l", "2"}, "E E E! E? E ", {"words: 3, time: 1s", "words: 2, time: 1s", "Total words: 5, total time: 3s"}},
      // A separator word due anyway opens only one chapter; the limit
      // then counts afresh.
      {{"-l", "1"},
       "E. CHAPTER E. E ",
       {"words: 1, time: 1s", "words: 2, time: 4s", "words: 1, time: 0s", "Total words: 4, total time: 6s"}},
      {{"-d", "1"}, "E E E E. E ", {"words: 4, time: 2s", "words: 1, time: 0s", "Total words: 5, total time: 2s"}},
      // At 24 wpm and 8000 Hz a dit is 400 samples: "A " is 600 ms and
      // "E. " 1400 ms, so the limit of 2 s is met exactly.
      {{"-s", "8000", "-w", "24", "-d", "2"},
       "A E. T ",
       {"words: 2, time: 1s", "words: 1, time: 0s", "Total words: 3, total time: 2s"}},
  };
  for (const auto& c : cases) {
    // Several cases have the same arguments, so the text is added to tell them apart in a failure
    // message.
    SCOPED_TRACE(join(c.args) + " [" + c.text + "]");
    scratch_dir d;
    run_result r = run_ditsmith(with_x(c.args), c.text, d.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(counts(r.out), c.counts);
  }
}

TEST(ConversionFiles, OnlyAnEmptyLastChapterIsDeleted) {
  static const struct {
    std::vector<std::string> args;
    const char* text;
    std::vector<std::string> counts;
    std::vector<std::string> files;
    // How the masked output must end. The deletion message comes after the conversion time, so a
    // tail that stops at the time also shows that nothing was deleted.
    const char* tail;
  } cases[] = {
      // No file is made, but the message still comes.
      {{"-X"},
       "",
       {"words: 0, time: 0s", "Total words: 0, total time: 0s"},
       {},
       "Conversion time: <masked>\nDeleting empty file: Chapter0000.ogg\n"},
      // A command word is no rendered word, even when it writes silence.
      {{"-l", "1"},
       "E. |S100 ",
       {"words: 1, time: 1s", "words: 0, time: 0s", "Total words: 1, total time: 1s"},
       {"Chapter0000.mp3"},
       "Conversion time: <masked>\nDeleting empty file: Chapter0001.mp3\n"},
      // An empty first chapter stays.
      {{},
       "CHAPTER E ",
       {"words: 0, time: 0s", "words: 2, time: 3s", "Total words: 2, total time: 3s"},
       {"Chapter0000.mp3", "Chapter0001.mp3"},
       "Conversion time: <masked>\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(join(c.args) + " [" + c.text + "]");
    scratch_dir d;
    run_result r = run_ditsmith(c.args, c.text, d.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(counts(r.out), c.counts);
    const std::string out = stable_output(r.out);
    // Stops here if the output is shorter than the tail, since the subtraction in the next check
    // would wrap around and substr would throw.
    ASSERT_GE(out.size(), std::string(c.tail).size());
    EXPECT_EQ(out.substr(out.size() - std::string(c.tail).size()), c.tail);
    EXPECT_EQ(d.list(), c.files);
    // The closing ID3 tag alone takes 128 bytes, so only a larger file can hold audio as well.
    for (const auto& f : c.files) EXPECT_GT(d.read(f).size(), 128u) << f;
  }
}

// Without -X a deletion is announced in the same words. The chapter is still started, counted and
// finished as usual before that, and afterwards the directory must be empty.
TEST(ConversionFiles, EmptyInputWholeOutput) {
  scratch_dir d;
  run_result r = run_ditsmith({}, "", d.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(stable_output(r.out), banner() + kDefaultSummary +
                               "Starting Chapter0000.mp3\n"
                               "words: 0, time: 0s\n"
                               "Finishing Chapter0000.mp3\n"
                               "\n"
                               "Total words: 0, total time: 0s\n"
                               "Conversion time: <masked>\n"
                               "Deleting empty file: Chapter0000.mp3\n");
  EXPECT_TRUE(d.list().empty());
}

// The four-digit number is left out when the separator is empty or starts with "-", as in "-", ""
// and "-x"; the file is then just the base name and the extension.
TEST(ConversionFiles, NamesFollowBaseNameAndSeparator) {
  // Long enough to show that a base name of 100 characters is neither cut nor refused.
  const std::string long_base(100, 'b');
  const struct {
    std::vector<std::string> args;
    const char* text;
    std::vector<std::string> files;
  } cases[] = {
      {{}, "E CHAPTER E CHAPTER E ", {"Chapter0000.mp3", "Chapter0001.mp3", "Chapter0002.mp3"}},
      {{"-o", "myname"}, "E ", {"myname0000.mp3"}},
      {{"-c", "-"}, "E ", {"Chapter.mp3"}},
      {{"-c", ""}, "E ", {"Chapter.mp3"}},
      {{"-c", "-x", "-o", "book"}, "E ", {"book.mp3"}},
      {{"-o", long_base}, "E ", {long_base + "0000.mp3"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(join(c.args));
    scratch_dir d;
    run_result r = run_ditsmith(c.args, c.text, d.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(d.list(), c.files);
    for (size_t i = 0; i < c.files.size(); i++) {
      const std::string& f = c.files[i];
      // Looks for both lines as one string, so the word count must follow the start line directly.
      EXPECT_NE(r.out.find("Starting " + f + "\nwords: "), std::string::npos) << f;
      // The title ends in the chapter's number counted from 0, and it does so even when the file
      // name has no number: Chapter.mp3 is " - 0".
      EXPECT_EQ(id3_title(d.read(f)), " - " + std::to_string(i)) << f;
    }
  }
}

// A base name that names no file (empty, or a folder) gets the default
// base name after it: no file is named by its extension alone.
TEST(ConversionFiles, BaseNamesThatNameNoFile) {
  // The text has a separator in it, so the cases tell apart runs that split, with two numbered
  // files, from runs that do not. With -m, as with an empty separator, there is one file without a
  // number.
  static const struct {
    std::vector<std::string> args;
    std::vector<std::string> files;  // in the run's directory, "books/" for the folder's
  } cases[] = {
      {{"-m", "-o", ""}, {"Chapter.mp3"}},
      {{"-m", "-o", "books/"}, {"books/Chapter.mp3"}},
      {{"-c", "", "-o", ""}, {"Chapter.mp3"}},
      {{"-o", "books/"}, {"books/Chapter0000.mp3", "books/Chapter0001.mp3"}},
      {{"-o", "books/Moby"}, {"books/Moby0000.mp3", "books/Moby0001.mp3"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(join(c.args));
    scratch_dir d;
    // The folder has to exist before the run: a missing one ends the conversion, as
    // UnopenableFileEndsTheRun shows.
    std::filesystem::create_directory(d.file("books"));
    const run_result r = run_ditsmith(c.args, "E CHAPTER T ", d.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The files at the top level come first and those in the folder after them, the order used in
    // the table. The folder itself is left out because the test made it.
    std::vector<std::string> made;
    for (const std::string& f : d.list())
      if (f != "books") made.push_back(f);
    std::vector<std::string> in_books;
    for (const auto& e : std::filesystem::directory_iterator(d.file("books")))
      in_books.push_back("books/" + e.path().filename().string());
    // A directory iterator gives its entries in no set order, so they are sorted to be comparable
    // with the table.
    std::sort(in_books.begin(), in_books.end());
    made.insert(made.end(), in_books.begin(), in_books.end());
    EXPECT_EQ(made, c.files);
    for (const std::string& f : c.files) EXPECT_NE(r.out.find("Starting " + f + "\n"), std::string::npos) << r.out;
  }
}

// The start line is printed before the file is opened, so it shows up even though opening fails.
// No counts and no conversion time may follow, which is why the output can be compared whole and
// without masking.
TEST(ConversionFiles, UnopenableFileEndsTheRun) {
  scratch_dir d;
  run_result r = run_ditsmith({"-o", "nodir/x"}, "E ", d.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, banner() + kDefaultSummary + "Starting nodir/x0000.mp3\n");
  EXPECT_EQ(r.err, "Error: Failed to open nodir/x0000.mp3\n");
  EXPECT_TRUE(d.list().empty());
}

TEST(ConversionFiles, SameNameSplitContinuesTheFile) {
  static const struct {
    std::vector<std::string> args;
    const char* text;
    // The part of the text that makes up the first chapter. Converted alone with the same
    // arguments, it gives the audio the split run must begin with.
    const char* first_chapter;
  } cases[] = {
      {{"-c", "-"}, "E - E ", "E "},
      {{"-c", "", "-l", "1"}, "E. E ", "E. "},
      // The last chapter has no rendered word, yet the file holds the first.
      {{"-c", "-", "-l", "1"}, "E. |S100 ", "E. "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(join(c.args) + " [" + c.text + "]");
    // The first chapter alone, as a run without a split writes it.
    scratch_dir one;
    ASSERT_EQ(run_ditsmith(c.args, c.first_chapter, one.path()).status, 0);
    const std::string first = one.read("Chapter.mp3");
    // Makes sure that there is something before the 128-byte tag, which the next step cuts off.
    ASSERT_GT(first.size(), 128u);
    // The tag belongs at the very end of a file. Once a second chapter follows, it can no longer
    // stand after the first one's audio, so it is no part of the comparison.
    const std::string first_audio = first.substr(0, first.size() - 128);

    scratch_dir d;
    // Continuing a file applies only within one run. The old content must be replaced by the first
    // chapter, not added to, or the audio would not start at the expected place.
    d.write("Chapter.mp3", std::string(5000, 'x'));  // stale file from an earlier run
    run_result r = run_ditsmith(c.args, c.text, d.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    ASSERT_EQ(d.list(), std::vector<std::string>{"Chapter.mp3"});
    // Two chapters and the totals: this proves that the text was really split, as a single file
    // could also come from a run without a split.
    EXPECT_EQ(counts(r.out).size(), 3u) << r.out;
    const std::string file = d.read("Chapter.mp3");
    // The Info frame counts the whole file; the audio after it is the first
    // chapter's, as it was.
    const std::size_t audio = audio_start(first);
    // The second chapter must not change the length of what stands before the audio. The
    // comparison below relies on it, as it uses one offset for both files.
    ASSERT_EQ(audio_start(file), audio);
    // Compares from the start of the audio up to the end of the first chapter, without its tag.
    // The result is passed as a truth value so that a failure does not print binary data.
    EXPECT_TRUE(file.compare(audio, first_audio.size() - audio, first_audio, audio) == 0)
        << "the first chapter's audio does not open the file";
    EXPECT_GT(file.size(), first.size());
    // The one closing tag carries the number of the last chapter, which is 1, even where that
    // chapter has no rendered word.
    EXPECT_EQ(id3_title(file), " - 1");
  }
}

// Each text is converted beside a plainer one that must give the same words and times, so no
// durations have to be worked out here. Short texts are repeated because times are shown in whole
// seconds: one extra space might not show, but ten would.
TEST(ConversionWords, EquivalentInputsGiveEqualCounts) {
  static const struct {
    const char* name;
    std::vector<std::string> args;
    // A hex escape takes in every hex digit that follows it, so the literals are split before a
    // letter such as A or E: "\x04E" would be the single byte 0x4E.
    std::string text;
    std::string reference;
    // The reference has its own arguments, as some cases compare UTF-8 text under -u with
    // single-byte text without it.
    std::vector<std::string> ref_args;
  } cases[] = {
      {"word without delimiter at the end is dropped", {}, "PARIS E", "PARIS ", {}},
      {"byte 4 ends the input", {}, "PARIS \x04" "E * ", "PARIS ", {}},
      {"byte 4 inside a comment ends the input", {}, "PARIS #x\x04\nE ", "PARIS ", {}},
      {"CR LF is LF", {}, "PARIS\r\nPARIS\r\n\r\nE\r\n", "PARIS\nPARIS\n\nE\n", {}},
      {"comment text is dropped", {}, repeat("abc#d*f\nghi ", 3), repeat("abc\nghi ", 3), {}},
      // A comment-only line leaves a line feed sent as one space, not the
      // paragraph sign: like a lone blank.
      {"comment-only line", {}, repeat("#c\nPARIS ", 3), repeat(" PARIS ", 3), {}},
      {"command word is not counted", {}, "PARIS |S2000 PARIS |w30 ", "PARIS PARIS ", {}},
      {"UTF-8 lead byte then ASCII", {"-u"}, repeat("\xc3" "A ", 10), repeat("A ", 10), {"-u"}},
      {"three-byte lead, one continuation, then ASCII", {"-u"}, repeat("\xe2\x80" "A ", 10), repeat("A ", 10), {"-u"}},
      {"four-byte lead, two continuations, then ASCII",
       {"-u"},
       repeat("\xf0\x9f\x98" "A ", 10),
       repeat("A ", 10),
       {"-u"}},
      {"two-byte character", {"-u"}, repeat("\xc3\xa4 ", 10), repeat("\xe4 ", 10), {}},
      // A byte-order mark at the start is skipped in both encodings, so a
      // separator right after it still matches.
      {"byte-order mark", {}, "\xef\xbb\xbf" "PARIS ", "PARIS ", {}},
      {"byte-order mark, UTF-8", {"-u"}, "\xef\xbb\xbf" "PARIS ", "PARIS ", {}},
      {"byte-order mark, then the separator", {"-u"}, "\xef\xbb\xbf" "CHAPTER E ", "CHAPTER E ", {}},
      {"start of a mark is text", {}, "\xef\xbb" "E ", "I\"E ", {}},
      {"mark later on: a zero-width no-break space", {"-u"}, "E \xef\xbb\xbf" "E ", "E E ", {}},
      {"typographic text, UTF-8", {"-u"}, "\xe2\x80\x9cIt\xe2\x80\x99s \xe2\x80\x94 wait\xe2\x80\xa6\xe2\x80\x9d ",
       "\"It's - wait...\" ", {}},
      {"typographic text, Windows-1252", {}, "\x93It\x92s \x97 wait\x85\x94 ", "\"It's - wait...\" ", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    scratch_dir d, ref_dir;
    run_result r = run_ditsmith(with_x(c.args), c.text, d.path());
    run_result ref = run_ditsmith(with_x(c.ref_args), c.reference, ref_dir.path());
    EXPECT_EQ(r.status, 0);
    // No warning may come either. For the text with byte 4 this shows that reading stopped there,
    // since the "*" behind it has no code and would be reported.
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ref.err, "");
    EXPECT_EQ(counts(r.out), counts(ref.out));
  }
}

TEST(ConversionWords, UnknownMultiByteCharacterIsOneSpace) {
  static const struct {
    std::string word;
    // The position is that of the character's last byte: after the one-byte A, a three-byte
    // character ends at byte 4 and a four-byte one at byte 5.
    const char* err;
  } cases[] = {
      {"A\xe2\x82\xac" "B ", "Warning: Don't know CW for unicode code point U+20AC. [Line 1, Byte 4]\n"},
      {"A\xf0\x9f\x98\x80" "B ", "Warning: Don't know CW for unicode code point U+1F600. [Line 1, Byte 5]\n"},
  };
  // "*" has no code either: a warning and one space symbol.
  scratch_dir ref_dir;
  run_result ref = run_ditsmith({"-X", "-u"}, repeat("A*B ", 10), ref_dir.path());
  ASSERT_EQ(ref.status, 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    scratch_dir d;
    // One word alone, to show that the character gives exactly one warning and not one for each of
    // its bytes. The repeated run below is for the timing.
    run_result r = run_ditsmith({"-X", "-u"}, c.word, d.path());
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, 0);
    run_result many = run_ditsmith({"-X", "-u"}, repeat(c.word, 10), d.path());
    EXPECT_EQ(counts(many.out), counts(ref.out));
  }
}

// A word of 1024 letters is sent as soon as it is full, and the blank behind it then counts as a
// second word. Of 1500 letters, 1024 go out first and 476 remain; without a delimiter at the end
// these are dropped, which leaves the time of 1024 letters: 1024 * 4 * 529 / 11025 = 196.5 s, or
// 03:16.
TEST(ConversionWords, LongRunsAreCutAt1024Bytes) {
  // An "E" is 4 dits of 529 samples; a blank word as well.
  static const struct {
    int letters;
    const char* after;
    const char* count;
  } cases[] = {
      {1023, " ", "words: 1, time: 03:16"},
      {1024, " ", "words: 2, time: 03:16"},
      {1500, " ", "words: 2, time: 04:48"},
      {1500, "", "words: 1, time: 03:16"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.letters) + " letters, then [" + c.after + "]");
    scratch_dir d;
    run_result r = run_ditsmith({"-X"}, std::string(c.letters, 'E') + c.after, d.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // front() must not be called on an empty list, so a run without counts stops the case here.
    ASSERT_FALSE(counts(r.out).empty());
    EXPECT_EQ(counts(r.out).front(), c.count);
  }
}

// Bytes are counted from 1 within the line, and bytes that are dropped count too. In the last case
// C3, A, the blank and the broken pair E2 82 take places 1 to 5, so the full character ends at
// byte 8. Command words are left out of the count altogether.
TEST(ConversionWarnings, NameTheCharacterLineAndByte) {
  static const struct {
    std::vector<std::string> args;
    std::string text;
    const char* err;
  } cases[] = {
      {{}, "E\nA*B ", "Warning: Don't know CW for '*'. [Line 2, Byte 2]\n"},
      {{}, "A>B ", "Warning: Don't know CW for '>'. [Line 1, Byte 2]\n"},
      // The line feed of a command word is never rendered, so not counted.
      {{}, "E |w30\nA* ", "Warning: Don't know CW for '*'. [Line 1, Byte 4]\n"},
      // The line feed that ends a comment-only line is.
      {{}, "E\n#x\nA* ", "Warning: Don't know CW for '*'. [Line 3, Byte 2]\n"},
      // Counting goes on across chapters.
      {{}, "E. CHAPTER\nA* ", "Warning: Don't know CW for '*'. [Line 2, Byte 2]\n"},
      {{},
       "x\xa4 ",
       "Warning: Don't know CW for '\xa4' (0xA4) (try the -u switch to enable UTF-8). [Line 1, Byte 2]\n"},
      {{"-u"}, "E \xdf\xbf ", "Warning: Don't know CW for unicode code point U+07FF. [Line 1, Byte 4]\n"},
      // Incomplete sequences are dropped without a report.
      {{"-u"},
       "\xc3" "A \xe2\x82\xe2\x82\xac ",
       "Warning: Don't know CW for unicode code point U+20AC. [Line 1, Byte 8]\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(join(c.args) + " [" + c.text + "]");
    scratch_dir d;
    run_result r = run_ditsmith(with_x(c.args), c.text, d.path());
    EXPECT_EQ(r.status, 0);
    // All of stderr is compared, so a second warning or a report of a dropped sequence would fail
    // the case.
    EXPECT_EQ(r.err, c.err);
  }
}

// The messages repeat the command word with its delimiter, so a line feed shows up in the middle
// of one. The pairs 100 and 101, and 5511 and 5512, mark the limits of the frequency range. The
// speed 4294967297 is 2^32 + 1: wrapped to 32 bits it would be 1, which is refused, yet no message
// is expected.
TEST(ConversionCommands, InvalidCommandsAreReportedAndIgnored) {
  static const struct {
    const char* word;
    const char* err;
  } cases[] = {
      {"|w1 ", "Invalid speed: |w1 . Ignored.\n"},
      {"|w\n", "Invalid speed: |w\n. Ignored.\n"},
      {"|e0 ", "Invalid speed: |e0 . Ignored.\n"},
      {"|f100 ", "Invalid frequency: |f100 . Ignored.\n"},
      {"|f5512 ", "Invalid frequency: |f5512 . Ignored.\n"},
      {"|T3 ", "Invalid waveform: 3. Ignored.\n"},
      {"|s1000 ", "Invalid command |s1000 . Ignored.\n"},
      {"| ", "Invalid command | . Ignored.\n"},
      {"|N11 ", "Warning: SNR 11dB not implemented. Noise disabled.\n\n"},
      {"|N-11 ", "Warning: SNR -11dB not implemented. Noise disabled.\n\n"},
      {"|w4294967297 |w25 ", ""},
      {"|f101 |f5511 |T2 |W40 |W41 |S0 |S20001 |v50 ", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    scratch_dir d;
    // PARIS follows the command to show that the conversion goes on after a refused one.
    run_result r = run_ditsmith({"-X"}, std::string(c.word) + "PARIS ", d.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, c.err);
    ASSERT_FALSE(counts(r.out).empty());
    // The first 16 characters hold the count but not the time, which accepted commands may change.
    // Only PARIS counts as a word.
    EXPECT_EQ(counts(r.out).back().substr(0, 16), "Total words: 1, ");
  }
}

// The first text shows that a refused value does not turn noise on, the second that it turns off
// noise set by an earlier command.
TEST(ConversionCommands, SnrOutOfRangeInTextLeavesNoiseOff) {
  scratch_dir plain_dir;
  ASSERT_EQ(run_ditsmith({}, "E ", plain_dir.path()).status, 0);
  const std::string plain = plain_dir.read("Chapter0000.mp3");
  // Two empty strings would compare equal, so the reference must have content for the test to mean
  // anything.
  ASSERT_FALSE(plain.empty());
  // Noise is random, so only a run without noise repeats the plain file.
  for (const char* text : {"|N11 E ", "|N5 |N11 E "}) {
    SCOPED_TRACE(text);
    scratch_dir d;
    run_result r = run_ditsmith({}, text, d.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "Warning: SNR 11dB not implemented. Noise disabled.\n\n");
    EXPECT_TRUE(d.read("Chapter0000.mp3") == plain);
  }
}

// With an interval of one minute, 25 words stay 25 ms short of it and the 26th goes past. That
// word still takes 2399 ms, the length at 25 wpm: the new speed holds only for what comes after
// it.
TEST(ConversionQrq, SpeedRisesAfterTheIntervalOfAudio) {
  // 25 words of PARIS are 59975 ms, 26 words 62374 ms.
  static const struct {
    int words;
    const char* body;
  } cases[] = {
      {25,
       "Starting Chapter0000.ogg\nwords: 25, time: 59s\nFinishing Chapter0000.ogg\n\n"
       "Total words: 25, total time: 59s\nConversion time: <masked>\n"},
      {26,
       "Starting Chapter0000.ogg\nQRQ: 26wpm\nwords: 26, time: 01:02\nFinishing Chapter0000.ogg\n\n"
       "Total words: 26, total time: 01:02\nConversion time: <masked>\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words);
    scratch_dir d;
    run_result r = run_ditsmith({"-X", "-Q", "1"}, repeat("PARIS ", c.words), d.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // The last part of the settings summary. Everything after it is compared whole, so a missing,
    // extra or misplaced QRQ line is noticed.
    const std::string qrq_summary = "QRQ: 1min, reset QRQ: yes\nEncoder: MP3\n\n";
    const size_t at = r.out.find(qrq_summary);
    ASSERT_NE(at, std::string::npos) << r.out;
    EXPECT_EQ(stable_output(r.out.substr(at + qrq_summary.size())), c.body);
  }
}

// After three PARIS in the second chapter 58535 ms have passed, after the fourth 60934 ms. If the
// interval began anew with the chapter, that chapter's 15353 ms would be too short for any rise.
TEST(ConversionQrq, IntervalRunsOnAcrossChapters) {
  // 20 PARIS (47980 ms), then CHAPTER (3358 ms) and the fourth PARIS after
  // it pass 60000 ms.
  scratch_dir d;
  run_result r =
      run_ditsmith({"-X", "-Q", "1"}, repeat("PARIS ", 20) + "CHAPTER " + repeat("PARIS ", 5), d.path());
  EXPECT_EQ(r.status, 0);
  const size_t second = r.out.find("Starting Chapter0001.ogg\n");
  const size_t qrq = r.out.find("QRQ: 26wpm\n");
  // Both lines must have been found before their places are compared: npos is the largest value
  // and would pass as a later position.
  ASSERT_NE(second, std::string::npos);
  ASSERT_NE(qrq, std::string::npos);
  EXPECT_GT(qrq, second);
  // A second rise would need another minute of audio, and the text ends well before that.
  EXPECT_EQ(r.out.find("QRQ: ", qrq + 1), std::string::npos);
}

TEST(ConversionQrq, NewChapterRestartsAtStartSpeedUnlessDisabled) {
  // The second chapter of each run must match a run at a fixed speed.
  const std::string second_chapter = "CHAPTER " + repeat("PARIS ", 10);
  // Gives the line just before the totals, that is, the last chapter's. The check inside is an
  // EXPECT because a fatal ASSERT needs a function that returns nothing; a run with too few lines
  // gives "<missing>" instead.
  auto chapter_counts = [&](const std::vector<std::string>& args, const std::string& text) {
    scratch_dir d;
    run_result r = run_ditsmith(args, text, d.path());
    EXPECT_EQ(r.status, 0) << join(args);
    std::vector<std::string> lines = counts(r.out);
    return lines.size() >= 2 ? lines[lines.size() - 2] : "<missing>";
  };
  const std::string at25 = chapter_counts({"-X", "-w", "25"}, second_chapter);
  const std::string at26 = chapter_counts({"-X", "-w", "26"}, second_chapter);
  // The comparison works only if the two speeds give different lines: about 27 s against 26 s. It
  // also stops the test if both runs came back as "<missing>".
  ASSERT_NE(at25, at26);
  // The 26 words bring the speed to 26 wpm within the first chapter. The second is too short for
  // another rise, so its time shows the speed it started with: 25 wpm by default, 26 with -n.
  const std::string text = repeat("PARIS ", 26) + second_chapter;
  EXPECT_EQ(chapter_counts({"-X", "-Q", "1"}, text), at25);
  EXPECT_EQ(chapter_counts({"-X", "-Q", "1", "-n"}, text), at26);
}

}  // namespace
