// The files as the readers users have show them: ffprobe, mutagen,
// MediaInfo, ExifTool and eyeD3 read the tags of every path (chapter files,
// one file, M4B) in every format, with titles in Cyrillic, CJK and ISO
// 8859-1 bytes, long enough to be cut.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/run_binary.h"

namespace {

// What a reader shows of a file's tags; "?" where it does not read a field.
struct shown {
  std::string title, artist, album, comment;
};

std::vector<std::string> split(const std::string& text, char by) {
  std::vector<std::string> out(1);
  for (const char c : text) {
    if (c == by)
      out.emplace_back();
    else
      out.back() += c;
  }
  return out;
}

// A reader's line "title|artist|album|comment" as shown.
shown fields(const tool_result& r, const std::string& reader) {
  EXPECT_EQ(r.status, 0) << reader << ": " << r.err;
  std::string line = r.out;
  while (!line.empty() && line.back() == '\n') line.pop_back();
  const std::vector<std::string> f = split(line, '|');
  EXPECT_EQ(f.size(), 4u) << reader << ": " << r.out;
  if (f.size() != 4) return {};
  return {f[0], f[1], f[2], f[3]};
}

// The readers, each a command line that prints the four fields.
struct reader {
  const char* name;
  bool mp3_only;
  std::string (*command)(const std::string& path);
};

const reader kReaders[] = {
    {"ffprobe", false,
     [](const std::string& path) {
       // Ogg keeps its comments with the stream, MP3 and MP4 with the file.
       return "ffprobe -v error -show_entries format_tags=title,artist,album,comment:stream_tags=title,artist,album,"
              "comment -of default=nw=1:nk=0 " + path +
              " | sed 's/^TAG://' | /usr/bin/python3 -c 'import sys; d=dict(l.rstrip(\"\\n\").split(\"=\", 1) for l "
              "in sys.stdin); d={k.lower(): v for k, v in d.items()}; print(\"|\".join(d.get(k, \"\") for k in "
              "(\"title\", \"artist\", \"album\", \"comment\")))'";
     }},
    {"mutagen", false,
     [](const std::string& path) {
       return "/usr/bin/python3 -c 'import sys, mutagen; f = mutagen.File(sys.argv[1], easy=True); "
              "print(\"|\".join(f.get(k, [\"\"])[0] for k in (\"title\", \"artist\", \"album\")) + \"|?\")' " + path;
     }},
    {"mediainfo", false,
     [](const std::string& path) {
       return "mediainfo '--Inform=General;%Title%|%Performer%|%Album%|%Comment%' " + path;
     }},
    {"exiftool", false,
     [](const std::string& path) { return "exiftool -f -p '$Title|$Artist|$Album|$Comment' " + path; }},
    {"eyeD3", true,
     [](const std::string& path) {
       return "/usr/bin/python3 -c 'import sys, eyed3; t = eyed3.load(sys.argv[1]).tag; "
              "print(\"|\".join((t.title, t.artist, t.album, t.comments[0].text)))' " + path;
     }},
};

// The first 75 characters of a Cyrillic title and what -t cuts off.
const std::string kCyrillicKept = "Повесть о морской азбуке, маяке на северном берегу и старом радиолюбителе и";
const std::string kCyrillicCut = "з Мурманска";
// 78 CJK characters kept of an artist of 84.
const std::string kCjkKept = "灯塔守护者的摩尔斯电码之书灯塔守护者的摩尔斯电码之书灯塔守护者的摩尔斯电码之书"
                             "灯塔守护者的摩尔斯电码之书灯塔守护者的摩尔斯电码之书灯塔守护者的摩尔斯电码之书";
const std::string kCjkCut = "无线电报务员";

}  // namespace

// Every reader shows every value whole as given (cut by characters where
// the option keeps fewer), on every path; ISO 8859-1 bytes arrive as their
// characters.
TEST(ReadersTest, TagTextsInEveryLanguageOnEveryPath) {
  static const struct {
    const char* path;
    std::vector<std::string> args;
    const char* file;
    const char* title_after;  // the chapter file's number after the title
  } paths[] = {
      {"MP3 chapter files", {}, "Chapter0001.mp3", " - 1"},
      {"MP3 chapter files, threads", {"-j", "2"}, "Chapter0001.mp3", " - 1"},
      {"MP3 one file", {"-m"}, "Chapter.mp3", ""},
#ifdef DITSMITH_OGG_TESTS
      {"Ogg chapter files", {"-O"}, "Chapter0001.ogg", " - 1"},
      {"Ogg one file", {"-O", "-m"}, "Chapter.ogg", ""},
#endif
#ifdef DITSMITH_M4B_TESTS
      {"M4B", {"-M"}, "Chapter.m4b", ""},
#endif
  };
  static const struct {
    const char* name;
    std::string title, author, comment;  // as given
    std::string shown_title, shown_author, shown_comment;
  } texts[] = {
      {"Cyrillic cut, CJK cut, ISO 8859-1 comment", kCyrillicKept + kCyrillicCut, kCjkKept + kCjkCut,
       "Gr\xFC\xDF" "e aus K\xF6ln", kCyrillicKept, kCjkKept, "Grüße aus Köln"},
      {"ISO 8859-1 title, Latin Extended-A author", "Caf\xE9 \xE0 la radio", "Łódź Radio Club", "73",
       "Café à la radio", "Łódź Radio Club", "73"},
  };
  for (const auto& p : paths) {
    for (const auto& t : texts) {
      SCOPED_TRACE(std::string(p.path) + ", " + t.name);
      scratch_dir dir;
      std::vector<std::string> args = p.args;
      for (const std::string& a : {std::string("-t"), t.title, std::string("-a"), t.author, std::string("-k"),
                                   t.comment, std::string("-w"), std::string("40")})
        args.push_back(a);
      const run_result r = run_ditsmith(args, "E E CHAPTER T T", dir.path());
      ASSERT_EQ(r.status, 0) << r.err;
      ASSERT_EQ(r.err, "");
      const std::string path = dir.file(p.file);
      ASSERT_TRUE(dir.exists(p.file)) << r.out;
      const bool mp3 = std::string(p.file).ends_with(".mp3");
      for (const reader& rd : kReaders) {
        if (rd.mp3_only && !mp3) continue;
        SCOPED_TRACE(rd.name);
        const shown s = fields(run_tool(rd.command(path), dir), rd.name);
        EXPECT_EQ(s.title, t.shown_title + p.title_after);
        EXPECT_EQ(s.artist, t.shown_author);
        EXPECT_EQ(s.album, t.shown_title);
        if (s.comment != "?") {
          EXPECT_EQ(s.comment, t.shown_comment);
        }
      }
    }
  }
}

// The ID3 version 1 tag at the end of an MP3 holds ISO 8859-1: the
// characters it has as themselves, Latin Extended-A letters as their base
// letter, others "?"; the title cut by characters before its number.
TEST(ReadersTest, Id3v1InIso8859_1) {
  static const struct {
    const char* name;
    std::vector<std::string> args;
    const char* file;
    std::string title, artist, album;  // the 30-byte fields, zero-padded
  } cases[] = {
      {"chapter file, ISO 8859-1 title", {"-t", "Caf\xE9 \xE0 la radio", "-a", "Łódź Radio Club"}, "Chapter0001.mp3",
       "Caf\xE9 \xE0 la radio - 1", "L\xF3" "dz Radio Club", "Caf\xE9 \xE0 la radio"},
      {"chapter file, Cyrillic cut", {"-t", kCyrillicKept, "-a", "Žluťoučký kůň"}, "Chapter0001.mp3",
       "??????? ? ??????? ??????, - 1", "Zlutouck\xFD kun", "??????? ? ??????? ??????, ????"},
      {"one file", {"-m", "-t", "Caf\xE9 \xE0 la radio", "-a", kCjkKept}, "Chapter.mp3", "Caf\xE9 \xE0 la radio",
       std::string(30, '?'), "Caf\xE9 \xE0 la radio"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    scratch_dir dir;
    const run_result r = run_ditsmith(c.args, "E E CHAPTER T T", dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string bytes = dir.read(c.file);
    ASSERT_GE(bytes.size(), 128u);
    const std::string v1 = bytes.substr(bytes.size() - 128);
    ASSERT_EQ(v1.substr(0, 3), "TAG");
    auto padded = [](const std::string& s) { return s + std::string(30 - s.size(), '\0'); };
    EXPECT_EQ(v1.substr(3, 30), padded(c.title));
    EXPECT_EQ(v1.substr(33, 30), padded(c.artist));
    EXPECT_EQ(v1.substr(63, 30), padded(c.album));
  }
}
