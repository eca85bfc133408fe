// Ctrl-C and terminal input, on the real binary.
#include <dirent.h>

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/audio_probe.h"
#ifdef DITSMITH_OGG_TESTS
#include "tests/ogg_probe.h"
#endif
#include "tests/run_binary.h"

namespace {

bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

// Words already converted stay in the file; no chapter line and no totals
// are printed. The one encoder writes every frame as soon as the
// library gives it out.
TEST(InterruptTest, KeepsTheAudioWrittenSoFar) {
  scratch_dir dir;
  // 10 000 bytes at 16 kbit/s are 5 s of audio: the opening silence and the
  // 20 letters E (4.1 s together) are in the file by then.
  run_result r = run_and_interrupt({"-j", "1"}, "EEEEEEEEEEEEEEEEEEEE PARIS PARIS ", dir.path(),
                                   interrupt_when::file_reaches("Chapter0000.mp3", 10000));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(ends_with(r.out, "Starting Chapter0000.mp3\nCaught SIGINT. Terminating.\n")) << r.out;
  EXPECT_EQ(r.out.find("Total words"), std::string::npos);
  ASSERT_TRUE(dir.exists("Chapter0000.mp3"));
  pcm audio = decode_mp3(dir.file("Chapter0000.mp3"));
  EXPECT_EQ(audio.error, "");
  int tones = 0;
  for (const auto& s : segments(audio)) tones += s.tone;
  EXPECT_GE(tones, 20);
}

// With encoding threads, the segments in flight and the samples not yet
// handed to a worker all reach the file: it holds every word rendered before
// the interrupt, whole, in a stream that decodes without error.
TEST(InterruptTest, ThreadsLoseNoWordInFlight) {
  scratch_dir dir;
  // Two segments' worth of audio written, then the interrupt, wherever the
  // reader is by then (it may have rendered all 2000 words and be waiting).
  run_result r = run_and_interrupt({"-j", "3"}, repeat("PARIS ", 2000), dir.path(),
                                   interrupt_when::file_reaches("Chapter0000.mp3", 100000));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(ends_with(r.out, "Starting Chapter0000.mp3\nCaught SIGINT. Terminating.\n")) << r.out;
  pcm audio = decode_mp3(dir.file("Chapter0000.mp3"));
  EXPECT_EQ(audio.error, "");
  int tones = 0;
  for (const auto& s : segments(audio)) tones += s.tone;
  EXPECT_GE(tones, 20 * 14) << "at least 50 s of audio";
  EXPECT_EQ(tones % 14, 0) << "PARIS has 14 elements: no word is cut or lost";
}

// kill, timeout or a service manager (SIGTERM) and a closed terminal or
// connection (SIGHUP) stop a conversion as Ctrl-C does, on every encoder:
// the same line naming the signal, status 0, and the file as far as it got,
// decodable and ended as at the normal end, holding whole words only: an
// MP3 on whole frames, with its Info frame counting them and its ID3
// version 1 tag, with one encoder or several.
TEST(InterruptTest, EveryStoppingSignalKeepsTheAudio) {
  static const struct {
    std::vector<std::string> args;
    const char* file;
    bool whole_words;
  } encoders[] = {
      {{"-j", "1"}, "Chapter0000.mp3", true},
      {{"-j", "3"}, "Chapter0000.mp3", true},
#ifdef DITSMITH_OGG_TESTS
      {{"-O"}, "Chapter0000.ogg", true},
#endif
  };
  static const struct {
    int number;
    const char* name;
  } signals[] = {{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}};
  for (const auto& e : encoders) {
    for (const auto& sig : signals) {
      SCOPED_TRACE(join(e.args) + " " + sig.name);
      scratch_dir dir;
      // 10 s of MP3 at 16 kbit/s; threads write a whole segment at once.
      interrupt_when when = interrupt_when::file_reaches(e.file, 20000);
      when.signal = sig.number;
      run_result r = run_and_interrupt(e.args, repeat("PARIS ", 400), dir.path(), when);
      EXPECT_EQ(r.signal, 0);
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, "");
      EXPECT_TRUE(ends_with(r.out, "Starting " + std::string(e.file) + "\nCaught " + sig.name + ". Terminating.\n"))
          << r.out;
#ifdef DITSMITH_OGG_TESTS
      pcm audio = e.args[0] == "-O" ? decode_ogg(dir.file(e.file)).audio : decode_mp3(dir.file(e.file));
#else
      pcm audio = decode_mp3(dir.file(e.file));
#endif
      EXPECT_EQ(audio.error, "");
      int tones = 0;
      for (const auto& s : segments(audio)) tones += s.tone;
      EXPECT_GE(tones, 3 * 14) << "at least the words of 10 s";
      if (e.whole_words) {
        EXPECT_EQ(tones % 14, 0) << "PARIS has 14 elements: no word is cut or lost";
      }
      if (std::string(e.file).ends_with(".mp3")) {
        const mp3_layout layout = read_mp3_layout(dir.file(e.file));
        EXPECT_EQ(layout.error, "") << "whole frames, then the tag";
        EXPECT_EQ(layout.v1_tags, 1);
        const std::string bytes = dir.read(e.file);
        const std::size_t info = bytes.find("Xing");
        ASSERT_NE(info, std::string::npos);
        long frames = 0;
        for (std::size_t i = info + 8; i < info + 12; i++) frames = frames << 8 | static_cast<unsigned char>(bytes[i]);
        EXPECT_EQ(frames, layout.frames - 1) << "the Info frame counts the audio frames";
      }
    }
  }
}

// Encoding threads of a running conversion, counted by name while it waits
// for input: the workers exist only to encode MP3, and -j 1 needs none.
TEST(InterruptTest, EncodingThreadsOnlyWhereTheyEncode) {
  static const struct {
    std::vector<std::string> args;
    int workers;
  } cases[] = {
      {{"-j", "4"}, 4},
      {{"-j", "1"}, 0},
      {{"-X", "-j", "4"}, 0},
#ifdef DITSMITH_OGG_TESTS
      {{"-O", "-j", "4"}, 0},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(join(c.args));
    scratch_dir dir;
    int workers = -1;
    interrupt_when when = interrupt_when::output_shows("Invalid command |x . Ignored.\n");
    when.inspect = [&workers](int pid) {
      workers = 0;
      const std::string tasks = "/proc/" + std::to_string(pid) + "/task/";
      if (DIR* d = opendir(tasks.c_str())) {
        while (dirent* e = readdir(d)) {
          std::ifstream comm(tasks + e->d_name + "/comm");
          std::string name;
          if (e->d_name[0] != '.' && std::getline(comm, name) && name == "mp3 worker") workers++;
        }
        closedir(d);
      }
    };
    run_result r = run_and_interrupt(c.args, "|x ", dir.path(), when);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(workers, c.workers);
  }
}

TEST(InterruptTest, WithoutWordsTheFileIsRemoved) {
  scratch_dir dir;
  run_result r = run_and_interrupt({}, "", dir.path(), interrupt_when::output_shows("Starting Chapter0000.mp3\n"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(ends_with(r.out, "Caught SIGINT. Terminating.\nDeleting empty file: Chapter0000.mp3\n")) << r.out;
  EXPECT_TRUE(dir.list().empty());
}

TEST(TerminalTest, InteractiveModeReadsUtf8WordByWord) {
  scratch_dir dir;
  // Typing only once the notice is complete keeps the echo of the typed
  // text out of it.
  run_result r = run_on_terminal({"-X"}, dir.path(), "finish with Ctrl-D.\r\n\r\n", "E\xC3\xA4 \n", false);
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("Encoding: UTF-8\r\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Interactive mode. Type in text and finish with Ctrl-D.\r\n\r\n"), std::string::npos);
  EXPECT_NE(r.out.find("words: 2, time: "), std::string::npos) << "the word and the line feed";
  EXPECT_EQ(r.out.find("Don't know CW"), std::string::npos) << "a UTF-8 letter, not two ISO bytes";
}

// A read waiting on the terminal returns at once on Ctrl-C.
TEST(TerminalTest, CtrlCEndsAWaitingRead) {
  scratch_dir dir;
  run_result r = run_on_terminal({}, dir.path(), "finish with Ctrl-D.", "", true);
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("Caught SIGINT. Terminating.\r\nDeleting empty file: Chapter0000.mp3\r\n"), std::string::npos)
      << r.out;
  EXPECT_TRUE(dir.list().empty());
}

// A conversion from a file shows a progress line on the terminal, drawn at
// the first word of each chapter, rewritten in place and cleared before
// every other line and at the end.
TEST(TerminalTest, ProgressLineOnATerminalOnly) {
  scratch_dir dir;
  std::string text;
  for (int i = 0; i < 120; i++) text += "PARIS ";
  text += "CHAPTER two ";
  for (int i = 0; i < 120; i++) text += "PARIS ";
  dir.write("book.txt", text);
  run_result r = run_on_terminal({"-X", "book.txt"}, dir.path(), "Conversion time", "", false);
  EXPECT_EQ(r.status, 0);
  const std::string clear = "\r\033[K";
  size_t first = r.out.find("% read, ");
  ASSERT_NE(first, std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" of audio, chapter 0, "), std::string::npos);
  EXPECT_NE(r.out.find(" of audio, chapter 1, "), std::string::npos);
  // Each drawn line is followed by its redraw or by a clear, never by
  // another line's text.
  int drawn = 0;
  for (size_t at = r.out.find("x\033[K"); at != std::string::npos; at = r.out.find("x\033[K", at + 1)) {
    drawn++;
    std::string next = r.out.substr(at + 4, 5);
    bool redraw = next.size() == 5 && next[0] == '\r' && next.find('%') != std::string::npos;
    EXPECT_TRUE(redraw || next.rfind(clear, 0) == 0) << "after a progress line: " << next;
  }
  EXPECT_GE(drawn, 2);
  EXPECT_LT(r.out.rfind("% read, "), r.out.find("Total words: ")) << "the line is gone at the end";

  // Not a terminal: not a byte of it.
  run_result piped = run_ditsmith({"-X", "book.txt"}, "", dir.path());
  EXPECT_EQ(piped.err, "");
  EXPECT_EQ(piped.out.find('\r'), std::string::npos);
}
