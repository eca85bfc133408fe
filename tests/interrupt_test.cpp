// Ctrl-C and terminal input, on the real binary.
#include <string>

#include <gtest/gtest.h>

#include "tests/audio_probe.h"
#include "tests/run_binary.h"

namespace {

bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

// Words already converted stay in the file; the chapter is not finished and
// no totals are printed.
TEST(InterruptTest, KeepsTheAudioWrittenSoFar) {
  scratch_dir dir;
  run_result r = run_and_interrupt({}, "EEEEEEEEEEEEEEEEEEEE PARIS PARIS ", dir.path(), 700);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(ends_with(r.out, "Starting Chapter0000.mp3\nCaught SIGINT. Terminating.\n")) << r.out;
  EXPECT_EQ(r.out.find("Total words"), std::string::npos);
  ASSERT_TRUE(dir.exists("Chapter0000.mp3"));
  pcm audio = decode_mp3(dir.file("Chapter0000.mp3"));
  EXPECT_EQ(audio.error, "");
  // Held frames may not have reached the file, but most of the text has.
  int tones = 0;
  for (const auto& s : segments(audio)) tones += s.tone;
  EXPECT_GE(tones, 20);
}

TEST(InterruptTest, WithoutWordsTheFileIsRemoved) {
  scratch_dir dir;
  run_result r = run_and_interrupt({}, "", dir.path(), 500);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(ends_with(r.out, "Caught SIGINT. Terminating.\nDeleting empty file: Chapter0000.mp3\n")) << r.out;
  EXPECT_TRUE(dir.list().empty());
}

TEST(TerminalTest, InteractiveModeReadsUtf8WordByWord) {
  scratch_dir dir;
  run_result r = run_on_terminal({"-X"}, dir.path(), "finish with Ctrl-D.", "E\xC3\xA4 \n", false);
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
