// The files play everywhere: each chapter file decodes without an error in
// two independent decoders (libmpg123 here, ffmpeg as a separate program) and
// standard tag readers find its tags.
#include <cstdio>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "tests/audio_probe.h"
#include "tests/run_binary.h"

TEST(PlaybackTest, EveryChapterFileDecodesAndShowsItsTag) {
  static const struct {
    std::vector<std::string> args;
    const char* rate;
    const char* bit_rate;
  } cases[] = {
      {{"-t", "Morse Practice", "-a", "Ham Radio Club", "-y", "2026", "-k", "lesson one"}, "11025", "16000"},
      {{"-s", "22050", "-b", "32", "-t", "Fast", "-a", "Club", "-y", "1999", "-k", "x"}, "22050", "32000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rate);
    scratch_dir dir;
    run_result r = run_ditsmith(c.args, "CQ CQ DE TEST. CHAPTER QSL TU. CHAPTER 73 <SK> ", dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string title = c.args[c.args.size() - 7];
    for (int chapter = 0; chapter < 3; chapter++) {
      const std::string name = "Chapter000" + std::to_string(chapter) + ".mp3";
      SCOPED_TRACE(name);
      const std::string path = dir.file(name);
      EXPECT_EQ(decode_mp3(path).error, "");

      tool_result probe = run_tool("ffprobe -v error -select_streams a:0 -show_entries "
                                   "stream=codec_name,sample_rate,channels,bit_rate -of default=nw=1 " + path,
                                   dir);
      EXPECT_EQ(probe.status, 0);
      EXPECT_EQ(probe.err, "");
      auto stream = key_values(probe.out);
      EXPECT_EQ(stream["codec_name"], "mp3");
      EXPECT_EQ(stream["sample_rate"], c.rate);
      EXPECT_EQ(stream["channels"], "1");
      // The frames have the bit rate asked for; ffprobe gives the average the
      // Info frame's bytes and frames make (their padding bytes vary).
      EXPECT_EQ(read_mp3_info(path).bitrate * 1000, std::stoi(c.bit_rate));
      EXPECT_NEAR(std::stod(stream["bit_rate"]), std::stod(c.bit_rate), std::stod(c.bit_rate) / 1000);

      tool_result decode = run_tool("ffmpeg -nostdin -v error -i " + path + " -f null -", dir);
      EXPECT_EQ(decode.status, 0);
      EXPECT_EQ(decode.err, "") << "ffmpeg reports errors while decoding";

      // Debian's interpreter, where python3-mutagen installs.
      tool_result tags = run_tool("/usr/bin/python3 -c 'import sys, mutagen.id3; t = mutagen.id3.ID3(sys.argv[1]); "
                                  "print(\"title=\" + str(t[\"TIT2\"])); print(\"artist=\" + str(t[\"TPE1\"])); "
                                  "print(\"year=\" + str(t[\"TDRC\"])); "
                                  "print(\"comment=\" + str(t.getall(\"COMM\")[0]))' " + path,
                                  dir);
      EXPECT_EQ(tags.status, 0) << tags.err;
      auto tag = key_values(tags.out);
      EXPECT_EQ(tag["title"], title + " - " + std::to_string(chapter));
      EXPECT_EQ(tag["artist"], c.args[c.args.size() - 5]);
      EXPECT_EQ(tag["year"], c.args[c.args.size() - 3]);
      EXPECT_EQ(tag["comment"], c.args[c.args.size() - 1]);
    }
  }
}

namespace {

// A line of `id3v2 -l` that starts with prefix, from the prefix on to its
// end; "<none>" when there is none.
std::string line_starting(const std::string& text, const std::string& prefix) {
  const size_t at = ("\n" + text).find("\n" + prefix);
  if (at == std::string::npos) return "<none>";
  return text.substr(at, text.find('\n', at) - at);
}

// The ID3v2 frames mutagen reads, as "id=value" lines, and the tag's
// version (mutagen reads version 2.3 frames under their 2.4 names).
tool_result mutagen_v2(const std::string& path, const scratch_dir& dir) {
  return run_tool("/usr/bin/python3 -c 'import sys, mutagen.id3; t = mutagen.id3.ID3(sys.argv[1], load_v1=False); "
                  "print(\"version=%d.%d\" % t.version[:2]); "
                  "[print(k + \"=\" + str(t[k])) for k in (\"TIT2\", \"TPE1\", \"TALB\", \"TDRC\", \"TRCK\") if k in t]; "
                  "print(\"COMM=\" + str(t.getall(\"COMM\")[0]))' " + path,
                  dir);
}

}  // namespace

// Players show the ID3v2 tag; ID3v1 is for the oldest ones. A title too long
// for ID3v1 keeps its chapter number there, and is whole in ID3v2; every
// file carries its track number.
TEST(TagsTest, LongTitleKeepsItsNumberAndEveryFileItsTrack) {
  const std::string book = "The Lighthouse Keeper and the Sea (1923)";  // 40 characters
  ASSERT_EQ(book.size(), 40u);
  static const struct {
    int chapter;
    const char* v1_title;
  } cases[] = {
      {0, "The Lighthouse Keeper and - 0"},
      {1, "The Lighthouse Keeper and - 1"},
      {9, "The Lighthouse Keeper and - 9"},
      {10, "The Lighthouse Keeper and - 10"},
      {12, "The Lighthouse Keeper and - 12"},
  };
  // Chapters 0 to 12, each an "E" and the separator "X" that opens it.
  const std::string text = repeat("E X ", 12) + "E ";
  scratch_dir dir;
  run_result r = run_ditsmith({"-t", book, "-a", "A. Writer", "-y", "1923", "-k", "read at 25 wpm", "-c", "X"},
                              text, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(r.err, "");
  ASSERT_EQ(dir.list().size(), 13u);
  for (const auto& c : cases) {
    char name[32];
    std::snprintf(name, sizeof name, "Chapter%04d.mp3", c.chapter);
    SCOPED_TRACE(name);
    const std::string path = dir.file(name);
    const std::string track = std::to_string(c.chapter + 1);
    const std::string title = book + " - " + std::to_string(c.chapter);

    id3v1 v1 = read_id3v1(path);
    EXPECT_EQ(v1.title, c.v1_title);
    EXPECT_EQ(v1.track, c.chapter + 1);
    EXPECT_EQ(v1.artist, "A. Writer");
    EXPECT_EQ(v1.album, "The Lighthouse Keeper and the");  // 30 bytes, the blank dropped by the reader
    EXPECT_EQ(v1.year, "1923");
    EXPECT_EQ(v1.comment, "read at 25 wpm");

    tool_result tags = mutagen_v2(path, dir);
    EXPECT_EQ(tags.status, 0) << tags.err;
    auto v2 = key_values(tags.out);
    EXPECT_EQ(v2["version"], "2.3");
    EXPECT_EQ(v2["TIT2"], title);
    EXPECT_EQ(v2["TPE1"], "A. Writer");
    EXPECT_EQ(v2["TALB"], book);
    EXPECT_EQ(v2["TDRC"], "1923");  // the reader shows the year under its version 2.4 name
    EXPECT_EQ(v2["TRCK"], track);
    EXPECT_EQ(v2["COMM"], "read at 25 wpm");

    tool_result probe = run_tool("ffprobe -v error -show_entries format_tags=title,album,artist,track -of default=nw=1 " +
                                 path, dir);
    EXPECT_EQ(probe.status, 0);
    EXPECT_EQ(probe.err, "");
    auto ff = key_values(probe.out);
    EXPECT_EQ(ff["TAG:title"], title);
    EXPECT_EQ(ff["TAG:album"], book);
    EXPECT_EQ(ff["TAG:track"], track);

    tool_result listed = run_tool("id3v2 -l " + path, dir);
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(line_starting(listed.out, "TIT2 "), "TIT2 (Title/songname/content description): " + title);
    EXPECT_EQ(line_starting(listed.out, "TRCK "), "TRCK (Track number/Position in set): " + track);
    EXPECT_NE(line_starting(listed.out, "Title  : ").find(c.v1_title), std::string::npos) << listed.out;
    EXPECT_NE(line_starting(listed.out, "Comment: ").find("Track: " + track), std::string::npos) << listed.out;

    mp3_layout layout = read_mp3_layout(path);
    EXPECT_EQ(layout.error, "");
    EXPECT_EQ(layout.v2_tags, 1);
    EXPECT_EQ(layout.v1_tags, 1);
    EXPECT_EQ(decode_mp3(path).error, "");
    tool_result decode = run_tool("ffmpeg -nostdin -v error -i " + path + " -f null -", dir);
    EXPECT_EQ(decode.status, 0);
    EXPECT_EQ(decode.err, "");
  }
}

// ID3v1 has one byte for the track: 1 to 255, and 0 beyond, where the
// comment beside it is cut to 28 characters as for every track.
TEST(TagsTest, TrackByteEndsAt255) {
  const std::string comment = "thirty characters of comment.";
  static const struct {
    const char* name;
    int v1_track;
    const char* v2_track;
  } cases[] = {
      {"Chapter0254.mp3", 255, "255"},
      {"Chapter0255.mp3", 0, "256"},
      {"Chapter0256.mp3", 0, "257"},
  };
  scratch_dir dir;
  run_result r = run_ditsmith({"-c", "X", "-k", comment}, repeat("E X ", 256) + "E ", dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file(c.name);
    id3v1 v1 = read_id3v1(path);
    EXPECT_TRUE(v1.present);
    EXPECT_EQ(v1.track, c.v1_track);
    EXPECT_EQ(v1.comment, comment.substr(0, 28));
    std::string bytes = dir.read(c.name);
    EXPECT_EQ(bytes[bytes.size() - 3], '\0') << "the byte before the track";
    tool_result tags = mutagen_v2(path, dir);
    auto v2 = key_values(tags.out);
    EXPECT_EQ(v2["TRCK"], c.v2_track);
    EXPECT_EQ(v2["COMM"], comment);
  }
}

// Chapters that share one file name follow each other in that file: it
// starts with the first chapter's ID3v2 tag and ends with the last
// chapter's ID3v1 tag, and no tag stands between the frames.
TEST(TagsTest, ContinuedFileHasOneTagOfEachVersion) {
  static const struct {
    std::vector<std::string> args;
    const char* text;
    const char* last_title;
    int last_track;
  } cases[] = {
      {{"-c", "-", "-l", "1"}, "E. E. E. ", " - 2", 3},
      {{"-c", "-"}, "E - E - E ", " - 2", 3},
      // The last chapter has no rendered word; its tag still ends the file.
      {{"-c", "", "-l", "1"}, "E. E. |S100 ", " - 2", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(join(c.args) + " [" + c.text + "]");
    scratch_dir dir;
    run_result r = run_ditsmith(c.args, c.text, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(dir.list(), std::vector<std::string>{"Chapter.mp3"});
    const std::string path = dir.file("Chapter.mp3");
    mp3_layout layout = read_mp3_layout(path);
    EXPECT_EQ(layout.error, "");
    EXPECT_EQ(layout.v2_tags, 1);
    EXPECT_EQ(layout.v2_version, 3);
    EXPECT_EQ(layout.v1_tags, 1);
    id3v1 v1 = read_id3v1(path);
    EXPECT_EQ(v1.title, c.last_title);
    EXPECT_EQ(v1.track, c.last_track);
    auto v2 = key_values(mutagen_v2(path, dir).out);
    EXPECT_EQ(v2["TIT2"], " - 0");
    EXPECT_EQ(v2["TRCK"], "1");
    tool_result listed = run_tool("id3v2 -l " + path, dir);
    EXPECT_EQ(line_starting(listed.out, "TIT2 "), "TIT2 (Title/songname/content description):  - 0");
    EXPECT_EQ(decode_mp3(path).error, "");
    tool_result decode = run_tool("ffmpeg -nostdin -v error -i " + path + " -f null -", dir);
    EXPECT_EQ(decode.err, "");
  }
}
