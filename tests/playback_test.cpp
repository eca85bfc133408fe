// The files play everywhere: each chapter file decodes without an error in
// two independent decoders (libmpg123 here, ffmpeg as a separate program) and
// a standard tag reader finds its ID3v1 tag.
#include <sys/wait.h>

#include <cstdio>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "tests/audio_probe.h"
#include "tests/run_binary.h"

namespace {

struct tool_result {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs a shell command line; the scratch paths it names hold no characters
// the shell would treat specially.
tool_result run_tool(const std::string& command, const scratch_dir& dir) {
  tool_result r;
  const std::string err_file = dir.file("tool.err");
  FILE* p = popen((command + " 2>" + err_file).c_str(), "r");
  if (p == nullptr) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int status = pclose(p);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.err = dir.read("tool.err");
  std::remove(err_file.c_str());
  return r;
}

// "key=value" lines into a map.
std::map<std::string, std::string> fields(const std::string& text) {
  std::map<std::string, std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    size_t eq = line.find('=');
    if (eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
    start = end + 1;
  }
  return out;
}

}  // namespace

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
      auto stream = fields(probe.out);
      EXPECT_EQ(stream["codec_name"], "mp3");
      EXPECT_EQ(stream["sample_rate"], c.rate);
      EXPECT_EQ(stream["channels"], "1");
      EXPECT_EQ(stream["bit_rate"], c.bit_rate);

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
      auto tag = fields(tags.out);
      EXPECT_EQ(tag["title"], title + " - " + std::to_string(chapter));
      EXPECT_EQ(tag["artist"], c.args[c.args.size() - 5]);
      EXPECT_EQ(tag["year"], c.args[c.args.size() - 3]);
      EXPECT_EQ(tag["comment"], c.args[c.args.size() - 1]);
    }
  }
}
