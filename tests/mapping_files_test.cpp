// The mapping files shipped in examples/, used the way the README shows.
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/run_binary.h"

namespace {

std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// The keys of a mapping file: the bytes before the "=" of each mapping line
// (one byte, or for a UTF-8 key the whole character of up to four bytes).
std::vector<std::string> keys(const std::string& file, bool utf8) {
  std::vector<std::string> out;
  std::istringstream lines(file);
  for (std::string line; std::getline(lines, line);) {
    const unsigned char lead = line.empty() ? 0 : static_cast<unsigned char>(line[0]);
    size_t n = 1;
    if (utf8) n = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (line.size() > n + 1 && line[n] == '=') out.push_back(line.substr(0, n));
  }
  return out;
}

}  // namespace

// Every character the shipped files map ends up with a Morse code.
TEST(MappingFilesTest, ShippedFilesGiveEveryKeyACode) {
  static const struct {
    const char* map;
    bool utf8;
    size_t at_least;
    size_t long_keys;  // keys of three and four bytes
  } cases[] = {{"latin1.map", false, 30, 0}, {"utf8.map", true, 55, 12}};
  const std::string examples = std::string(DITSMITH_SOURCE_DIR) + "/examples/";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.map);
    scratch_dir dir;
    dir.write("ditsmith.conf", slurp(examples + "ditsmith.conf"));
    ASSERT_EQ(mkdir(dir.file("mappings").c_str(), 0755), 0);
    for (const char* m : {"latin1.map", "utf8.map"})
      dir.write(std::string("mappings/") + m, slurp(examples + "mappings/" + m));

    auto k = keys(slurp(examples + "mappings/" + c.map), c.utf8);
    ASSERT_GE(k.size(), c.at_least);
    EXPECT_GE(std::count_if(k.begin(), k.end(), [](const std::string& key) { return key.size() >= 3; }),
              static_cast<long>(c.long_keys));
    std::string text;
    for (const auto& key : k) text += key + " ";
    std::vector<std::string> args = {"-X"};
    if (c.utf8) args.push_back("-u");
    run_result r = run_ditsmith(args, text, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.rfind(banner() + "Reading configuration file: ditsmith.conf\n\n", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("words: " + std::to_string(k.size()) + ","), std::string::npos) << r.out;

    // Without the mappings the same text has characters without a code.
    scratch_dir bare;
    run_result unmapped = run_ditsmith(args, text, bare.path());
    EXPECT_NE(unmapped.err.find("Don't know CW"), std::string::npos);
  }
}

// Mapping sections are read from every configuration file, -E included, in
// order: a later file replaces the table.
TEST(MappingFilesTest, SectionOfEveryConfigurationFile) {
  scratch_dir dir;
  dir.write("first.map", "\xE4=E\n");
  dir.write("second.map", "\xE4=T\n");
  dir.write("ditsmith.conf", "[mappings]\nisomapfile=first.map\nisomapfile=missing.map\n");
  dir.write("other.conf", "f=700\n[mappings]\nf=900\nisomapfile=second.map\n");
  static const struct {
    std::vector<std::string> args;
    const char* err;
  } cases[] = {
      {{"-X"}, "Warning: Unable to open mapping file missing.map. Ignored.\n"},
      {{"-X", "-E", "other.conf"}, "Warning: Unable to open mapping file missing.map. Ignored.\n"},
  };
  for (const auto& c : cases) {
    run_result r = run_ditsmith(c.args, "\xE4 ", dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, c.err) << "the mapped letter has a code";
  }
  // The mapped letter is sent, not a warning: E and T differ in length.
  const std::string ten(10, '\xE4');
  run_result e = run_ditsmith({"-X"}, ten + " ", dir.path());
  run_result t = run_ditsmith({"-X", "-E", "other.conf"}, ten + " ", dir.path());
  EXPECT_NE(e.out.find("words: 1, time: 2s\n"), std::string::npos) << e.out;  // 10 E: 44 dits, 2111 ms
  EXPECT_NE(t.out.find("words: 1, time: 3s\n"), std::string::npos) << t.out;  // 10 T: 64 dits, 3070 ms
  EXPECT_NE(t.out.find("Freq: 700Hz"), std::string::npos) << "f=900 after [mappings] is no option";
}
