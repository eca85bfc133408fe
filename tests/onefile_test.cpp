// One file with chapter marks (-m) in MP3 and Ogg Vorbis, and M4B (-M),
// proven from the files: the marks as ffprobe and mutagen list them, set
// against where each chapter's first word sounds in the decoded audio
// (libmpg123, libvorbisfile, ffmpeg).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/audio_probe.h"
#include "tests/run_binary.h"
#ifdef DITSMITH_OGG_TESTS
#include "tests/ogg_probe.h"
#endif

namespace {

struct listed_chapter {
  double start = 0, end = 0;  // seconds
  std::string title;
};

// The chapters ffprobe lists, in order.
std::vector<listed_chapter> ffprobe_chapters(const std::string& path, const scratch_dir& dir) {
  tool_result probe = run_tool("ffprobe -v error -show_entries chapter=start_time,end_time:chapter_tags=title "
                               "-of default=nw=1 " + path,
                               dir);
  EXPECT_EQ(probe.status, 0) << probe.err;
  EXPECT_EQ(probe.err, "") << path;
  std::vector<listed_chapter> out;
  std::size_t at = 0, nl;
  while ((nl = probe.out.find('\n', at)) != std::string::npos) {
    const std::string line = probe.out.substr(at, nl - at);
    at = nl + 1;
    if (line.rfind("start_time=", 0) == 0) {
      out.push_back({std::stod(line.substr(11)), 0, ""});
    } else if (line.rfind("end_time=", 0) == 0 && !out.empty()) {
      out.back().end = std::stod(line.substr(9));
    } else if (line.rfind("TAG:title=", 0) == 0 && !out.empty()) {
      out.back().title = line.substr(10);
    }
  }
  return out;
}

// The whole file decoded by ffmpeg: mono 16-bit samples at rate.
pcm ffmpeg_decode(const std::string& path, int rate, const scratch_dir& dir) {
  pcm a;
  a.rate = rate;
  a.channels = 1;
  const std::string raw = dir.file("decoded.raw");
  tool_result decode = run_tool("ffmpeg -nostdin -v error -y -i " + path + " -f s16le -ac 1 " + raw, dir);
  if (decode.status != 0 || !decode.err.empty()) a.error = "ffmpeg: " + decode.err;
  const std::string bytes = dir.read("decoded.raw");
  a.samples.resize(bytes.size() / 2);
  for (std::size_t i = 0; i < a.samples.size(); i++)
    a.samples[i] = static_cast<short>(static_cast<unsigned char>(bytes[2 * i]) | (bytes[2 * i + 1] << 8));
  std::remove(raw.c_str());
  return a;
}

std::vector<segment> tones_of(const pcm& a) {
  std::vector<segment> tones;
  for (const auto& s : segments(a))
    if (s.tone) tones.push_back(s);
  return tones;
}

// The formats of one file with chapter marks.
struct format {
  const char* name;
  std::vector<std::string> args;
  const char* extension;
};

// The threaded MP3 encoder's marks are the one encoder's (see
// ThreadsMakeTheOneEncodersBook); it is among the formats only where
// threads matter.
std::vector<format> formats(bool with_threads) {
  std::vector<format> f = {{"MP3, one encoder", {"-m", "-j", "1"}, "mp3"}};
  if (with_threads) f.push_back({"MP3, threads", {"-m", "-j", "2"}, "mp3"});
#ifdef DITSMITH_OGG_TESTS
  f.push_back({"Ogg Vorbis", {"-m", "-O"}, "ogg"});
#endif
#ifdef DITSMITH_M4B_TESTS
  f.push_back({"M4B", {"-M"}, "m4b"});
#endif
  return f;
}

// Every chapter's audio in its own file: how many elements each holds.
std::vector<int> tones_per_chapter(const std::vector<std::string>& args, const std::string& text) {
  scratch_dir dir;
  std::vector<std::string> all = {"-j", "1"};
  all.insert(all.end(), args.begin(), args.end());
  run_result r = run_ditsmith(all, text, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<int> counts;
  for (const auto& name : dir.list()) {
    pcm a = decode_mp3(dir.file(name));
    EXPECT_EQ(a.error, "") << name;
    counts.push_back(static_cast<int>(tones_of(a).size()));
  }
  return counts;
}

// Each CHAP frame as mutagen reads it ("id start end title"), then the
// top-level CTOC's flags and children.
tool_result mutagen_chapters(const std::string& path, const scratch_dir& dir) {
  return run_tool("/usr/bin/python3 -c 'import sys, mutagen.id3; t = mutagen.id3.ID3(sys.argv[1], load_v1=False); "
                  "[print(c.element_id, c.start_time, c.end_time, c.sub_frames[\"TIT2\"].text[0]) "
                  "for c in t.getall(\"CHAP\")]; "
                  "[print(\"CTOC\", c.element_id, int(c.flags), \" \".join(c.child_element_ids)) "
                  "for c in t.getall(\"CTOC\")]' " + path,
                  dir);
}

}  // namespace

// The console of a one-file run: one file started and finished, a line
// with each chapter's number and title where it begins, and each chapter's
// words and time where it ends.
TEST(OneFileTest, ConsoleShowsEveryChapterInOneFile) {
  static const struct {
    std::vector<std::string> args;
    const char* encoder;
    const char* name;
    std::vector<std::string> files;
  } cases[] = {
      {{"-m"}, "MP3", "Book.mp3", {"Book.mp3"}},
      {{"-m", "-X"}, "MP3", "Book.ogg", {}},  // no output: the names end in .ogg, as ever
#ifdef DITSMITH_M4B_TESTS
      {{"-M"}, "M4B", "Book.m4b", {"Book.m4b"}},
      {{"-X", "-O", "-M"}, "M4B", "Book.m4b", {"Book.m4b"}},  // the last of -X, -O and -M counts
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(join(c.args));
    scratch_dir d;
    std::vector<std::string> args = {"-t", "Book", "-o", "Book"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    run_result r = run_ditsmith(args, "PARIS CHAPTER E ", d.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(stable_output(r.out), banner() +
                                        "Speed: 25wpm, Freq: 600Hz, Chapter: >CHAPTER<, Encoding: ISO 8859-1\n"
                                        "Effective speed: 25wpm, Extra word spaces: 0.0, QRQ: 0min, reset QRQ: yes\n"
                                        "Encoder: " + c.encoder + "\n\n"
                                        "Starting " + c.name + "\n"
                                        "Chapter 0: Book\n"
                                        "words: 1, time: 2s\n"
                                        "Chapter 1: CHAPTER E\n"
                                        "words: 2, time: 3s\n"
                                        "Finishing " + c.name + "\n"
                                        "\n"
                                        "Total words: 3, total time: 6s\n"
                                        "Conversion time: <masked>\n");
    EXPECT_EQ(d.list(), c.files);
  }
}

// Where a chapter mark stands: at the start of its chapter's first word as
// decoders play the file, within 3 ms (an MP3 frame is 52 ms at 11025 Hz,
// an AAC frame 93 ms), in every format and for every way a chapter
// begins. The element counts of the chapters come from the same text
// converted into chapter files.
TEST(OneFileTest, MarksStandWhereChaptersBegin) {
  const std::string accented = "\xC4\x8C" "apek \xE2\x80\x93 V\xC3\xA1lka";  // "Čapek – Válka"
  static const struct {
    const char* name;
    std::vector<std::string> args;
    std::string text;
    std::vector<std::string> titles;  // of every chapter, by number
  } cases[] = {
      {"separator", {}, "CQ DE E. CHAPTER One TEST. CHAPTER Two PARIS 73. ",
       {"Chapter 0", "CHAPTER One TEST.", "CHAPTER Two PARIS 73."}},
      {"word limit", {"-l", "2"}, "E T. T E. I I. S ", {"Chapter 0", "Chapter 1", "Chapter 2", "Chapter 3"}},
      {"seconds limit", {"-d", "1"}, "PARIS E. TEST. EE PARIS. T ",
       {"Chapter 0", "Chapter 1", "Chapter 2", "Chapter 3", "Chapter 4"}},
      {"one chapter only", {}, "PARIS PARIS. ", {"Chapter 0"}},
      {"an empty chapter: the text begins with the separator", {}, "CHAPTER One E. CHAPTER Two T. ",
       {"", "CHAPTER One E.", "CHAPTER Two T."}},
      {"a title with non-ASCII letters", {"-t", accented}, "E. CHAPTER T. ", {accented, "CHAPTER T."}},
  };
  for (const auto& c : cases) {
    // 50 wpm: short audio, the marks as far apart in elements.
    std::vector<std::string> fast = {"-w", "50"};
    fast.insert(fast.end(), c.args.begin(), c.args.end());
    const std::vector<int> per_chapter = tones_per_chapter(fast, c.text);
    // Chapters without sound get no mark.
    std::vector<std::size_t> sounding;
    for (std::size_t k = 0; k < per_chapter.size(); k++)
      if (per_chapter[k] > 0) sounding.push_back(k);
    for (const auto& f : formats(false)) {
      SCOPED_TRACE(std::string(c.name) + ", " + f.name);
      scratch_dir dir;
      std::vector<std::string> args = f.args;
      args.insert(args.end(), fast.begin(), fast.end());
      run_result r = run_ditsmith(args, c.text, dir.path());
      ASSERT_EQ(r.status, 0) << r.err;
      const std::string name = std::string("Chapter.") + f.extension;
      ASSERT_EQ(dir.list(), std::vector<std::string>{name});
      const std::string path = dir.file(name);

      std::vector<listed_chapter> chapters = ffprobe_chapters(path, dir);
      ASSERT_EQ(chapters.size(), sounding.size());
      // ffmpeg plays the M4B, and the MP3 of the first case; libmpg123 and
      // libvorbisfile play the MP3 and Ogg Vorbis books.
      const std::string extension = f.extension;
      std::vector<pcm> decoded;
      if (extension == "m4b" || (extension == "mp3" && &c == cases)) decoded.push_back(ffmpeg_decode(path, 11025, dir));
      if (extension == "mp3") decoded.push_back(decode_mp3(path));
#ifdef DITSMITH_OGG_TESTS
      if (extension == "ogg") decoded.push_back(decode_ogg(path).audio);
#endif
      for (std::size_t k = 0; k < chapters.size(); k++) {
        SCOPED_TRACE(testing::Message() << "chapter " << sounding[k]);
        EXPECT_EQ(chapters[k].title, c.titles[sounding[k]]);
        const int first_tone = std::accumulate(per_chapter.begin(), per_chapter.begin() + static_cast<long>(sounding[k]), 0);
        const double before = k == 0 ? 0.0 : chapters[k - 1].end;
        EXPECT_DOUBLE_EQ(chapters[k].start, before) << "the first covers the start, the others follow it";
        for (const pcm& audio : decoded) {
          ASSERT_EQ(audio.error, "");
          const std::vector<segment> tones = tones_of(audio);
          ASSERT_EQ(static_cast<int>(tones.size()), std::accumulate(per_chapter.begin(), per_chapter.end(), 0));
          if (k + 1 == chapters.size()) {
            EXPECT_NEAR(chapters[k].end, static_cast<double>(audio.samples.size()) / audio.rate, 0.2)
                << "the last chapter ends with the audio";
          }
          if (k == 0) continue;
          EXPECT_NEAR(chapters[k].start, static_cast<double>(tones[first_tone].start) / audio.rate, 0.003);
        }
      }

      if (extension != "mp3") continue;
      // mutagen reads the same chapters from the CHAP frames, and one
      // top-level, ordered CTOC (flags 3) lists them in order.
      tool_result tags = mutagen_chapters(path, dir);
      ASSERT_EQ(tags.status, 0) << tags.err;
      std::string want, children;
      for (std::size_t k = 0; k < chapters.size(); k++) {
        want += "ch" + std::to_string(k) + " " + std::to_string(std::lround(chapters[k].start * 1000)) + " " +
                std::to_string(std::lround(chapters[k].end * 1000)) + " " + chapters[k].title + "\n";
        children += (k ? " ch" : "ch") + std::to_string(k);
      }
      EXPECT_EQ(tags.out, want + "CTOC toc 3 " + children + "\n");
    }
  }
}

namespace {

// Size of the ID3v2 tag the file begins with, header included; 0 when
// there is none.
long id3v2_size(const std::string& bytes) {
  if (bytes.size() < 10 || bytes.compare(0, 3, "ID3") != 0) return 0;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  return 10 + (static_cast<long>(p[6]) << 21 | p[7] << 14 | p[8] << 7 | p[9]);
}

}  // namespace

// The marks are known only at the end. A few fit in the room the tag or
// the comment header left for them and are written in its place; 300 do
// not, and the file is made anew once behind the larger header. Either way
// the file is whole: one tag and every frame after it, or every page in
// order, and every element of its audio.
TEST(OneFileTest, MarksInTheRoomLeftOrAFileMadeAnew) {
  static const struct {
    int chapters;
    bool in_place;
  } cases[] = {{1, true}, {3, true}, {300, false}};
  std::vector<format> kinds = {{"MP3", {"-m", "-j", "1"}, "mp3"}};
#ifdef DITSMITH_OGG_TESTS
  kinds.push_back({"Ogg Vorbis", {"-m", "-O"}, "ogg"});
#endif
  for (const auto& f : kinds) {
    long room_tag = 0;  // the tag of one chapter: the size the file began with
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << f.name << ", " << c.chapters << " chapters");
      scratch_dir dir;
      std::vector<std::string> args = f.args;
      args.insert(args.end(), {"-w", "100", "-c", "X", "-t", "Book"});
      // Chapter k is "X E " (chapter 0 "PARIS PARIS ": a short stream is
      // not taken for MP3 by ffprobe).
      run_result r = run_ditsmith(args, "PARIS PARIS " + repeat("X E ", c.chapters - 1), dir.path());
      ASSERT_EQ(r.status, 0) << r.err;
      const std::string path = dir.file(std::string("Chapter.") + f.extension);
      std::vector<listed_chapter> chapters = ffprobe_chapters(path, dir);
      ASSERT_EQ(chapters.size(), static_cast<size_t>(c.chapters));
      for (int k = 0; k < c.chapters; k++) {
        // The first chapter is titled by the book, the others by their
        // heading line.
        EXPECT_EQ(chapters[k].title, k == 0 ? "Book" : "X E");
        if (k > 0) {
          EXPECT_GT(chapters[k].start, chapters[k - 1].start);
        }
      }
      const int elements = 28 + 5 * (c.chapters - 1);  // PARIS PARIS; X (-..-) and E

      if (std::string(f.extension) == "mp3") {
        const long tag = id3v2_size(dir.read("Chapter.mp3"));
        if (c.chapters == 1) room_tag = tag;
        if (c.in_place) {
          EXPECT_EQ(tag, room_tag) << "rewritten in its place";
        } else {
          EXPECT_GT(tag, room_tag) << "a larger tag, the file made anew";
        }
        mp3_layout layout = read_mp3_layout(path);
        EXPECT_EQ(layout.error, "");
        EXPECT_EQ(layout.v2_tags, 1);
        EXPECT_EQ(layout.v2_version, 3);
        EXPECT_EQ(layout.v1_tags, 1);
        pcm audio = decode_mp3(path);
        ASSERT_EQ(audio.error, "");
        EXPECT_EQ(static_cast<int>(tones_of(audio).size()), elements);
        if (c.chapters == 300) {
          // A CTOC counts up to 255 entries: the top-level one lists two
          // ordered ones (flags 1) of 255 and 45 chapters.
          tool_result tags = mutagen_chapters(path, dir);
          ASSERT_EQ(tags.status, 0) << tags.err;
          std::string first, second;
          for (int k = 0; k < 300; k++) (k < 255 ? first : second) += (k % 255 ? " ch" : "ch") + std::to_string(k);
          const std::string tocs = tags.out.substr(tags.out.find("CTOC"));
          EXPECT_EQ(tocs, "CTOC toc0 1 " + first + "\nCTOC toc1 1 " + second + "\nCTOC toc 3 toc0 toc1\n");
        }
      }
#ifdef DITSMITH_OGG_TESTS
      if (std::string(f.extension) == "ogg") {
        // Rewritten in place, the header keeps the room after its comments;
        // made anew, it has none.
        const long padding = comment_padding(path);
        if (c.in_place) {
          EXPECT_GT(padding, 1000);
        } else {
          EXPECT_EQ(padding, 0);
        }
        ogg_pages pages = read_ogg_pages(path);
        EXPECT_EQ(pages.error, "");
        EXPECT_EQ(pages.bos_serials.size(), 1u);
        EXPECT_TRUE(pages.ends_with_eos);
        ogg_file ogg = decode_ogg(path);
        ASSERT_EQ(ogg.audio.error, "");
        EXPECT_EQ(static_cast<int>(tones_of(ogg.audio).size()), elements);
        EXPECT_EQ(ogg.links.at(0).comments.at("CHAPTER001NAME"), "Book");
        EXPECT_EQ(ogg.links.at(0).comments.at("TITLE"), "Book");
      }
#endif
    }
  }
}

// The threaded encoder's book is the one encoder's, byte for byte, but for
// the audio frames: the same tag with the same marks at its start, the same
// number of frames, the same closing tag.
TEST(OneFileTest, ThreadsMakeTheOneEncodersBook) {
  // About 70 s at 11025 Hz: three segments of the threaded encoder.
  std::string text;
  for (int chapter = 0; chapter < 3; chapter++) text += "CHAPTER " + repeat("PARIS QUICK 73. ", 12);
  scratch_dir one, threads;
  run_result r1 = run_ditsmith({"-m", "-j", "1", "-t", "Book"}, text, one.path());
  run_result r3 = run_ditsmith({"-m", "-j", "3", "-t", "Book"}, text, threads.path());
  ASSERT_EQ(r1.status, 0) << r1.err;
  ASSERT_EQ(r3.status, 0) << r3.err;
  EXPECT_EQ(stable_output(r3.out), stable_output(r1.out));
  const std::string a = one.read("Chapter.mp3"), b = threads.read("Chapter.mp3");
  const long tag = id3v2_size(a);
  ASSERT_GT(tag, 0);
  EXPECT_EQ(b.substr(0, tag), a.substr(0, tag)) << "the tag with the marks";
  EXPECT_EQ(b.substr(b.size() - 128), a.substr(a.size() - 128)) << "the closing tag";
  mp3_layout la = read_mp3_layout(one.file("Chapter.mp3")), lb = read_mp3_layout(threads.file("Chapter.mp3"));
  EXPECT_EQ(la.error, "");
  EXPECT_EQ(lb.error, "");
  EXPECT_EQ(lb.frames, la.frames);
  // The text begins with its separator: chapter 0, the opening silence
  // only, has no mark.
  EXPECT_EQ(ffprobe_chapters(threads.file("Chapter.mp3"), threads).size(), 3u);
}

// Ctrl-C in the middle of a book: the file is finished as at the end, with
// the marks of every chapter begun, and plays to where the conversion
// stopped with no word cut. Without a word, the file goes.
TEST(OneFileTest, InterruptedBookIsCompleteWithItsMarks) {
  for (const auto& f : formats(true)) {
    SCOPED_TRACE(f.name);
    scratch_dir dir;
    std::vector<std::string> args = f.args;
    args.insert(args.end(), {"-l", "20", "-w", "40"});
    // A chapter every 20 words: the interrupt comes in chapter 2 or later,
    // wherever the reader is by then.
    run_result r = run_and_interrupt(args, repeat("PARIS. ", 400), dir.path(), interrupt_when::output_shows("Chapter 2: "));
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string name = std::string("Chapter.") + f.extension;
    EXPECT_TRUE(r.out.ends_with("Caught SIGINT. Terminating.\n")) << r.out;
    EXPECT_EQ(r.out.find("Finishing"), std::string::npos);
    int begun = 0;
    while (r.out.find("Chapter " + std::to_string(begun) + ": ") != std::string::npos) begun++;
    ASSERT_GE(begun, 3);
    const std::string path = dir.file(name);
    std::vector<listed_chapter> chapters = ffprobe_chapters(path, dir);
    EXPECT_EQ(static_cast<int>(chapters.size()), begun) << "a mark for every chapter begun";
    pcm audio;
    if (std::string(f.extension) == "mp3") audio = decode_mp3(path);
#ifdef DITSMITH_OGG_TESTS
    if (std::string(f.extension) == "ogg") audio = decode_ogg(path).audio;
#endif
    if (std::string(f.extension) == "m4b") audio = ffmpeg_decode(path, 11025, dir);
    ASSERT_EQ(audio.error, "");
    const int tones = static_cast<int>(tones_of(audio).size());
    EXPECT_GE(tones, 2 * 20 * 20) << "chapters 0 and 1 whole";
    EXPECT_EQ(tones % 20, 0) << "PARIS and the full stop have 20 elements: no word cut";
    ASSERT_FALSE(chapters.empty());
    EXPECT_NEAR(chapters.back().end, static_cast<double>(audio.samples.size()) / audio.rate, 0.2)
        << "the marks cover the audio written";

    scratch_dir none;
    run_result empty = run_and_interrupt(f.args, "", none.path(), interrupt_when::output_shows("Starting " + name));
    EXPECT_EQ(empty.status, 0);
    EXPECT_TRUE(empty.out.ends_with("Caught SIGINT. Terminating.\nDeleting empty file: " + name + "\n")) << empty.out;
    EXPECT_TRUE(none.list().empty());
  }
}

#ifdef DITSMITH_M4B_TESTS
// M4B: AAC-LC, mono, at the run's rate; the priming the encoder puts first
// is declared, so the audio starts at the first sample rendered, keyed as
// in MP3 and Ogg Vorbis and at the tone's frequency and level; the file
// says it lasts what was rendered (to the millisecond of its time scale),
// and decoders give it in whole AAC frames of 1024 samples.
TEST(M4bTest, TimingToneAndLengthAtEachRate) {
  static const struct {
    std::vector<std::string> args;
    int rate;
    long dit;
    double freq;
  } cases[] = {
      {{"-s", "8000", "-f", "750"}, 8000, 384, 750},
      {{}, 11025, 529, 600},
      {{"-s", "48000", "-b", "64", "-f", "450"}, 48000, 2304, 450},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz " << join(c.args));
    std::vector<std::string> args = {"-M", "-t", "Book", "-a", "A. Writer", "-y", "2026", "-k", "practice"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    scratch_dir dir;
    run_result r = run_ditsmith(args, "PARIS PARIS ", dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string path = dir.file("Chapter.m4b");
    // The opening 100 ms and two words of 50 dits.
    const long rendered = c.rate / 10 + 2 * 50 * c.dit;

    tool_result probe = run_tool("ffprobe -v error -select_streams a:0 -show_entries "
                                 "stream=codec_name,profile,sample_rate,channels,duration:format_tags "
                                 "-of default=nw=1 " + path,
                                 dir);
    EXPECT_EQ(probe.err, "");
    auto info = key_values(probe.out);
    EXPECT_EQ(info["codec_name"], "aac");
    EXPECT_EQ(info["profile"], "LC");
    EXPECT_EQ(info["channels"], "1");
    EXPECT_EQ(info["sample_rate"], std::to_string(c.rate));
    EXPECT_NEAR(std::stod(info["duration"]), static_cast<double>(rendered) / c.rate, 0.001);
    EXPECT_EQ(info["TAG:title"], "Book");
    EXPECT_EQ(info["TAG:album"], "Book");
    EXPECT_EQ(info["TAG:artist"], "A. Writer");
    EXPECT_EQ(info["TAG:date"], "2026");
    EXPECT_EQ(info["TAG:comment"], "practice");
    EXPECT_EQ(info["TAG:genre"], "Audiobook");

    pcm audio = ffmpeg_decode(path, c.rate, dir);
    ASSERT_EQ(audio.error, "");
    EXPECT_EQ(static_cast<long>(audio.samples.size()), (rendered + 1023) / 1024 * 1024);
    const std::vector<segment> runs = segments(audio);
    ASSERT_GE(runs.size(), 4u);
    EXPECT_FALSE(runs[0].tone);
    EXPECT_NEAR(runs[0].length, c.rate / 10, c.rate / 1000) << "the opening 100 ms, no priming before it";
    // PARIS: .--. .- .-. .. ... ; elements of 1 and 3 dits, gaps of 1, 3, 7.
    static const int kParis[] = {1, 3, 3, 1, 1, 3, 1, 3, 1, 1, 1, 1, 1, 1};
    std::vector<segment> tones = tones_of(audio);
    ASSERT_EQ(tones.size(), 28u);
    for (std::size_t i = 0; i < tones.size(); i++)
      EXPECT_NEAR(tones[i].length, kParis[i % 14] * c.dit, kParis[i % 14] * c.dit * 0.03 + 10) << "element " << i;
    EXPECT_NEAR(tones[14].start - tones[13].start - tones[13].length, 7 * c.dit, 7 * c.dit * 0.03 + 10) << "word gap";
    const segment& dah = tones[1];
    EXPECT_NEAR(tone_frequency(audio, dah.start + dah.length / 10, dah.length * 8 / 10), c.freq, c.freq * 0.01);
    EXPECT_NEAR(peak(audio, dah.start, dah.length), 20000, 1500) << "a sine peaks at 20000";
  }
}

// What AAC cannot have ends the run before any file is made, with a
// message that names the option.
TEST(M4bTest, SettingsAacCannotHaveAreRefused) {
  static const struct {
    std::vector<std::string> args;
    const char* err;
  } cases[] = {
      {{"-s", "44000"},
       "Error: Sample rate (-s) 44000 Hz cannot be encoded as AAC; use 7350, 8000, 11025, 12000, 16000, 22050, 24000, "
       "32000, 44100, 48000, 64000, 88200 or 96000.\n"},
      {{"-b", "0"}, "Error: Bit rate (-b) 0 kbit/s cannot be encoded as AAC at 11025 Hz; use 1 to 66.\n"},
      {{"-b", "67"}, "Error: Bit rate (-b) 67 kbit/s cannot be encoded as AAC at 11025 Hz; use 1 to 66.\n"},
      {{"-s", "8000", "-b", "49"}, "Error: Bit rate (-b) 49 kbit/s cannot be encoded as AAC at 8000 Hz; use 1 to 48.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(join(c.args));
    std::vector<std::string> args = {"-M"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    scratch_dir dir;
    run_result r = run_ditsmith(args, "E ", dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, banner());
    EXPECT_TRUE(dir.list().empty());
  }
}

// The M4B encoder is a module found beside the program or where it is
// installed: a program copied away from it ends an M4B run with the
// loader's reason, before any file, and converts to MP3 and tells its
// version as ever.
TEST(M4bTest, WithoutItsModuleAnM4bRunEnds) {
  scratch_dir dir;
  const std::string copy = dir.file("ditsmith");
  tool_result cp = run_tool(std::string("(cp ") + DITSMITH_BINARY + " " + copy + " && cd " + dir.path() +
                                " && printf 'E ' | ./ditsmith -M; echo status $?; printf 'E ' | ./ditsmith -j 1 >/dev/null;"
                                " ./ditsmith --version >/dev/null; echo version $?)",
                            dir);
  EXPECT_NE(cp.out.find("status 1\nversion 0\n"), std::string::npos) << cp.out;
  EXPECT_EQ(cp.err.rfind("Error: Can't load the M4B encoder: ", 0), 0u) << cp.err;
  EXPECT_NE(cp.err.find("ditsmith-m4b.so"), std::string::npos) << cp.err;
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"Chapter0000.mp3", "ditsmith"}));
}
#endif

// Faults keep what the one file had: a full disk ends the run with the
// message of a failed write and the MP3 book playable up to there (its
// chapter marks, written at the end, are not there); an error that is not
// the disk's (the buffers cannot grow for a word of 22 minutes, under a
// limit on memory) still finishes an M4B book, with its index and the
// chapters begun, as far as it got.
TEST(OneFileTest, FaultsKeepWhatWasWritten) {
  for (const char* threads : {"1", "2"}) {
    SCOPED_TRACE(testing::Message() << "MP3, full disk, -j " << threads);
    scratch_dir dir;
    run_result r = run_ditsmith({"-m", "-j", threads}, repeat("PARIS ", 10) + "CHAPTER " + repeat("PARIS ", 400),
                                dir.path(), run_limits{60 * 1024, -1, -1});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.starts_with("Error: Writing ") &&
                r.err.ends_with("b to file Chapter.mp3 failed: File too large. Exit.\n"))
        << r.err;
    EXPECT_EQ(r.out.find("Finishing"), std::string::npos);
    pcm audio = decode_mp3(dir.file("Chapter.mp3"));
    EXPECT_EQ(audio.error, "");
    EXPECT_GE(static_cast<int>(tones_of(audio).size()), 10 * 14) << "chapter 0 and more";
  }
#if defined(DITSMITH_M4B_TESTS) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  // (The sanitizers need far more address space than the limit leaves.)
  SCOPED_TRACE("M4B, the buffers cannot grow");
  scratch_dir dir;
  run_result r = run_ditsmith({"-M"}, repeat("PARIS ", 4) + "CHAPTER |w2 " + std::string(1000, '0') + " ", dir.path(),
                              run_limits{-1, 512L << 20, -1});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.starts_with("Error: Can't realloc ")) << r.err;
  const std::string path = dir.file("Chapter.m4b");
  std::vector<listed_chapter> chapters = ffprobe_chapters(path, dir);
  ASSERT_EQ(chapters.size(), 2u);
  EXPECT_EQ(chapters[1].title, "CHAPTER " + std::string(67, '0')) << "its heading line, cut to 75 characters";
  pcm audio = ffmpeg_decode(path, 11025, dir);
  ASSERT_EQ(audio.error, "");
  EXPECT_EQ(tones_of(audio).size(), 4u * 14 + 19) << "PARIS four times and CHAPTER";
#endif
}

// Marks where a listener expects them, titled as a listener reads them: a
// plain text's chapter by its heading line (the separator and the rest of
// its line), the first chapter by the book's title (-t, else the input
// file's name, else "Chapter 0"), never a bare " - N"; each mark at its
// chapter's first sound, so that silence (the opening 100 ms before a text
// that begins with its separator, a pause that opens a chapter) makes no
// chapter of its own and stays with the one before.
TEST(OneFileTest, MarksAtTheFirstSoundTitledByHeadings) {
  static const struct {
    const char* name;
    std::vector<std::string> args;
    const char* file;  // the input, in the run's directory; none: standard input
    std::string text;
    std::vector<std::string> titles;
    const char* book;  // the file's title tag
  } cases[] = {
      {"a text that begins with its separator", {}, nullptr, "CHAPTER One\nE E. CHAPTER Two\nT T. ",
       {"CHAPTER One", "CHAPTER Two"}, ""},
      {"a chapter opened by a pause", {"-l", "2", "-t", "Pause"}, nullptr, "E E. |S1500 T T. ",
       {"Pause", "Pause (2)"}, "Pause"},
      {"the book's title first", {"-t", "Storm Book"}, nullptr, "E E.\nCHAPTER IV. The Storm\nT T. ",
       {"Storm Book", "CHAPTER IV. The Storm"}, "Storm Book"},
      {"the input file's name", {}, "storm.txt", "E E.\nCHAPTER IV. The Storm\nT T. ",
       {"storm", "CHAPTER IV. The Storm"}, "storm"},
      {"neither", {}, nullptr, "E E.\nCHAPTER IV.   The  Storm\nT T. ", {"Chapter 0", "CHAPTER IV. The Storm"}, ""},
      {"an ISO 8859-1 heading", {}, nullptr, "E.\nCHAPTER \xC6gir \xE0 la mer\nT. ",
       {"Chapter 0", "CHAPTER Ægir à la mer"}, ""},
      {"a heading cut by characters", {}, nullptr, "E.\nCHAPTER " + repeat("Море ", 20) + "\nT. ",
       {"Chapter 0", "CHAPTER Море Море Море Море Море Море Море Море Море Море Море Море Море Мо"}, ""},
  };
  for (const format& f : formats(false)) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(f.name) + ": " + c.name);
      scratch_dir dir;
      std::vector<std::string> args = f.args;
      args.insert(args.end(), c.args.begin(), c.args.end());
      if (c.file != nullptr) {
        dir.write(c.file, c.text);
        args.push_back(c.file);
      }
      const run_result r = run_ditsmith(args, c.file != nullptr ? "" : c.text, dir.path());
      ASSERT_EQ(r.status, 0) << r.err;
      for (const std::string& title : c.titles) EXPECT_NE(r.out.find(": " + title + "\n"), std::string::npos) << r.out;
      const std::string path = dir.file(std::string("Chapter.") + f.extension);
      const std::vector<listed_chapter> chapters = ffprobe_chapters(path, dir);
      ASSERT_EQ(chapters.size(), c.titles.size()) << r.out;
      const pcm audio = f.extension == std::string("mp3") ? decode_mp3(path) : ffmpeg_decode(path, 11025, dir);
      ASSERT_EQ(audio.error, "");
      const std::vector<segment> tones = tones_of(audio);
      for (std::size_t i = 0; i < chapters.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(chapters[i].title, c.titles[i]);
        if (i == 0) {
          EXPECT_EQ(chapters[i].start, 0.0);
          continue;
        }
        // The chapter's first element begins at its mark.
        const double start = chapters[i].start;
        const auto first = std::find_if(tones.begin(), tones.end(), [&](const segment& s) {
          return static_cast<double>(s.start) / audio.rate >= start - 0.01;
        });
        ASSERT_NE(first, tones.end());
        EXPECT_NEAR(static_cast<double>(first->start) / audio.rate, start, 0.01);
      }
      const tool_result tag = run_tool(
          "ffprobe -v error -show_entries format_tags=title:stream_tags=title -of default=nw=1:nk=1 " + path, dir);
      EXPECT_EQ(tag.out, c.book[0] != '\0' ? std::string(c.book) + "\n" : "");
    }
  }
}

#ifdef DITSMITH_M4B_TESTS
// An M4B calls itself an audio book ("M4B " major brand, as ExifTool and
// ffprobe read it); its bit rate is -b where the signal needs it (noise);
// a book of more than 255 marks has them all in the chapter track (ffprobe),
// the first 255 in the Nero list (mutagen), and a warning says so.
TEST(M4bTest, AudioBookBrandBitRateAndManyChapters) {
  static const struct {
    const char* name;
    std::vector<std::string> args;
    std::string text;
    std::size_t marks;     // in the chapter track
    std::size_t nero;      // in the Nero list
    int kbps;              // the stream's, within 10 %; 0: not measured
    const char* err;
  } cases[] = {
      {"noise at 48 kbit/s", {"-N", "10", "-r", "7", "-b", "48"}, repeat("PARIS ", 20), 1, 1, 48, ""},
      {"noise at 32 kbit/s, 22050 Hz", {"-N", "10", "-r", "7", "-b", "32", "-s", "22050"}, repeat("PARIS ", 20), 1,
       1, 32, ""},
      {"300 chapters", {"-w", "100", "-c", "X"}, "PARIS " + repeat("X E ", 299), 300, 255, 0,
       "Warning: 300 chapter marks: players that read the Nero chapter list (VLC, mutagen, many Android players) "
       "show the first 255; the chapter track (Apple players, FFmpeg) has them all.\n"},
      {"255 chapters", {"-w", "100", "-c", "X"}, "PARIS " + repeat("X E ", 254), 255, 255, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    scratch_dir dir;
    std::vector<std::string> args = {"-M"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const run_result r = run_ditsmith(args, c.text, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, c.err);
    const std::string path = dir.file("Chapter.m4b");
    EXPECT_EQ(run_tool("exiftool -s3 -MajorBrand " + path, dir).out, "Apple iTunes AAC-LC (.M4B) Audio Book\n");
    EXPECT_EQ(run_tool("ffprobe -v error -show_entries format_tags=major_brand -of csv=p=0 " + path, dir).out, "M4B \n");
    EXPECT_EQ(ffprobe_chapters(path, dir).size(), c.marks);
    const tool_result nero = run_tool(
        "/usr/bin/python3 -c 'import sys, mutagen.mp4; print(len(mutagen.mp4.MP4(sys.argv[1]).chapters))' " + path, dir);
    EXPECT_EQ(nero.out, std::to_string(c.nero) + "\n") << nero.err;
    if (c.kbps == 0) continue;
    const tool_result rate =
        run_tool("ffprobe -v error -select_streams a:0 -show_entries stream=bit_rate -of csv=p=0 " + path, dir);
    EXPECT_NEAR(std::stod(rate.out), c.kbps * 1000.0, c.kbps * 100.0);
  }
}
#endif
