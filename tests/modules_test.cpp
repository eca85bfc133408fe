// The modules (the voice's engine, the EPUB reader, the M4B encoder) are
// loaded only by a run that needs them: what the dynamic loader loads is
// watched from outside (LD_DEBUG), and a program copied away from its
// modules ends only the runs that need one, with the loader's reason.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/run_binary.h"

namespace {

bool all_modules_built() {
  return std::string(DITSMITH_VOICE_BUILT) == "YES" && std::string(DITSMITH_EPUB_BUILT) == "YES" &&
         std::string(DITSMITH_M4B_BUILT) == "YES";
}

// The inputs of the runs, in dir: story.txt (plain text), switch.txt (the
// voice switched on in the text) and a short book made by pandoc,
// book.epub.
void make_inputs(const scratch_dir& dir) {
  dir.write("story.txt", "The keeper came. CQ DE W1AW K\n");
  dir.write("switch.txt", "Quiet words. |V1 Spoken words.\n");
  tool_result made = run_tool("cd " + dir.path() +
                                  " && printf '# Arrival\\n\\nThe keeper came.\\n' >book.md"
                                  " && pandoc book.md -o book.epub --quiet --metadata title=Keeper && rm book.md",
                              dir);
  ASSERT_EQ(made.status, 0) << made.err;
}

// Of the libraries that only a module brings, those the run loaded, in the
// order listed here, each followed by a blank.
std::string watched_loads(const std::string& ld_debug) {
  static const char* const watched[] = {"libespeak-ng", "libsoxr", "libpulse", "libgomp", "libxml2",
                                        "libzip",       "libicuuc", "libcrypto", "libavcodec", "libavformat"};
  std::string seen;
  for (const char* lib : watched)
    if (ld_debug.find(std::string("file=") + lib + ".so") != std::string::npos) seen += std::string(lib) + " ";
  return seen;
}

}  // namespace

TEST(ModulesTest, EachLoadedOnlyByARunThatNeedsIt) {
  if (!all_modules_built()) GTEST_SKIP() << "a module is not built";
  static const struct {
    const char* args;
    const char* loads;  // of the watched libraries ("" none)
  } cases[] = {
      {"-j 1 story.txt", ""},
      {"-X story.txt", ""},
      {"-O story.txt", ""},
      {"-m story.txt", ""},
      {"-A 0.3 -z 5 -N 3 -r 1 story.txt", ""},
      {"-V after story.txt", "libespeak-ng libsoxr libpulse libgomp "},
      {"switch.txt", "libespeak-ng libsoxr libpulse libgomp "},
      {"-j 1 book.epub", "libxml2 libzip libicuuc libcrypto "},
      {"-g book.epub", "libxml2 libzip libicuuc libcrypto "},
      {"--version", "libespeak-ng libsoxr libpulse libgomp libxml2 libzip libicuuc libcrypto libavcodec libavformat "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    scratch_dir dir;
    make_inputs(dir);
    tool_result r = run_tool("cd " + dir.path() + " && LD_DEBUG=files " + DITSMITH_BINARY + " " + c.args +
                                 " >/dev/null 2>debug.txt; echo status $?; cat debug.txt",
                             dir);
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "status 0");
    EXPECT_EQ(watched_loads(r.out), c.loads);
  }
}

// A program copied away from its modules (neither beside it nor in the
// library folder installed with it): a run that needs one ends, before any
// file, with the loader's reason (a voice switched on in the text warns and
// converts without it, as when the engine cannot start); every other run
// goes on, and --version names what it still has.
TEST(ModulesTest, WithoutThemOnlyTheRunsThatNeedOneEnd) {
  if (!all_modules_built()) GTEST_SKIP() << "a module is not built";
  static const struct {
    const char* args;
    int status;
    const char* err_start;  // then the loader's reason, naming the module's file
    const char* module;     // "" when the run needs none: err is then err_start
    const char* err_end;
    std::vector<std::string> files;  // made, beside the inputs and the program
  } cases[] = {
      {"-j 1 story.txt", 0, "", "", "", {"Chapter0000.mp3"}},
      {"-X story.txt", 0, "", "", "", {}},
      {"-O story.txt", 0, "", "", "", {"Chapter0000.ogg"}},
      {"-V after story.txt", 1, "Error: The voice (-V) cannot start: its module cannot be loaded (", "ditsmith-voice.so",
       ")!\n", {}},
      {"-V voice=de story.txt", 1, "Error: The voice (-V) cannot start: its module cannot be loaded (",
       "ditsmith-voice.so", ")!\n", {}},
      {"switch.txt", 0, "Warning: The voice cannot start: its module cannot be loaded (", "ditsmith-voice.so",
       "). Converting without voice.\n", {"Chapter0000.mp3"}},
      {"book.epub", 1, "Error: Can't load the EPUB reader: ", "ditsmith-epub.so", "\n", {}},
      {"-X book.epub", 1, "Error: Can't load the EPUB reader: ", "ditsmith-epub.so", "\n", {}},
      {"-g book.epub", 1, "Error: Can't load the EPUB reader: ", "ditsmith-epub.so", "\n", {}},
      {"-M story.txt", 1, "Error: Can't load the M4B encoder: ", "ditsmith-m4b.so", "\n", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    scratch_dir dir;
    make_inputs(dir);
    tool_result r = run_tool(std::string("cp ") + DITSMITH_BINARY + " " + dir.file("ditsmith") + " && cd " +
                                 dir.path() + " && ./ditsmith " + c.args + " >/dev/null 2>err.txt; echo $?; cat err.txt",
                             dir);
    const std::size_t eol = r.out.find('\n');
    ASSERT_NE(eol, std::string::npos) << r.out << r.err;
    EXPECT_EQ(r.out.substr(0, eol), std::to_string(c.status));
    const std::string err = r.out.substr(eol + 1);
    if (*c.module == '\0') {
      EXPECT_EQ(err, c.err_start);
    } else {
      // The reason is the loader's: the file it looked for, and why.
      const std::string reason = std::string(c.module) + ": cannot open shared object file: No such file or directory";
      ASSERT_GT(err.size(), std::string(c.err_start).size() + reason.size()) << err;
      EXPECT_EQ(err.substr(0, std::string(c.err_start).size()), c.err_start) << err;
      EXPECT_NE(err.find("/ditsmith/" + reason + c.err_end), std::string::npos) << err;
      EXPECT_EQ(err.substr(err.size() - std::string(c.err_end).size()), c.err_end) << err;
    }
    std::vector<std::string> expected = c.files;
    for (const char* kept : {"book.epub", "ditsmith", "err.txt", "story.txt", "switch.txt"}) expected.push_back(kept);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(dir.list(), expected);
  }
  scratch_dir dir;
  tool_result version = run_tool(std::string("cp ") + DITSMITH_BINARY + " " + dir.file("ditsmith") + " && cd " +
                                     dir.path() + " && ./ditsmith --version; echo status $?",
                                 dir);
  tool_result full = run_tool(std::string(DITSMITH_BINARY) + " --version", dir);
  // The libraries of the program itself, as the whole program names them.
  std::string own;
  for (std::size_t at = 0, end; (end = full.out.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string line = full.out.substr(at, end + 1 - at);
    static const char* const in_modules[] = {"libzip ", "libxml2 ", "libespeak-ng ", "libsoxr ", "libav"};
    bool moduled = false;
    for (const char* m : in_modules) moduled = moduled || line.rfind(m, 0) == 0;
    if (!moduled) own += line;
  }
  EXPECT_NE(own.find("libmp3lame "), std::string::npos) << full.out;
  EXPECT_EQ(version.out, own + "status 0\n");
  EXPECT_EQ(version.err, "");
}
