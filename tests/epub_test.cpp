// Books as they come: EPUB 3 made by pandoc from a short novel written for
// these tests, EPUB 2 made by a Python zipfile script with the unevenness of
// real books, and that book with one fault each. What a listener hears is
// read back from the decoded chapter files; the tags and the cover are read
// by mutagen and ffprobe.
#include <unistd.h>

#include <csignal>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/audio_probe.h"
#include "tests/run_binary.h"

namespace {

// Fast and short: 40 wpm at the default 11025 Hz.
const std::vector<std::string> kQuick = {"-w", "40"};
constexpr long kDit = 330;  // samples


// The character of each code the books use; "=" is also the paragraph sign.
const std::map<std::string, std::string>& letters() {
  static const std::map<std::string, std::string> table = {
      {".-", "A"},     {"-...", "B"},   {"-.-.", "C"},   {"-..", "D"},    {".", "E"},      {"..-.", "F"},
      {"--.", "G"},    {"....", "H"},   {"..", "I"},     {".---", "J"},   {"-.-", "K"},    {".-..", "L"},
      {"--", "M"},     {"-.", "N"},     {"---", "O"},    {".--.", "P"},   {"--.-", "Q"},   {".-.", "R"},
      {"...", "S"},    {"-", "T"},      {"..-", "U"},    {"...-", "V"},   {".--", "W"},    {"-..-", "X"},
      {"-.--", "Y"},   {"--..", "Z"},   {"-----", "0"},  {".----", "1"},  {"..---", "2"},  {"...--", "3"},
      {"....-", "4"},  {".....", "5"},  {"-....", "6"},  {"--...", "7"},  {"---..", "8"},  {"----.", "9"},
      {".-.-.-", "."}, {"--..--", ","}, {"..--..", "?"}, {".----.", "'"}, {".-..-.", "\""}, {"-....-", "-"},
      {"---...", ":"}, {"-...-", "="},  {"..-..", "\xC3\x89"},
  };
  return table;
}

// What a listener hears in the file: characters, words apart by one blank,
// the paragraph sign as "=", a code the table lacks as "#".
std::string heard(const std::string& path) {
  const pcm audio = decode_mp3(path);
  EXPECT_EQ(audio.error, "") << path;
  std::string text, code;
  const auto end_character = [&] {
    if (code.empty()) return;
    auto it = letters().find(code);
    text += it == letters().end() ? "#" : it->second;
    code.clear();
  };
  for (const segment& s : segments(audio)) {
    if (s.tone) {
      code += s.length < 2 * kDit ? '.' : '-';
      continue;
    }
    if (s.length >= 2 * kDit) end_character();
    if (s.length >= 4 * kDit && !text.empty() && text.back() != ' ') text += ' ';
  }
  end_character();
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The ID3v2 frames mutagen reads, "id=value" lines; "cover=" tells whether
// the front cover's bytes are those of the named image ("none" without one).
std::map<std::string, std::string> mp3_tags(const std::string& path, const std::string& image,
                                            const scratch_dir& dir) {
  tool_result t = run_tool(
      "/usr/bin/python3 -c 'import sys, mutagen.id3; t = mutagen.id3.ID3(sys.argv[1], load_v1=False); "
      "[print(k + \"=\" + str(t[k])) for k in (\"TIT2\", \"TPE1\", \"TALB\", \"TDRC\", \"TRCK\") if k in t]; "
      "a = t.getall(\"APIC\"); "
      "print(\"cover=\" + (\"none\" if not a else \"%s %d %s\" % (a[0].mime, a[0].type, "
      "a[0].data == open(sys.argv[2], \"rb\").read())))' " +
          path + " " + image,
      dir);
  EXPECT_EQ(t.status, 0) << t.err;
  return key_values(t.out);
}

std::map<std::string, std::string> ogg_tags(const std::string& path, const std::string& image,
                                            const scratch_dir& dir) {
  tool_result t = run_tool(
      "/usr/bin/python3 -c 'import sys, base64, mutagen.oggvorbis, mutagen.flac; "
      "f = mutagen.oggvorbis.OggVorbis(sys.argv[1]); "
      "[print(k + \"=\" + f[k][0]) for k in (\"title\", \"artist\", \"album\", \"date\", \"tracknumber\", "
      "\"tracktotal\") if k in f]; "
      "p = [mutagen.flac.Picture(base64.b64decode(v)) for v in f.get(\"metadata_block_picture\", [])]; "
      "print(\"cover=\" + (\"none\" if not p else \"%s %d %s\" % (p[0].mime, p[0].type, "
      "p[0].data == open(sys.argv[2], \"rb\").read())))' " +
          path + " " + image,
      dir);
  EXPECT_EQ(t.status, 0) << t.err;
  return key_values(t.out);
}

// ffprobe's view of a file's tags, "TAG:key=value" lines.
std::map<std::string, std::string> probed_tags(const std::string& path, const scratch_dir& dir) {
  tool_result t = run_tool("ffprobe -v error -show_entries format_tags -of default=nw=1 " + path, dir);
  EXPECT_EQ(t.status, 0);
  EXPECT_EQ(t.err, "");
  std::map<std::string, std::string> out;
  for (const auto& [key, value] : key_values(t.out)) {
    std::string k = key.substr(4);  // "TAG:"
    for (char& c : k) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    out[k] = value;
  }
  return out;
}

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

}  // namespace

// The books are made by tests/make_books.sh, once for the whole run (a
// CTest fixture), or here when the folder has none.
class EpubTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::string ready = std::string(DITSMITH_EPUB_BOOKS) + "/ready";
    if (access(ready.c_str(), F_OK) == 0) return;
    scratch_dir log;
    tool_result r = run_tool(std::string(DITSMITH_SOURCE_DIR) + "/tests/make_books.sh " + DITSMITH_EPUB_BOOKS, log);
    ASSERT_EQ(r.status, 0) << r.err;
  }

  static std::string book(const std::string& name) { return std::string(DITSMITH_EPUB_BOOKS) + "/" + name; }
};

// pandoc's EPUB 3: the title page is chapter 0, each chapter a file with
// its text and nothing else (no note, no table of contents, no paragraph
// sign after the last paragraph), the listing before the totals.
TEST_F(EpubTest, NovelIsHeardChapterByChapter) {
  scratch_dir d;
  run_result r = run_ditsmith(with(kQuick, {book("novel.epub")}), "", d.path());
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(stable_output(r.out), banner() +
                                      "Speed: 40wpm, Freq: 600Hz, Chapter: >table of contents<, Encoding: UTF-8\n"
                                      "Effective speed: 40wpm, Extra word spaces: 0.0, QRQ: 0min, reset QRQ: yes\n"
                                      "Encoder: MP3\n\n"
                                      "Starting Chapter0000.mp3\nwords: 8, time: 14s\nFinishing Chapter0000.mp3\n\n"
                                      "Starting Chapter0001.mp3\nwords: 18, time: 21s\nFinishing Chapter0001.mp3\n\n"
                                      "Starting Chapter0002.mp3\nwords: 11, time: 16s\nFinishing Chapter0002.mp3\n\n"
                                      "Starting Chapter0003.mp3\nwords: 9, time: 11s\nFinishing Chapter0003.mp3\n\n"
                                      "Chapter   Words      Time  Title\n"
                                      "      0       8       14s  The Lighthouse Keeper\n"
                                      "      1      18       21s  Arrival\n"
                                      "      2      11       16s  The Storm\n"
                                      "      3       9       11s  Morning\n"
                                      "\n"
                                      "Total words: 46, total time: 01:03\n"
                                      "Conversion time: <masked>\n");
  EXPECT_EQ(d.list(), (std::vector<std::string>{"Chapter0000.mp3", "Chapter0001.mp3", "Chapter0002.mp3",
                                                "Chapter0003.mp3"}));
  static const char* const want[] = {
      "THE LIGHTHOUSE KEEPER = ADA WRITER = 2021-03-04",
      "ARRIVAL = OLD TOM KEPT THE LIGHT. HE SAID, \"THE SEA IS CALM TONIGHT.\" = IT WAS NOT.",
      "THE STORM = WAVES BROKE OVER THE ROCKS. TOM'S LAMP BURNED.",
      "MORNING = THE SUN ROSE. THE SHIPS WERE SAFE.",
  };
  for (int i = 0; i < 4; i++) EXPECT_EQ(heard(d.file("Chapter000" + std::to_string(i) + ".mp3")), want[i]) << i;
}

// Titles, album, artist, year, track of total and the front cover, as
// mutagen and ffprobe read them; ID3v1 keeps the chapter number.
TEST_F(EpubTest, NovelTagsAndCover) {
  scratch_dir d;
  run_result r = run_ditsmith(with(kQuick, {book("novel.epub")}), "", d.path());
  ASSERT_EQ(r.status, 0) << r.err;
  static const struct {
    const char* title;
    const char* v1_title;
  } chapters[] = {{"The Lighthouse Keeper", "The Lighthouse Keeper - 0"},
                  {"Arrival", "Arrival - 1"},
                  {"The Storm", "The Storm - 2"},
                  {"Morning", "Morning - 3"}};
  for (int i = 0; i < 4; i++) {
    const std::string path = d.file("Chapter000" + std::to_string(i) + ".mp3");
    SCOPED_TRACE(path);
    auto v2 = mp3_tags(path, book("cover.png"), d);
    EXPECT_EQ(v2["TIT2"], chapters[i].title);
    EXPECT_EQ(v2["TALB"], "The Lighthouse Keeper");
    EXPECT_EQ(v2["TPE1"], "Ada Writer");
    EXPECT_EQ(v2["TDRC"], "2021");
    EXPECT_EQ(v2["TRCK"], std::to_string(i + 1) + "/4");
    EXPECT_EQ(v2["cover"], "image/png 3 True");
    auto probed = probed_tags(path, d);
    EXPECT_EQ(probed["title"], chapters[i].title);
    EXPECT_EQ(probed["track"], std::to_string(i + 1) + "/4");
    const id3v1 v1 = read_id3v1(path);
    EXPECT_EQ(v1.title, chapters[i].v1_title);
    EXPECT_EQ(v1.album, "The Lighthouse Keeper");
    EXPECT_EQ(v1.track, i + 1);
  }
}

TEST_F(EpubTest, OggCarriesTitlesTrackTotalAndCover) {
  scratch_dir d;
  run_result r = run_ditsmith(with(kQuick, {"-O", book("novel.epub")}), "", d.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  for (int i = 0; i < 4; i++) {
    const std::string path = d.file("Chapter000" + std::to_string(i) + ".ogg");
    SCOPED_TRACE(path);
    auto tags = ogg_tags(path, book("cover.png"), d);
    EXPECT_EQ(tags["title"], i == 0 ? "The Lighthouse Keeper" : i == 1 ? "Arrival" : i == 2 ? "The Storm" : "Morning");
    EXPECT_EQ(tags["album"], "The Lighthouse Keeper");
    EXPECT_EQ(tags["artist"], "Ada Writer");
    EXPECT_EQ(tags["date"], "2021");
    EXPECT_EQ(tags["tracknumber"], std::to_string(i + 1));
    EXPECT_EQ(tags["tracktotal"], "4");
    EXPECT_EQ(tags["cover"], "image/png 3 True");
    // ffmpeg sees the picture as the file's attached cover.
    tool_result streams = run_tool(
        "ffprobe -v error -show_entries stream=codec_name:stream_disposition=attached_pic -of csv=p=0 " + path, d);
    EXPECT_EQ(streams.out, "vorbis,0\npng,1\n");
  }
}

// An EPUB 2 book with an NCX only: the wrapper's title page is chapter 0,
// the parts' title pages go with their first chapters, a chapter begins in
// the middle of a file the spine names twice (read once), the notes out of
// the reading order and the contents page are not read, a link that
// misses its folder finds its file, a page that is not well-formed is
// recovered with one warning, and a warning names chapter, file and line.
TEST_F(EpubTest, Epub2ChaptersFromTheNcx) {
  scratch_dir d;
  run_result r = run_ditsmith(with(kQuick, {book("tern.epub")}), "", d.path());
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.err,
            "Warning: OEBPS/ch4.xhtml is not well-formed XHTML (line 9); read as HTML.\n"
            "Warning: Don't know CW for '~'. [\"Chapter 1\", OEBPS/ch1.xhtml, line 8]\n");
  const std::string out = stable_output(r.out);
  EXPECT_EQ(out.substr(out.find("Chapter   Words")),
            "Chapter   Words      Time  Title\n"
            "      0       7        7s  The Towers of Tern\n"
            "      1      22       25s  Chapter 1\n"
            "      2       7       10s  Chapter 2\n"
            "      3       7        8s  Chapter 3\n"
            "      4      17       18s  Chapter 4: Caf\xC3\xA9\n"
            "\n"
            "Total words: 60, total time: 01:09\n"
            "Conversion time: <masked>\n");
  static const char* const want[] = {
      "THE TOWERS OF TERN = BO AUTHOR",
      "PART ONE = THE NORTH TOWER = CHAPTER 1 = ANN RANG THE BELL AT DAWN.1 = GULLS CRIED OVER THE BAY.",
      "CHAPTER 2 = THE TIDE CAME IN-SLOWLY.",
      "CHAPTER 3 = NIGHT FELL ON TERN.",
      "PART TWO = THE SOUTH TOWER = CHAPTER 4: CAF\xC3\x89 = TEA AND BREAD = THE END.",
  };
  for (int i = 0; i < 5; i++) EXPECT_EQ(heard(d.file("Chapter000" + std::to_string(i) + ".mp3")), want[i]) << i;

  // A title beyond ASCII: whole in ID3v2, in ISO 8859-1 in ID3v1; the
  // book's first author only (the other creator illustrated it).
  auto v2 = mp3_tags(d.file("Chapter0004.mp3"), book("cover.jpg"), d);
  EXPECT_EQ(v2["TIT2"], "Chapter 4: Caf\xC3\xA9");
  EXPECT_EQ(v2["TPE1"], "Bo Author");
  EXPECT_EQ(v2["TDRC"], "1998");
  EXPECT_EQ(v2["TRCK"], "5/5");
  EXPECT_EQ(v2["cover"], "image/jpeg 3 True");
  EXPECT_EQ(read_id3v1(d.file("Chapter0004.mp3")).title, "Chapter 4: Caf\xE9 - 4");
}

// Options given on the command line or in the configuration file win over
// what the book says; -D picks the level of the table of contents, -K
// keeps the notes, -P leaves the cover out, -l splits a chapter into
// numbered parts of its title.
TEST_F(EpubTest, OptionsShapeTheBook) {
  static const struct {
    const char* name;
    const char* config;
    std::vector<std::string> args;
    const char* book;
    const char* listing;  // titles of the files, in order
    std::map<std::string, std::string> tags;  // of file 0
  } cases[] = {
      {"-t, -a, -y", nullptr, {"-t", "My Title", "-a", "Me", "-y", "1950"}, "novel.epub",
       "My Title|Arrival|The Storm|Morning",
       {{"TIT2", "My Title"}, {"TALB", "My Title"}, {"TPE1", "Me"}, {"TDRC", "1950"}, {"TRCK", "1/4"}}},
      {"the configuration file", "a=Someone\ny=1900\n", {}, "novel.epub", "The Lighthouse Keeper|Arrival|The Storm|Morning",
       {{"TIT2", "The Lighthouse Keeper"}, {"TPE1", "Someone"}, {"TDRC", "1900"}}},
      {"-P", nullptr, {"-P"}, "novel.epub", "The Lighthouse Keeper|Arrival|The Storm|Morning", {{"cover", "none"}}},
      {"-D 1: the wrapper is the one chapter", nullptr, {"-D", "1"}, "tern.epub", "The Towers of Tern",
       {{"TRCK", "1/1"}}},
      {"-D 2: the parts", nullptr, {"-D", "2"}, "tern.epub", "The Towers of Tern|Part One|Part Two",
       {{"TRCK", "1/3"}}},
      {"-D 3: the chapters, as the automatic rule finds them here", nullptr, {"-D", "3"}, "tern.epub",
       "The Towers of Tern|Chapter 1|Chapter 2|Chapter 3|Chapter 4: Caf\xC3\xA9", {{"TRCK", "1/5"}}},
      {"-l: parts of a chapter, no total", nullptr, {"-l", "5"}, "novel.epub",
       "The Lighthouse Keeper|Arrival|Arrival (2)|The Storm|The Storm (2)|Morning|Morning (2)",
       {{"TRCK", "1"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    scratch_dir d;
    if (c.config != nullptr) d.write("ditsmith.conf", c.config);
    run_result r = run_ditsmith(with(with(kQuick, c.args), {book(c.book)}), "", d.path());
    ASSERT_EQ(r.status, 0) << r.err;
    std::string titles;
    const std::string out = r.out.substr(r.out.find("Chapter   Words"));
    for (std::size_t at = out.find('\n') + 1; out.compare(at, 1, "\n") != 0; at = out.find('\n', at) + 1) {
      if (!titles.empty()) titles += "|";
      titles += out.substr(at + 27, out.find('\n', at) - at - 27);
    }
    EXPECT_EQ(titles, c.listing);
    auto tags = mp3_tags(d.file("Chapter0000.mp3"), book("cover.png"), d);
    for (const auto& [key, value] : c.tags) EXPECT_EQ(tags[key], value) << key;
  }

  // -K: the note's mark and text where they stand, the back-link not.
  scratch_dir d;
  run_result r = run_ditsmith(with(kQuick, {"-K", book("novel.epub")}), "", d.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(heard(d.file("Chapter0001.mp3")),
            "ARRIVAL = OLD TOM KEPT THE LIGHT. HE SAID, \"THE SEA IS CALM TONIGHT.\"1 = IT WAS NOT. = "
            "HE WAS OFTEN WRONG.");
}

// A book that cannot be read ends with a message naming it and what is
// wrong, before any file is made; a missing page is skipped with a warning,
// obfuscated fonts are no DRM.
TEST_F(EpubTest, BadBooks) {
  static const struct {
    const char* book;
    int status;
    const char* err;
    int files;
  } cases[] = {
      {"no-container.epub", 1, "Error: @ is not a readable EPUB: no META-INF/container.xml.\n", 0},
      {"no-package.epub", 1, "Error: @ is not a readable EPUB: the package document OEBPS/package.opf is missing.\n",
       0},
      {"checksum.epub", 1, "Error: @ is not a readable EPUB: checksum error in OEBPS/ch1.xhtml.\n", 0},
      {"no-pages.epub", 1,
       "Warning: Spine item OEBPS/cover.xhtml is missing from the book; skipped.\n"
       "Warning: Spine item OEBPS/title.xhtml is missing from the book; skipped.\n"
       "Warning: Spine item OEBPS/contents.html is missing from the book; skipped.\n"
       "Warning: Spine item OEBPS/part1.xhtml is missing from the book; skipped.\n"
       "Warning: Spine item OEBPS/ch1.xhtml is missing from the book; skipped.\n"
       "Warning: Spine item OEBPS/ch23.xhtml is missing from the book; skipped.\n"
       "Warning: Spine item OEBPS/part2.xhtml is missing from the book; skipped.\n"
       "Warning: Spine item OEBPS/ch4.xhtml is missing from the book; skipped.\n"
       "Error: @ is not a readable EPUB: no page of its spine can be read.\n",
       0},
      {"damaged.epub", 1, "Error: @ is not a readable EPUB: the ZIP archive is damaged.\n", 0},
      {"bomb.epub", 1, "Error: @ is not a readable EPUB: OEBPS/ch1.xhtml unpacks to more than 64 MiB.\n", 0},
      {"overlap.epub", 1, "Error: @ is not a readable EPUB: the ZIP archive is damaged.\n", 0},
      {"spread.epub", 1, "Error: @ is not a readable EPUB: it unpacks to more than 256 MiB in all.\n", 0},
      {"stray.epub", 0,
       "Warning: OEBPS/ch1.xhtml has bytes that are not UTF-8 (line 8); they are left out.\n"
       "Warning: OEBPS/ch4.xhtml is not well-formed XHTML (line 9); read as HTML.\n",
       5},
      {"drm.epub", 1, "Error: @ is protected by DRM: its text is encrypted and cannot be read.\n", 0},
      {"novel.md", 1, "Error: @ is not a readable EPUB: not a ZIP archive.\n", 0},
      {"missing-item.epub", 0,
       "Warning: Spine item OEBPS/part2.xhtml is missing from the book; skipped.\n"
       "Warning: OEBPS/ch4.xhtml is not well-formed XHTML (line 9); read as HTML.\n",
       5},
      {"fonts.epub", 0, "Warning: OEBPS/ch4.xhtml is not well-formed XHTML (line 9); read as HTML.\n", 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.book);
    scratch_dir d;
    std::string path = book(c.book);
    if (std::string(c.book) == "novel.md") {
      // Text in a file named as a book is a damaged book, not text.
      tool_result copy = run_tool("cp " + book("novel.md") + " " + d.file("novel.epub"), d);
      ASSERT_EQ(copy.status, 0);
      path = d.file("novel.epub");
    }
    run_result r = run_ditsmith({"-X", "-w", "40", path}, "", d.path());
    EXPECT_EQ(r.status, c.status);
    std::string err = c.err;
    if (const std::size_t at = err.find('@'); at != std::string::npos) err.replace(at, 1, path);
    // Warnings of characters without a code come from the text; these are
    // the book's own.
    std::string own;
    for (std::size_t at = 0; at < r.err.size(); at = r.err.find('\n', at) + 1)
      if (r.err.compare(at, 26, "Warning: Don't know CW for") != 0) own += r.err.substr(at, r.err.find('\n', at) + 1 - at);
    EXPECT_EQ(own, err);
    int files = 0;
    for (std::size_t at = r.out.find("Starting "); at != std::string::npos; at = r.out.find("Starting ", at + 1)) files++;
    EXPECT_EQ(files, c.files);
    EXPECT_EQ(d.list(), std::string(c.book) == "novel.md" ? std::vector<std::string>{"novel.epub"}
                                                          : std::vector<std::string>{});
  }
}

TEST_F(EpubTest, GuessSaysEpub) {
  scratch_dir d;
  // A book need not be named *.epub.
  tool_result copy = run_tool("cp " + book("novel.epub") + " " + d.file("book.zip"), d);
  ASSERT_EQ(copy.status, 0);
  d.write("text.epub", "Not a book at all.\n");
  static const struct {
    std::string file;
    int status;
    std::string out;
    std::string err;
  } cases[] = {
      {book("novel.epub"), 0, "Guessed file format of " + book("novel.epub") + ": EPUB\n\n", ""},
      {d.file("book.zip"), 0, "Guessed file format of " + d.file("book.zip") + ": EPUB\n\n", ""},
      {book("novel.md"), 0, "Guessed file format of " + book("novel.md") + ": UTF-8\n\n", ""},
      {d.file("text.epub"), 1, "", "Error: " + d.file("text.epub") + " is not a readable EPUB: not a ZIP archive.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    run_result r = run_ditsmith({"-g", c.file}, "", d.path());
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, banner() + c.out);
    EXPECT_EQ(r.err, c.err);
  }
  // And the book converts under any name.
  run_result r = run_ditsmith({"-X", d.file("book.zip")}, "", d.path());
  EXPECT_NE(r.out.find("Chapter: >table of contents<, Encoding: UTF-8"), std::string::npos);
}

// --version names the libraries that read books, after the encoders'.
TEST_F(EpubTest, VersionNamesTheBookLibraries) {
  scratch_dir d;
  run_result r = run_ditsmith({"--version"}, "", d.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("\nlibzip " DITSMITH_LIBZIP_VERSION "\nlibxml2 " DITSMITH_LIBXML2_VERSION "\n"), std::string::npos)
      << r.out;
}

// One file for the whole book (-m): its chapter marks carry the chapters'
// titles, and the book's cover is its front cover, in MP3, Ogg Vorbis and
// M4B (its attached picture).
TEST_F(EpubTest, OneFileBookCarriesChapterTitlesAndCover) {
  scratch_dir d;
  run_result r = run_ditsmith(with(kQuick, {"-m", book("novel.epub")}), "", d.path());
  ASSERT_EQ(r.status, 0) << r.err;
  tool_result mp3 = run_tool(
      "/usr/bin/python3 -c 'import sys, mutagen.id3; t = mutagen.id3.ID3(sys.argv[1]); "
      "print(\"|\".join(str(c.sub_frames[\"TIT2\"]) for c in sorted(t.getall(\"CHAP\"), key=lambda c: c.start_time))); "
      "a = t.getall(\"APIC\"); print(int(a[0].type), a[0].data == open(sys.argv[2], \"rb\").read())' " +
          d.file("Chapter.mp3") + " " + book("cover.png"),
      d);
  EXPECT_EQ(mp3.status, 0) << mp3.err;
  EXPECT_EQ(mp3.out, "The Lighthouse Keeper|Arrival|The Storm|Morning\n3 True\n");

  run_result o = run_ditsmith(with(kQuick, {"-m", "-O", book("novel.epub")}), "", d.path());
  ASSERT_EQ(o.status, 0) << o.err;
  auto tags = ogg_tags(d.file("Chapter.ogg"), book("cover.png"), d);
  EXPECT_EQ(tags["title"], "The Lighthouse Keeper");
  EXPECT_EQ(tags["cover"], "image/png 3 True");

  if (std::string(DITSMITH_M4B_BUILT) != "YES") return;
  run_result m = run_ditsmith(with(kQuick, {"-M", book("novel.epub")}), "", d.path());
  ASSERT_EQ(m.status, 0) << m.err;
  tool_result m4b = run_tool(
      "ffprobe -v error -show_entries chapter_tags=title -of csv=p=0 " + d.file("Chapter.m4b") +
          " | paste -sd'|'; ffprobe -v error -select_streams v -show_entries stream_disposition=attached_pic -of "
          "csv=p=0 " + d.file("Chapter.m4b") + "; ffmpeg -nostdin -v error -i " + d.file("Chapter.m4b") +
          " -map 0:v -c copy -f image2 pipe:1 | cmp - " + book("cover.png") + " && echo same",
      d);
  EXPECT_EQ(m4b.out, "The Lighthouse Keeper|Arrival|The Storm|Morning\n1\nsame\n") << m4b.err;
}

// The voice speaks a book in the book's own language: one the speech
// engine has no voice for is reported once and spoken in the voice named.
// The speech's time counts in the chapters'.
TEST_F(EpubTest, VoiceTakesTheBooksLanguage) {
  if (std::string(DITSMITH_VOICE_BUILT) != "YES") GTEST_SKIP() << "built without voice";
  scratch_dir d;
  auto total_seconds = [](const std::string& out) {
    const std::size_t at = out.find("total time: ");
    if (at == std::string::npos) return -1;
    return std::stoi(out.substr(at + 12, 2)) * 60 + std::stoi(out.substr(at + 15, 2));
  };
  run_result plain = run_ditsmith(with(kQuick, {"-X", book("novel.epub")}), "", d.path());
  run_result voiced = run_ditsmith(with(kQuick, {"-X", "-V", "after,sentence", book("novel.epub")}), "", d.path());
  ASSERT_EQ(voiced.status, 0) << voiced.err;
  EXPECT_EQ(voiced.err, "");
  // Every sentence and heading spoken, each with its pauses half a second or more.
  EXPECT_GT(total_seconds(voiced.out), total_seconds(plain.out) + 5) << plain.out << voiced.out;

  run_result nowhere = run_ditsmith(with(kQuick, {"-X", "-V", "after", book("nowhere.epub")}), "", d.path());
  EXPECT_EQ(nowhere.status, 0);
  EXPECT_EQ(nowhere.err, "Warning: No voice for the book's language xx-nowhere. Speaking en.\n");
}

// A book stopped while it converts (SIGTERM, as a service manager sends
// it), with one encoder and with threads: every file but the last holds its
// chapter whole, the last one the words rendered before the signal, and no
// file follows.
TEST_F(EpubTest, StoppedBookKeepsEveryWordWritten) {
  std::string paris = repeat("PARIS ", 300);
  paris.pop_back();
  for (const char* threads : {"1", "2"}) {
    SCOPED_TRACE(std::string("-j ") + threads);
    scratch_dir d;
    interrupt_when when = interrupt_when::file_reaches("Chapter0001.mp3", 20000);
    when.signal = SIGTERM;
    run_result r = run_and_interrupt(with(kQuick, {"-j", threads, book("long.epub")}), "", d.path(), when);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Caught SIGTERM. Terminating.\n"), std::string::npos) << r.out;
    const std::vector<std::string> files = d.list();
    ASSERT_GE(files.size(), 2u);
    for (std::size_t k = 0; k < files.size(); k++) {
      SCOPED_TRACE(files[k]);
      EXPECT_EQ(files[k], "Chapter000" + std::to_string(k) + ".mp3");
      const std::string chapter = k == 0 ? "HAUL" : "LEG " + std::to_string(k) + " = " + paris;
      std::string got = heard(d.file(files[k]));
      if (k + 1 < files.size()) {
        EXPECT_EQ(got, chapter);
        continue;
      }
      // The one encoder keeps the frames it had given out: its last word
      // may be cut short. Every word before it is there.
      got.erase(got.find_last_of(' ') == std::string::npos ? 0 : got.find_last_of(' '));
      EXPECT_GT(got.size(), 20u);
      EXPECT_EQ(chapter.substr(0, got.size() + 1), got + " ");
    }
  }
}

// Books as their producers make them (pandoc, python3-ebooklib, DocBook's
// dbtoepub, Project Gutenberg's layouts): each chapter file holds its
// chapter's words once, in order, under its title; the chapters are the
// entries of the table of contents a reader sees (as its NCX lists them, in
// that order); a dry run lists what was left out and why.
TEST_F(EpubTest, RealShapesAreHeardAsTheirTablesOfContentsRead) {
  static const struct {
    const char* book;
    std::vector<std::pair<std::string, std::string>> files;  // title, what is heard
    const char* left_out;
  } cases[] = {
      {"charts.epub",
       {{"Sea Charts", "SEA CHARTS = GIL MAPPER"},
        {"Chart 1", "CHART 1 = OPENING BRAVO WORDS HERE. = LEG 1 1 = DELTA BRAVO SAILS ON. = LEG 1 2 = ECHO BRAVO SAILS ON."},
        {"Chart 2", "CHART 2 = OPENING DELTA WORDS HERE. = LEG 2 1 = ECHO DELTA SAILS ON. = LEG 2 2 = GOLF DELTA SAILS ON."},
        {"Chart 3", "CHART 3 = OPENING ECHO WORDS HERE. = LEG 3 1 = GOLF ECHO SAILS ON. = LEG 3 2 = HOTEL ECHO SAILS ON."},
        {"Chart 4", "CHART 4 = OPENING GOLF WORDS HERE. = LEG 4 1 = HOTEL GOLF SAILS ON. = LEG 4 2 = KILO GOLF SAILS ON."},
        {"Chart 5",
         "CHART 5 = OPENING HOTEL WORDS HERE. = LEG 5 1 = KILO HOTEL SAILS ON. = LEG 5 2 = LIMA HOTEL SAILS ON."}},
       "Left out: EPUB/nav.xhtml (contents)\n"},
      {"voyage.epub",
       {{"Long Voyage", "LONG VOYAGE"},
        {"Day 1", "DAY 1 = CALM DAY BRAVO."},
        {"Day 2", "DAY 2 = CALM DAY DELTA."},
        {"Day 3", "DAY 3 = CALM DAY ECHO."},
        {"Day 4", "DAY 4 = CALM DAY GOLF."},
        {"Day 5", "DAY 5 = THE LONG DAY BEGINS. = WATCH 1 = " + repeat("WAVE ", 11) + "WAVE. = WATCH 2 = " +
                      repeat("WAVE ", 11) + "WAVE. = WATCH 3 = " + repeat("WAVE ", 11) + "WAVE."},
        {"Day 6", "DAY 6 = CALM DAY KILO."},
        {"Day 7", "DAY 7 = CALM DAY LIMA."},
        {"Day 8", "DAY 8 = CALM DAY MIKE."},
        {"Day 9", "DAY 9 = CALM DAY OSCAR."},
        {"Day 10", "DAY 10 = CALM DAY PAPA."}},
       "Left out: EPUB/nav.xhtml (contents)\n"},
      {"shores.epub",
       {{"Two Shores", "TWO SHORES"},
        {"Cove 1 1", "SHORE 1 = THE SHORE BRAVO. = COVE 1 1 = ECHO COVE WATER."},
        {"Cove 1 2", "COVE 1 2 = GOLF COVE WATER."},
        {"Cove 2 1", "SHORE 2 = THE SHORE DELTA. = COVE 2 1 = HOTEL COVE WATER."},
        {"Cove 2 2", "COVE 2 2 = KILO COVE WATER."}},
       "Left out: EPUB/nav.xhtml (contents)\n"},
      {"lantern.epub",
       {{"Lantern Bay", "COPYRIGHT FLO KEEPER"},
        {"Boats", "BOATS = THE BOATS CAME HOME."},
        {"Nets", "NETS = NETS DRIED ON THE WALL."},
        {"Gulls", "GULLS = GULLS CRIED ALL DAY."},
        {"Lamps", "LAMPS = LAMPS SHONE AT DUSK."}},
       "Left out: EPUB/cover.xhtml (cover)\nLeft out: EPUB/contents.xhtml (contents)\n"
       "Left out: EPUB/index.xhtml (index)\n"},
      {"harbour.epub",
       {{"Harbour Guide", "HARBOUR GUIDE = ED SMITH"},
        {"1. Arrival", "CHAPTER 1. ARRIVAL = SHIPS COME IN. = MOORINGS = ROPES HOLD FAST. = TIDES = WATER RISES."},
        {"2. Departure", "CHAPTER 2. DEPARTURE = SHIPS GO OUT. = CHARTS = MAPS GUIDE."}},
       "Left out: OEBPS/bk01-toc.html (contents)\n"},
      {"pg-old.epub",
       {{"Salt Marsh", "SALT MARSH = BY DI REED"},
        {"Chapter One", "CHAPTER ONE = HERONS STOOD IN THE REEDS."},
        {"Chapter Two", "CHAPTER TWO = THE TIDE TURNED AT NOON."},
        {"Chapter Three", "CHAPTER THREE = NIGHT CAME OVER THE MARSH."}},
       "Left out: OEBPS/title.xhtml, its start (Project Gutenberg header)\n"
       "Left out: OEBPS/c3.xhtml, its end (Project Gutenberg licence)\n"},
      {"pg-new.epub",
       {{"Salt Marsh", "SALT MARSH = BY DI REED"},
        {"Chapter One", "CHAPTER ONE = HERONS STOOD IN THE REEDS."},
        {"Chapter Two", "CHAPTER TWO = THE TIDE TURNED AT NOON."},
        {"Chapter Three", "CHAPTER THREE = NIGHT CAME OVER THE MARSH."}},
       "Left out: OEBPS/header.xhtml (Project Gutenberg header)\n"
       "Left out: OEBPS/footer.xhtml (Project Gutenberg licence)\n"},
      {"pg-plain.epub",
       {{"Salt Marsh", "SALT MARSH = BY DI REED"},
        {"Chapter One", "CHAPTER ONE = HERONS STOOD IN THE REEDS."},
        {"Chapter Two", "CHAPTER TWO = THE TIDE TURNED AT NOON."},
        {"Chapter Three", "CHAPTER THREE = NIGHT CAME OVER THE MARSH."}},
       "Left out: OEBPS/title.xhtml, its start (Project Gutenberg header)\n"
       "Left out: OEBPS/c3.xhtml, its end (Project Gutenberg licence)\n"
       "Left out: OEBPS/licence.xhtml (Project Gutenberg licence)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.book);
    if (access(book(c.book).c_str(), F_OK) != 0) {
      ADD_FAILURE() << c.book << " was not made (dbtoepub missing? scripts/deps.sh test installs it)";
      continue;
    }
    scratch_dir d;
    run_result r = run_ditsmith(with(kQuick, {book(c.book)}), "", d.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    ASSERT_EQ(d.list().size(), c.files.size());
    const std::string list = r.out.substr(r.out.find("Chapter   Words"));
    std::vector<std::string> titles;
    for (std::size_t at = list.find('\n') + 1; list.compare(at, 1, "\n") != 0; at = list.find('\n', at) + 1)
      titles.push_back(list.substr(at + 27, list.find('\n', at) - at - 27));
    ASSERT_EQ(titles.size(), c.files.size());
    for (std::size_t i = 0; i < c.files.size(); i++) {
      SCOPED_TRACE(i);
      EXPECT_EQ(titles[i], c.files[i].first);
      EXPECT_EQ(heard(d.file(i < 10 ? "Chapter000" + std::to_string(i) + ".mp3" : "Chapter00" + std::to_string(i) + ".mp3")),
                c.files[i].second);
    }
    // The table of contents as a reader lists it: every chapter after 0
    // is one of its entries, in its order.
    tool_result ncx = run_tool(
        "/usr/bin/python3 -c 'import sys, zipfile, re; z = zipfile.ZipFile(sys.argv[1]); "
        "n = [x for x in z.namelist() if x.endswith(\".ncx\")][0]; "
        "[print(\" \".join(t.split())) for t in re.findall(r\"<navLabel>\\s*<text>(.*?)</text>\", "
        "z.read(n).decode(), re.S)]' " + book(c.book),
        d);
    ASSERT_EQ(ncx.status, 0) << ncx.err;
    std::size_t at = 0;
    for (std::size_t i = 1; i < titles.size(); i++) {
      at = ncx.out.find(titles[i] + "\n", at);
      EXPECT_NE(at, std::string::npos) << titles[i] << " is no entry of the table of contents, or out of order:\n"
                                        << ncx.out;
    }
    run_result dry = run_ditsmith(with(kQuick, {"-X", book(c.book)}), "", d.path());
    const std::size_t from = dry.out.find("Left out: ");
    EXPECT_EQ(from == std::string::npos ? "" : dry.out.substr(from, dry.out.find("\n\n", from) + 1 - from), c.left_out);
  }
}

// --chapters makes the chapters named, numbered and titled as in the whole
// book (track of the same total), so runs for other chapters fit beside;
// in one file, the chosen chapters with their marks; a plain text's
// chapters by its separator. A malformed list, a chapter the book lacks or
// a chapter limit end the run before any file is made.
TEST_F(EpubTest, ChosenChaptersKeepTheirNumbersAndTitles) {
  scratch_dir d;
  run_result r = run_ditsmith(with(kQuick, {"--chapters", "1,3", book("novel.epub")}), "", d.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(d.list(), (std::vector<std::string>{"Chapter0001.mp3", "Chapter0003.mp3"}));
  const std::string out = stable_output(r.out);
  EXPECT_EQ(out.substr(out.find("Chapter   Words")),
            "Chapter   Words      Time  Title\n"
            "      1      18       21s  Arrival\n"
            "      3       9       11s  Morning\n"
            "\n"
            "Total words: 27, total time: 32s\n"
            "Conversion time: <masked>\n");
  EXPECT_EQ(heard(d.file("Chapter0001.mp3")),
            "ARRIVAL = OLD TOM KEPT THE LIGHT. HE SAID, \"THE SEA IS CALM TONIGHT.\" = IT WAS NOT.");
  EXPECT_EQ(heard(d.file("Chapter0003.mp3")), "MORNING = THE SUN ROSE. THE SHIPS WERE SAFE.");
  EXPECT_EQ(mp3_tags(d.file("Chapter0003.mp3"), book("cover.png"), d)["TRCK"], "4/4");
  EXPECT_EQ(mp3_tags(d.file("Chapter0001.mp3"), book("cover.png"), d)["TIT2"], "Arrival");

  scratch_dir one;
  r = run_ditsmith(with(kQuick, {"-m", "--chapters", "2-", book("novel.epub")}), "", one.path());
  ASSERT_EQ(r.status, 0) << r.err;
  tool_result marks = run_tool(
      "/usr/bin/python3 -c 'import sys, mutagen.id3; t = mutagen.id3.ID3(sys.argv[1]); "
      "print(\"|\".join(str(c.sub_frames[\"TIT2\"]) for c in sorted(t.getall(\"CHAP\"), key=lambda c: c.start_time)))' " +
          one.file("Chapter.mp3"),
      one);
  EXPECT_EQ(marks.out, "The Storm|Morning\n") << marks.err;
  EXPECT_EQ(heard(one.file("Chapter.mp3")),
            "THE STORM = WAVES BROKE OVER THE ROCKS. TOM'S LAMP BURNED. MORNING = THE SUN ROSE. THE SHIPS WERE SAFE.");

  // A plain text: chapters by its separator, a chapter beyond its last
  // reported at the end.
  scratch_dir text;
  r = run_ditsmith(with(kQuick, {"--chapters", "2,5"}), "intro\nCHAPTER one\nCHAPTER two here\n", text.path());
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "Warning: The text has chapters 0 to 2, no chapter 5 (--chapters).\n");
  EXPECT_EQ(text.list(), std::vector<std::string>{"Chapter0002.mp3"});
  EXPECT_EQ(heard(text.file("Chapter0002.mp3")), "CHAPTER TWO HERE");

  static const struct {
    std::vector<std::string> args;
    const char* err;
  } refused[] = {
      {{"--chapters", "3-1"}, "Error: Chapters (--chapters) must be chapter numbers and ranges, such as 3-7,12 or 5-!\n"},
      {{"--chapters", "1,,2"}, "Error: Chapters (--chapters) must be chapter numbers and ranges, such as 3-7,12 or 5-!\n"},
      {{"--chapters", "two"}, "Error: Chapters (--chapters) must be chapter numbers and ranges, such as 3-7,12 or 5-!\n"},
      {{"--chapters", " 1"}, "Error: Chapters (--chapters) must be chapter numbers and ranges, such as 3-7,12 or 5-!\n"},
      {{"--chapters", "99999999999"},
       "Error: Chapters (--chapters) must be chapter numbers and ranges, such as 3-7,12 or 5-!\n"},
      {{"--chapters", "1,4"}, "Error: Chapters (--chapters): the book has chapters 0 to 3, no chapter 4.\n"},
      {{"--chapters", "2-9"}, "Error: Chapters (--chapters): the book has chapters 0 to 3, no chapter 9.\n"},
      {{"--chapters", "1", "-l", "5"},
       "Error: Chapters (--chapters) cannot be chosen with a chapter limit (-l, -d): the limit numbers the files.\n"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.args[1]);
    scratch_dir e;
    run_result bad = run_ditsmith(with(with(kQuick, c.args), {book("novel.epub")}), "", e.path());
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.err, c.err);
    EXPECT_EQ(bad.out.find("Starting"), std::string::npos);
    EXPECT_TRUE(e.list().empty());
  }
}

// --all-pages reads what is left out by default: the contents page and
// Project Gutenberg's licence.
TEST_F(EpubTest, AllPagesReadsEverything) {
  scratch_dir d;
  run_result r = run_ditsmith(with(kQuick, {"-X", "--all-pages", book("pg-new.epub")}), "", d.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find("Left out"), std::string::npos);
  const std::string list = r.out.substr(r.out.find("Chapter   Words"));
  EXPECT_NE(list.find("THE FULL PROJECT GUTENBERG LICENSE"), std::string::npos) << list;
  run_result tern = run_ditsmith(with(kQuick, {"-X", "--all-pages", book("tern.epub")}), "", d.path());
  EXPECT_NE(tern.out.find("  Contents\n"), std::string::npos) << tern.out;
}

// A title of megabytes and contents labels of whole paragraphs are cut by
// characters at a word, to what a player shows, with one warning each;
// the text of the chapters is all there. A stray byte that is not UTF-8 is
// left out and the page read on as UTF-8.
TEST_F(EpubTest, LongMetadataAndStrayBytes) {
  scratch_dir d;
  run_result r = run_ditsmith(with(kQuick, {book("verbose.epub")}), "", d.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.substr(0, r.err.find("Warning: Don't know")),
            "Warning: OEBPS/ch4.xhtml is not well-formed XHTML (line 9); read as HTML.\n"
            "Warning: 4 chapter titles of the table of contents are longer than 120 characters; cut.\n"
            "Warning: The book's title is longer than 200 characters; cut.\n");
  const std::string title = "The Towers of Tern:" + repeat(" and the sea", 15);
  auto tags = mp3_tags(d.file("Chapter0002.mp3"), book("cover.jpg"), d);
  EXPECT_EQ(tags["TALB"], title);
  EXPECT_EQ(tags["TIT2"], "Chapter 2 in which" + repeat(" the tide comes in again", 4) + " the");
  EXPECT_EQ(mp3_tags(d.file("Chapter0000.mp3"), book("cover.jpg"), d)["TIT2"], title);
  EXPECT_EQ(heard(d.file("Chapter0002.mp3")), "CHAPTER 2 = THE TIDE CAME IN-SLOWLY.");

  scratch_dir s;
  r = run_ditsmith(with(kQuick, {book("stray.epub")}), "", s.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(heard(s.file("Chapter0001.mp3")),
            "PART ONE = THE NORTH TOWER = CHAPTER 1 = ANN RANG THE BELL AT DAWN.1 = GULLS CRIED OVER THE BAY.");
}
