#include "morse/mapping.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "morse/makeword.h"
#include "synth/buffers.h"
#include "synth/tones.h"

namespace {

// A mapping file in the temporary directory, removed afterwards.
class map_file {
 public:
  explicit map_file(const std::string& bytes) {
    char name[] = "/tmp/ditsmith-map-XXXXXX";
    int fd = mkstemp(name);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
    name_ = name;
  }
  ~map_file() { unlink(name_.c_str()); }
  const char* name() const { return name_.c_str(); }

 private:
  std::string name_;
};

cw_param fresh(int encoding) {
  cw_param cwp;
  init_cwp(cwp);
  cwp.encoding = encoding;
  return cwp;
}

std::string load(const map_file& f, int table, cw_param& cwp) {
  testing::internal::CaptureStderr();
  loadmapping(f.name(), table, cwp);
  return testing::internal::GetCapturedStderr();
}

}  // namespace

TEST(MappingTest, WorkedExamples) {
  cw_param cwp = fresh(kEncodingIso);
  map_file iso("\xE4=ae\n");
  load(iso, kIsoTable, cwp);
  EXPECT_EQ(mapstring("B\xE4r ", cwp), "Baer ");

  cwp = fresh(kEncodingUtf8);
  map_file utf("\xC3\xA4=ae\n");
  load(utf, kUtf8Table, cwp);
  EXPECT_EQ(mapstring("B\xC3\xA4r ", cwp), "Baer ");
  EXPECT_EQ(mapstring("\xC3\xB6 ", cwp), "\xC3\xB6 ");
}

TEST(MappingTest, LineFormsAndMatching) {
  static const struct {
    int table;
    const char* file;
    const char* word;
    const char* mapped;
  } cases[] = {
      {kIsoTable, "x=one\nx=two\n", "x ", "one "},                 // first key wins
      {kIsoTable, "x=abcdef\n", "x ", "abc "},                    // up to 3 bytes
      {kIsoTable, "x=   ks\n", "x ", "ks "},                      // blanks after "=" skipped
      {kIsoTable, " =_\n", "a b", "a_b"},                         // the blank is a key too
      {kIsoTable, "x=\n\ny = z\nq=k", "xyq ", "xyk "},            // malformed lines ignored; last line whole
      {kUtf8Table, "x=abcdefgh\n", "x ", "abcde "},               // up to 5 bytes
      {kUtf8Table, "\xC0\x80=z\nq=k\n", "q ", "q "},              // a zero key ends the table
      {kUtf8Table, "\xE4=z\nq=k\n", "q\xE4 ", "k\xE4 "},           // a single key byte >= 0x80 never matches
      {kUtf8Table, "q=k\n", "\xC3" "A", "\xC3" "A"},              // a lead byte and ASCII pass through
      {kUtf8Table, "\xC3\xA4=<AR>\n", "\xC3\xA4 ", "<AR> "},
      {kUtf8Table, "q=k\n", "\xC3", ""},                          // a byte still held at the end is dropped
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "file \"" << c.file << "\", word \"" << c.word << "\"");
    cw_param cwp = fresh(c.table == kIsoTable ? kEncodingIso : kEncodingUtf8);
    map_file f(c.file);
    EXPECT_EQ(load(f, c.table, cwp), "");
    EXPECT_EQ(mapstring(c.word, cwp), c.mapped);
  }
}

TEST(MappingTest, OnlyTheTableOfTheCurrentEncodingIsUsed) {
  cw_param cwp = fresh(kEncodingIso);
  map_file iso("a=iso\n"), utf("a=utf\n");
  load(iso, kIsoTable, cwp);
  load(utf, kUtf8Table, cwp);
  EXPECT_EQ(mapstring("a ", cwp), "iso ");
  cwp.encoding = kEncodingUtf8;
  EXPECT_EQ(mapstring("a ", cwp), "utf ");

  cw_param none = fresh(kEncodingUtf8);
  load(iso, kIsoTable, none);
  EXPECT_EQ(mapstring("a ", none), "a ");
}

TEST(MappingTest, LimitOf255Entries) {
  std::string lines;
  // Keys from 11 up, so none is a line feed.
  for (int i = 1; i <= 300; i++) lines += std::string(1, static_cast<char>(11 + i % 240)) + "=" + std::to_string(i) + "\n";
  map_file f(lines);
  cw_param cwp = fresh(kEncodingIso);
  EXPECT_EQ(load(f, kIsoTable, cwp),
            std::string("Warning: Maximum number (256) of mappings reached in ") + f.name() + "! Stopped here.");
  EXPECT_EQ(cwp.isomapindex[254], 11 + 255 % 240);
  EXPECT_EQ(cwp.isomapindex[255], 0);
  EXPECT_STREQ(cwp.isomap[254], "255");
}

TEST(MappingTest, UnopenableFileKeepsTheTable) {
  cw_param cwp = fresh(kEncodingIso);
  map_file f("a=b\n");
  load(f, kIsoTable, cwp);
  testing::internal::CaptureStderr();
  loadmapping("/nonexistent/map.txt", kIsoTable, cwp);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Warning: Unable to open mapping file /nonexistent/map.txt. Ignored.\n");
  EXPECT_EQ(mapstring("a ", cwp), "b ");

  testing::internal::CaptureStderr();
  loadmapping("/tmp", kIsoTable, cwp);  // a directory opens, but is no file
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Warning: Unable to open mapping file /tmp. Ignored.\n");
  EXPECT_EQ(mapstring("a ", cwp), "b ");

  map_file other("c=d\n");  // a later load replaces the table whole
  load(other, kIsoTable, cwp);
  EXPECT_EQ(mapstring("ac ", cwp), "ad ");
}

TEST(MappingTest, LongResultIsKeptWhole) {
  cw_param cwp = fresh(kEncodingUtf8);
  map_file f("x=abcde\n");
  load(f, kUtf8Table, cwp);
  std::string word(1024, 'x');
  EXPECT_EQ(mapstring(word.c_str(), cwp).size(), 5u * 1024);
}

TEST(MappingTest, SectionLines) {
  map_file f("a=b\n");
  cw_param cwp = fresh(kEncodingIso);
  mapping_line((std::string("utf8mapfile=") + f.name()).c_str(), cwp);
  EXPECT_EQ(cwp.use_utf8mapping, 1);
  EXPECT_EQ(cwp.use_isomapping, 0);
  mapping_line((std::string(" isomapfile=") + f.name()).c_str(), cwp);  // keys match from the first character
  EXPECT_EQ(cwp.use_isomapping, 0);
  mapping_line((std::string("isomapfile=  ") + f.name()).c_str(), cwp);
  EXPECT_EQ(cwp.use_isomapping, 1);
}

// A replacement in prosign brackets is sent as one prosign: A and R with
// only the element gap between them.
TEST(MappingTest, ProsignReplacementIsOneCharacter) {
  cw_param cwp = fresh(kEncodingUtf8);
  cwp.encoder = kEncoderNone;
  buf_alloc(cwp);
  init_cw(cwp);
  map_file f("\xC3\xA4=<AR>\n");
  load(f, kUtf8Table, cwp);
  const int mapped = render_word(mapstring("\xC3\xA4 ", cwp).c_str(), cwp);
  EXPECT_EQ(mapped, render_word("<AR> ", cwp));
  EXPECT_EQ(mapped, render_word("AR ", cwp) - 2 * cwp.dit_len) << "no character gap between A and R";
}

// UTF-8 keys of three and four bytes are whole characters, stored as their
// code point and matched by character in words.
TEST(MappingTest, KeysOfThreeAndFourBytes) {
  static const struct {
    const char* file;
    int first_key;
    const char* word;
    const char* mapped;
  } cases[] = {
      {"\xE2\x82\xAC=EUR\n", 0x20AC, "5\xE2\x82\xAC ", "5EUR "},
      {"\xE2\x9C\x93=OK\n", 0x2713, "\xE2\x9C\x93\n", "OK\n"},
      {"\xF0\x9F\x99\x82=:-)\n", 0x1F642, "a\xF0\x9F\x99\x82" "b ", "a:-)b "},
      {"\xC3\xA4=ae\n\xE2\x82\xAC=EUR\n\xF0\x9F\x99\x82=:)\n", 0xE4, "\xC3\xA4\xE2\x82\xAC\xF0\x9F\x99\x82 ",
       "aeEUR:) "},
      {"\xE2\x82\xAC=EUR\n", 0x20AC, "\xE2\x84\xA2 ", "\xE2\x84\xA2 "},    // another character passes unchanged
      {"\xE2\x82\xAC=EUR\nq=k\n", 0x20AC, "\xE2\x82q ", "\xE2\x82k "},   // cut short: the next byte is taken afresh
      {"\xE2\x82\xAC=EUR\n", 0x20AC, "x\xE2\x82", "x"},                  // incomplete at the end: dropped
      {"\xE2\x82\xAC=   EUR\n", 0x20AC, "\xE2\x82\xAC ", "EUR "},         // blanks after "=" skipped
      {"\xE2\x82\xAC=\n\xE2\x82=x\n", 0x82, "\xE2\x82\xAC ", "\xE2\x82\xAC "},  // no text: ignored; any two bytes as before
      {"\xE0\x81\x81=z\nA=k\n", 'A', "\xE0\x81\x81" "A ", "\xE0\x81\x81k "},  // an overlong form is no key and no A
      {"\xF4\x90\x80\x80=z\nA=k\n", 'A', "A ", "k "},                          // beyond U+10FFFF: no key
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "file \"" << c.file << "\", word \"" << c.word << "\"");
    cw_param cwp = fresh(kEncodingUtf8);
    map_file f(c.file);
    EXPECT_EQ(load(f, kUtf8Table, cwp), "");
    EXPECT_EQ(cwp.utf8mapindex[0], c.first_key);
    EXPECT_EQ(mapstring(c.word, cwp), c.mapped);
  }
}

// A mapping acts on the word before rendering, so it overrides the plain
// form a typographic character would otherwise be sent as.
TEST(MappingTest, MappingOverridesThePlainForm) {
  static const struct {
    int table;
    const char* file;
    const char* word;
  } cases[] = {
      {kUtf8Table, "\xE2\x80\x99=Q\n", "A\xE2\x80\x99" "B "},
      {kUtf8Table, "\xE2\x80\xA6=Q\n", "A\xE2\x80\xA6" "B "},
      {kUtf8Table, "\xC2\xAD=Q\n", "A\xC2\xAD" "B "},
      {kIsoTable, "\x92=Q\n", "A\x92" "B "},
      {kIsoTable, "\x80=Q\n", "A\x80" "B "},  // the euro sign, otherwise EUR
      {kIsoTable, "\xAD=Q\n", "A\xAD" "B "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "file \"" << c.file << "\"");
    cw_param cwp = fresh(c.table == kIsoTable ? kEncodingIso : kEncodingUtf8);
    cwp.encoder = kEncoderNone;
    buf_alloc(cwp);
    init_cw(cwp);
    map_file f(c.file);
    load(f, c.table, cwp);
    const int mapped = render_word(mapstring(c.word, cwp).c_str(), cwp);
    EXPECT_EQ(mapped, render_word("AQB ", cwp));
  }
}
