/*
 * Checks the code listing and the encoding guess without ending the run, by calling print_codes
 * and looks_like_utf8 on in-memory streams instead of the two services that exit. The listing
 * tests capture a page as a string, then count exact rows in it or compare its two ends; the guess
 * test feeds short byte strings and expects the scan's verdict.
 */
#include "morse/listing.h"

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

namespace {

std::string listing(int iso) {
  char* text = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  print_codes(iso, out);
  // Closing flushes the stream and settles text and size, so both may be read only after this; the
  // buffer then belongs to the caller, who frees it once copied.
  std::fclose(out);
  std::string s(text, size);
  std::free(text);
  return s;
}

int count(const std::string& s, const std::string& what) {
  int n = 0;
  // Each search resumes one character past the last match, so overlapping matches would count too;
  // what must not be empty, or every position would match.
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) n++;
  return n;
}

}  // namespace

// In the UTF-8 listing, row 65 is looked up with isocode first, being below 128, while 196 goes
// directly to utf8code.
TEST(ListingTest, Rows) {
  static const struct {
    int iso;
    const char* row;
  } cases[] = {
      {0, "<tr><td>65</td><td>&#65;</td><td>.-</td></tr>\n"},
      {0, "<tr><td>196</td><td>&#196;</td><td>.-.-</td></tr>\n"},
      {0, "<tr><td>215</td><td>&#215;</td><td>&nbsp;</td></tr>\n"},
      {0, "<tr><td>1920</td><td>&#1920;</td><td>&nbsp;</td></tr>\n"},
      {0, "<tr><td>60</td><td>&#60;</td><td>&nbsp;</td></tr>\n"},
      {0, "<tr><td>1033</td><td>&#1033;</td><td>.-.. .---</td></tr>\n"},
      {1, "<tr><td>160</td><td>&#160;</td><td> </td></tr>\n"},
      {1, "<tr><td>38</td><td>&#38;</td><td>. ...</td></tr>\n"},
      {1, "<tr><td>62</td><td>&#62;</td><td>&nbsp;</td></tr>\n"},
      {1, "<tr><td>255</td><td>&#255;</td><td>-.--</td></tr>\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(count(listing(c.iso), c.row), 1) << c.row;
}

TEST(ListingTest, PageFrame) {
  static const struct {
    int iso;
    const char* head;
    int rows;
  } cases[] = {
      {1,
       "<html><head><META HTTP-EQUIV=\"CONTENT-TYPE\" CONTENT=\"text/html;charset=iso-8859-1\"></head>\n"
       "<body><h1>ditsmith codetables</h1>\n<h2>ISO 8859-1</h2><table border=\"1\">\n"
       "<tr><th>Decimal</th><th>Symbol</th><th>CW</th></tr>\n<tr><td>0</td>",
       256},
      {0,
       "<html><head><META HTTP-EQUIV=\"CONTENT-TYPE\" CONTENT=\"text/html;charset=utf-8\"></head>\n"
       "<body><h1>ditsmith codetables</h1>\n<h2>UTF-8</h2><table border=\"1\">\n"
       "<tr><th>Decimal</th><th>Symbol</th><th>CW</th></tr>\n<tr><td>0</td>",
       1921},
  };
  for (const auto& c : cases) {
    std::string page = listing(c.iso);
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // prefix test.
    EXPECT_EQ(page.rfind(c.head, 0), 0u) << "iso " << c.iso;
    // The heading row opens with <tr><th>, so only data rows count: 0 to 1920 gives 1921.
    EXPECT_EQ(count(page, "<tr><td>"), c.rows) << "iso " << c.iso;
    EXPECT_TRUE(page.ends_with("</tr>\n</table></body></html>\n")) << "iso " << c.iso;
  }
}

// A true verdict comes at the first complete sequence: after EF BB BF the lone E9 is never read.
TEST(GuessTest, KnownAnswers) {
  static const struct {
    std::string bytes;
    bool utf8;
  } cases[] = {
      {"", false},
      {"plain ASCII\n", false},
      {"\xC3\xA4 and more", true},
      {"caf\xE9 ", false},                    // ISO 8859-1 e acute
      {"\xC3\xC3\xA4", false},                // the second lead byte is eaten as a partner
      {"a \xE2\x80\x9Cquoted\xE2\x80\x9D", true},
      {"\xF0\x9F\x98\x80", true},
      {"\xE2\x80", false},                    // cut short
      {"\xE2" "A\xC3\xA4", true},             // the byte after a broken lead is looked at again
      {"\xF0\x9F\x98" "x", false},
      {"\xEF\xBB\xBF", true},                  // a byte-order mark alone
      {"\xEF\xBB\xBF" "caf\xE9", true},         // ... before ISO 8859-1 bytes
  };
  for (const auto& c : cases) {
    FILE* in = fmemopen(const_cast<char*>(c.bytes.data()), c.bytes.size(), "rb");
    // fmemopen may refuse a size of zero, so the empty case reads an empty temporary file.
    if (c.bytes.empty()) in = std::tmpfile();
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(looks_like_utf8(in), c.utf8) << "bytes \"" << c.bytes << "\"";
    std::fclose(in);
  }
}
