// The files as the readers users have show them: ffprobe, mutagen,
// MediaInfo, ExifTool and eyeD3 read the tags of every path (chapter files,
// one file, M4B) in every format, with titles in Cyrillic, CJK and ISO
// 8859-1 bytes, long enough to be cut; and the durations of MP3 files,
// which begin with an Info frame, on every path, with ffmpeg and libmpg123
// decoding from the first sample rendered.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/audio_probe.h"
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

namespace {

// A number a reader printed, or NaN.
double number_of(const tool_result& r, const std::string& reader) {
  EXPECT_EQ(r.status, 0) << reader << ": " << r.err;
  EXPECT_EQ(r.err, "") << reader;
  char* end = nullptr;
  const double v = std::strtod(r.out.c_str(), &end);
  return end == r.out.c_str() ? NAN : v;
}

// Samples ffmpeg decodes from the file (at its own rate, checked).
std::size_t ffmpeg_samples(const std::string& path, int rate, const scratch_dir& dir) {
  const tool_result r = run_tool("ffmpeg -nostdin -v error -i " + path + " -ac 1 -ar " + std::to_string(rate) +
                                     " -f s16le - | wc -c",
                                 dir);
  EXPECT_EQ(r.err, "") << path;
  return std::strtoul(r.out.c_str(), nullptr, 10) / 2;
}

// The Info (or Xing) frame's frame count, after the ID3 version 2 tag.
long info_frames(const std::string& bytes) {
  const std::size_t at = std::min(bytes.find("Info"), bytes.find("Xing"));
  if (at == std::string::npos || at + 12 > bytes.size()) return -1;
  long n = 0;
  for (std::size_t i = at + 8; i < at + 12; i++) n = n << 8 | static_cast<unsigned char>(bytes[i]);
  return n;
}

}  // namespace

// Every MP3 begins with a complete Info frame, on every path: readers that
// trim the encoder delay and padding it gives (mutagen, and ffmpeg and
// libmpg123 decoding) show the rendered length within one MPEG frame, and
// decode it exactly, from the first sample
// rendered (the first element where it was rendered); ffprobe, from its
// start time to the end of the last frame, shows the library's padding
// after it (less the decoder's 529 samples: under two frames); readers
// that count whole frames (MediaInfo, ExifTool, eyeD3) show the frames the
// Info frame counts, the rendered length plus the encoder's delay (576
// samples) and that padding. The rendered length is the Ogg Vorbis file's,
// whose granule positions count it exactly.
#ifdef DITSMITH_OGG_TESTS
TEST(ReadersTest, DurationsFromTheInfoFrame) {
  static const struct {
    const char* path;
    std::vector<std::string> args;
    const char* file;
  } paths[] = {
      {"chapter file, one encoder", {"-j", "1"}, "Chapter0001.mp3"},
      {"chapter file, threads", {"-j", "3"}, "Chapter0001.mp3"},
      {"one file, one encoder", {"-j", "1", "-m"}, "Chapter.mp3"},
      {"one file, threads", {"-j", "3", "-m"}, "Chapter.mp3"},
  };
  static const struct {
    std::vector<std::string> args;
    int rate;
  } rates[] = {
      {{"-s", "11025", "-b", "16"}, 11025},  // a frame too small for the tag: a Xing frame of its own rate
      {{"-s", "8000", "-b", "8"}, 8000},
      {{"-s", "44100", "-b", "64"}, 44100},  // the tag in a frame of the stream's rate
  };
  // Two chapters of about 14 s each: the threads' segments (24 s at 11025
  // Hz, 5.5 s at 44100) end inside them.
  const std::string chapter = repeat("PARIS CQ DE TEST ", 6);
  const std::string text = chapter + "CHAPTER two " + chapter;
  for (const auto& r : rates) {
    // The rendered length of the second chapter, and of the whole text.
    scratch_dir ogg_dir;
    std::vector<std::string> ogg_args = r.args;
    ogg_args.push_back("-O");
    ASSERT_EQ(run_ditsmith(ogg_args, text, ogg_dir.path()).status, 0);
    ogg_args.push_back("-m");
    scratch_dir ogg_book;
    ASSERT_EQ(run_ditsmith(ogg_args, text, ogg_book.path()).status, 0);
    const long rendered_chapter = static_cast<long>(
        ffmpeg_samples(ogg_dir.file("Chapter0001.ogg"), r.rate, ogg_dir));
    const long rendered_book = static_cast<long>(ffmpeg_samples(ogg_book.file("Chapter.ogg"), r.rate, ogg_book));
    ASSERT_GT(rendered_chapter, r.rate * 10);
    const long frame = r.rate >= 32000 ? 1152 : 576;
    for (const auto& p : paths) {
      SCOPED_TRACE(std::string(p.path) + ", " + std::to_string(r.rate) + " Hz");
      scratch_dir dir;
      std::vector<std::string> args = r.args;
      args.insert(args.end(), p.args.begin(), p.args.end());
      const run_result run = run_ditsmith(args, text, dir.path());
      ASSERT_EQ(run.status, 0) << run.err;
      const std::string path = dir.file(p.file);
      const long rendered = std::string(p.file) == "Chapter.mp3" ? rendered_book : rendered_chapter;
      const double seconds = static_cast<double>(rendered) / r.rate, one_frame = static_cast<double>(frame) / r.rate;

      // Decoded from the first sample rendered to the last.
      const pcm mpg123 = decode_mp3(path);
      ASSERT_EQ(mpg123.error, "");
      EXPECT_EQ(static_cast<long>(mpg123.samples.size()), rendered) << "libmpg123";
      EXPECT_EQ(static_cast<long>(ffmpeg_samples(path, r.rate, dir)), rendered) << "ffmpeg";
      const std::vector<segment> parts = segments(mpg123);
      ASSERT_FALSE(parts.empty());
      const segment first = parts.front().tone ? parts.front() : parts[1];
      // The run opens with 100 ms of silence; the second chapter's file
      // opens with its first word.
      const long opening = std::string(p.file) == "Chapter.mp3" ? r.rate / 10 : 0;
      EXPECT_NEAR(first.start, opening, r.rate / 1000) << "the first element where it was rendered";

      // The Info frame counts the file's audio frames.
      const mp3_layout layout = read_mp3_layout(path);
      ASSERT_EQ(layout.error, "");
      EXPECT_EQ(info_frames(dir.read(p.file)), layout.frames - 1);

      const double mutagen = number_of(
          run_tool("/usr/bin/python3 -c 'import sys, mutagen.mp3; print(mutagen.mp3.MP3(sys.argv[1]).info.length)' " +
                       path, dir),
          "mutagen");
      EXPECT_NEAR(mutagen, seconds, one_frame) << "mutagen";
      const tool_result probe = run_tool(
          "ffprobe -v error -select_streams a:0 -show_entries stream=start_time,duration -of csv=p=0 " + path, dir);
      ASSERT_EQ(probe.status, 0) << probe.err;
      const double start = std::strtod(probe.out.c_str(), nullptr);
      const double duration = std::strtod(probe.out.c_str() + probe.out.find(',') + 1, nullptr);
      // ffprobe counts from the first sample rendered to the end of the last
      // frame: the padding, less the decoder's delay, stays after it.
      EXPECT_GE(duration - start, seconds - 1e-6) << "ffprobe: " << probe.out;
      EXPECT_LT(duration - start, seconds + 2 * one_frame) << "ffprobe: " << probe.out;

      // Whole frames: the rendered length, the encoder's delay and the
      // padding (the decoder's delay to less than a frame more).
      const double whole_frames = static_cast<double>(layout.frames - 1) * frame / r.rate;
      EXPECT_GE(whole_frames - seconds, (576.0 + 529) / r.rate);
      EXPECT_LT(whole_frames - seconds, (576.0 + 529 + 2 * frame) / r.rate);
      const double mediainfo =
          number_of(run_tool("mediainfo '--Inform=Audio;%Duration%' " + path, dir), "mediainfo") / 1000;
      EXPECT_NEAR(mediainfo, whole_frames, 0.0015) << "mediainfo";
      const double exiftool = number_of(run_tool("exiftool -n -s3 -Duration " + path, dir), "exiftool");
      EXPECT_NEAR(exiftool, whole_frames, 0.001) << "exiftool";
      const double eyed3 = number_of(
          run_tool("/usr/bin/python3 -c 'import sys, eyed3; print(eyed3.load(sys.argv[1]).info.time_secs)' " + path,
                   dir),
          "eyeD3");
      EXPECT_NEAR(eyed3, whole_frames, 0.0101) << "eyeD3 (to the hundredth)";
    }
  }
}
#endif
