// Faults a user's machine brings: a full disk, an output file that cannot
// be created, Ctrl-C in the middle of a long conversion, and configuration
// or mapping files full of junk. Nothing crashes and no finished audio is
// lost.
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "tests/audio_probe.h"
#include "tests/run_binary.h"

// Chapter 0 is finished before the disk fills in chapter 1: it stays whole,
// with the one encoder and with encoding threads, which may have chapter 1
// in flight while chapter 0 is written.
TEST(FaultTest, WriteFailureKeepsFinishedChapters) {
  for (const char* threads : {"1", "3"}) {
    SCOPED_TRACE(testing::Message() << "-j " << threads);
    scratch_dir dir;
    const std::string text = repeat("PARIS ", 10) + "CHAPTER " + repeat("PARIS ", 400);
    run_result r = run_ditsmith({"-j", threads}, text, dir.path(), 60 * 1024);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.rfind("Error: Writing ", 0) == 0 &&
                r.err.ends_with("b to file Chapter0001.mp3 failed: File too large. Exit.\n"))
        << r.err;
    EXPECT_EQ(r.out.find("Total words"), std::string::npos);
    EXPECT_EQ(r.out.find("Finishing Chapter0001.mp3"), std::string::npos);

    pcm first = decode_mp3(dir.file("Chapter0000.mp3"));
    EXPECT_EQ(first.error, "");
    int tones = 0;
    for (const auto& s : segments(first)) tones += s.tone;
    EXPECT_EQ(tones, 10 * 14) << "every element of the ten words of chapter 0";
    EXPECT_EQ(read_id3v1(dir.file("Chapter0000.mp3")).title, " - 0");

    struct stat st;
    ASSERT_EQ(stat(dir.file("Chapter0001.mp3").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 60 * 1024) << "chapter 1 stopped at the limit";
  }
}

namespace {

int tones_in(const pcm& audio) {
  int tones = 0;
  for (const auto& s : segments(audio)) tones += s.tone;
  return tones;
}

}  // namespace

// An error that ends a run with encoding threads lets them write what they
// were handed first: the chapter reported finished is whole, with its
// closing tag, and the chapter open at the error keeps every word rendered
// into it, decodable, without a closing tag. The error comes while chapter
// 0's last segments are still being encoded: the next file cannot be
// opened, or the buffers cannot grow for a word of 22 minutes (at 2 wpm)
// under a limit on memory.
TEST(FaultTest, ThreadsWriteWhatTheyWereHandedBeforeAnError) {
  static const struct {
    const char* name;
    std::string text;
    int chapter0_tones;
    int chapter1_tones;  // -1: no file
    const char* err;     // the start of standard error
    bool memory_limit;
  } cases[] = {
      {"next file cannot be opened", repeat("PARIS ", 30) + "CHAPTER B ", 30 * 14, -1,
       "Error: Failed to open Chapter0001.mp3\n", false},
      {"buffers cannot grow", repeat("PARIS ", 2) + "CHAPTER |w2 " + std::string(1000, '0') + " ", 2 * 14, 19,
       "Error: Can't realloc ", true},
  };
  for (const auto& c : cases) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    if (c.memory_limit) continue;  // the sanitizers need far more address space than the limit leaves
#endif
    for (const char* threads : {"2", "4"}) {
      SCOPED_TRACE(testing::Message() << c.name << ", -j " << threads);
      scratch_dir dir;
      if (c.chapter1_tones < 0) {
        ASSERT_EQ(mkdir(dir.file("Chapter0001.mp3").c_str(), 0755), 0);
      }
      run_limits limits;
      if (c.memory_limit) limits.address_space = 256L << 20;
      run_result r = run_ditsmith({"-j", threads}, c.text, dir.path(), limits);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;

      pcm first = decode_mp3(dir.file("Chapter0000.mp3"));
      EXPECT_EQ(first.error, "");
      EXPECT_EQ(tones_in(first), c.chapter0_tones) << "every element of chapter 0";
      EXPECT_EQ(read_id3v1(dir.file("Chapter0000.mp3")).title, " - 0");
      if (c.chapter1_tones < 0) continue;
      pcm second = decode_mp3(dir.file("Chapter0001.mp3"));
      EXPECT_EQ(second.error, "");
      EXPECT_EQ(tones_in(second), c.chapter1_tones) << "CHAPTER, rendered before the error";
      EXPECT_FALSE(read_id3v1(dir.file("Chapter0001.mp3")).present) << "an unfinished chapter has no closing tag";
    }
  }
}

TEST(FaultTest, OutputFileThatCannotBeCreated) {
  scratch_dir dir;
  // A directory in the file's place cannot be opened for writing, not even
  // by root.
  ASSERT_EQ(mkdir(dir.file("Book.mp3").c_str(), 0755), 0);
  static const struct {
    std::vector<std::string> args;
    const char* err;
  } cases[] = {
      {{"-o", "missing/dir/Book"}, "Error: Failed to open missing/dir/Book0000.mp3\n"},
      {{"-o", "Book", "-c", ""}, "Error: Failed to open Book.mp3\n"},
  };
  for (const auto& c : cases) {
    run_result r = run_ditsmith(c.args, "E ", dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, banner() + "Speed: 25wpm, Freq: 600Hz, Chapter: >" + (c.args.size() > 2 ? "" : "CHAPTER") +
                         "<, Encoding: ISO 8859-1\nEffective speed: 25wpm, Extra word spaces: 0.0, QRQ: 0min, "
                         "reset QRQ: yes\nEncoder: MP3\n\nStarting " + std::string(c.err).substr(22));
  }
}

// Ctrl-C while words are being converted: the line, status 0, and the file
// written so far decodes up to where it stopped.
TEST(FaultTest, InterruptInTheMiddleOfALongConversion) {
  scratch_dir dir;
  // The text comes through a pipe that stays open, so the conversion is
  // still going on when the interrupt comes, however fast the machine is;
  // it comes once 50 000 bytes (25 s of audio at 16 kbit/s) are written.
  run_result r = run_and_interrupt({"-N", "5", "-B", "1500"}, repeat("PARIS ", 3000), dir.path(),
                                   interrupt_when::file_reaches("Chapter0000.mp3", 50000));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out.ends_with("Starting Chapter0000.mp3\nCaught SIGINT. Terminating.\n")) << r.out;
  pcm audio = decode_mp3(dir.file("Chapter0000.mp3"));
  EXPECT_EQ(audio.error, "");
  const double seconds = static_cast<double>(audio.samples.size()) / 11025;
  EXPECT_GE(seconds, 24.0) << "the audio written before the interrupt is there";
  EXPECT_LT(seconds, 3000 * 2.4) << "the conversion stopped early";
}

TEST(FaultTest, ConfigurationFilesNamingEachOtherEnd) {
  scratch_dir dir;
  dir.write("ditsmith.conf", "w=20\nE=b.conf\n");
  dir.write("b.conf", "f=700\nE=c.conf\n");
  dir.write("c.conf", "E=ditsmith.conf\nq=3\n");
  run_result r = run_ditsmith({"-X"}, "E ", dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "Warning: Configuration file ditsmith.conf is already being read. Skipped.\n");
  EXPECT_NE(r.out.find("Reading configuration file: ditsmith.conf\n\nReading configuration file: b.conf\n\n"
                       "Reading configuration file: c.conf\n\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("Speed: 20wpm, Freq: 700Hz"), std::string::npos);
}

// Binary junk and lines far longer than a piece are read by the line rules:
// pieces of 79 bytes, a NUL ends what a line says, junk lines are ignored.
TEST(FaultTest, JunkInConfigurationAndMappingFiles) {
  scratch_dir dir;
  std::string junk;
  for (int i = 0; i < 4000; i++) junk += static_cast<char>((i * 7919 + 13) % 256);
  std::string conf = junk + "\n" + std::string(500, 'x') + "\nw=30\n" + std::string(2, '\0') + "w=5\n";
  conf += std::string(79, 'y') + "f=750\n[mappings]\nisomapfile=map.txt\n";
  dir.write("ditsmith.conf", conf);
  dir.write("map.txt", junk + "\n" + std::string(300, 'z') + "\n\xE4=ae\n");
  run_result r = run_ditsmith({"-X"}, "\xE4 ", dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "") << "the mapping after the junk works";
  // w=30 applies, the line hidden behind NUL bytes does not, and the piece
  // after 79 bytes is a line of its own.
  EXPECT_NE(r.out.find("Speed: 30wpm, Freq: 750Hz"), std::string::npos) << r.out;
}

// Totals beyond what an int holds: 40000 words of exactly one minute each
// (1 wpm at 100 Hz: PARIS is 6000 samples) are 2.4e9 ms.
TEST(FaultTest, TotalsPastTheIntRange) {
  scratch_dir dir;
  run_result r = run_ditsmith({"-X", "-s", "100", "-w", "1"}, repeat("PARIS ", 40000), dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("words: 40000, time: 666:39:59\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Total words: 40000, total time: 666:39:59\n"), std::string::npos);
}

// A directory where a file is named opens on Linux but is no file: -g
// refuses it, -E skips it like any file that cannot be opened.
TEST(FaultTest, DirectoriesAreNoFiles) {
  scratch_dir dir;
  ASSERT_EQ(mkdir(dir.file("adir").c_str(), 0755), 0);
  run_result guess = run_ditsmith({"-g", "adir"}, "", dir.path());
  EXPECT_EQ(guess.status, 1);
  EXPECT_EQ(guess.err, "Error: Cannot open file adir. Exit.\n");
  EXPECT_EQ(guess.out, banner());
  run_result conf = run_ditsmith({"-X", "-E", "adir"}, "E ", dir.path());
  EXPECT_EQ(conf.status, 0);
  EXPECT_EQ(conf.out.find("Reading configuration file"), std::string::npos);
}
