/*
 * Runs resolve_href over a table of base files and links, comparing all three fields of the
 * result. Percent-decoding is tested through it, not by calls of its own.
 */
#include "text/href.h"

#include <gtest/gtest.h>

// Going up too far stops at the root: "OEBPS/" joined with "../../../ch01.xhtml" loses OEBPS to
// the first "..", and the other two find nothing to remove. In "100%.xhtml" the "%" is followed by
// ".x", which is no pair of hex digits, so it stays.
TEST(HrefTest, ResolvesAgainstTheFileThatHoldsTheLink) {
  static const struct {
    const char* base;
    const char* href;
    bool inside;
    const char* path;
    const char* fragment;
  } cases[] = {
      {"OEBPS/content.opf", "Text/ch01.xhtml", true, "OEBPS/Text/ch01.xhtml", ""},
      {"OEBPS/Text/nav.xhtml", "ch01.xhtml#start", true, "OEBPS/Text/ch01.xhtml", "start"},
      {"OEBPS/Text/nav.xhtml", "../Images/cover.jpg", true, "OEBPS/Images/cover.jpg", ""},
      {"OEBPS/Text/nav.xhtml", "./ch01.xhtml", true, "OEBPS/Text/ch01.xhtml", ""},
      {"OEBPS/Text/nav.xhtml", "#toc", true, "OEBPS/Text/nav.xhtml", "toc"},
      {"OEBPS/Text/nav.xhtml", "", true, "OEBPS/Text/nav.xhtml", ""},
      // Percent-encoding in the path and in the fragment.
      {"OEBPS/content.opf", "Text/Chapter%201.xhtml", true, "OEBPS/Text/Chapter 1.xhtml", ""},
      {"OEBPS/content.opf", "Text/%C3%A9t%C3%A9.xhtml#caf%C3%A9", true, "OEBPS/Text/\xC3\xA9t\xC3\xA9.xhtml",
       "caf\xC3\xA9"},
      {"content.opf", "100%.xhtml", true, "100%.xhtml", ""},
      {"content.opf", "a%2.xhtml", true, "a%2.xhtml", ""},
      // The root, a query, blanks around the value, too many "..".
      {"OEBPS/Text/nav.xhtml", "/META-INF/x.xml", true, "META-INF/x.xml", ""},
      {"OEBPS/content.opf", "ch01.xhtml?v=2#p3", true, "OEBPS/ch01.xhtml", "p3"},
      {"OEBPS/content.opf", "  ch01.xhtml \n", true, "OEBPS/ch01.xhtml", ""},
      {"OEBPS/content.opf", "../../../ch01.xhtml", true, "ch01.xhtml", ""},
      {"content.opf", "text//ch01.xhtml", true, "text/ch01.xhtml", ""},
      // Links out of the book.
      {"OEBPS/ch01.xhtml", "http://example.org/a.xhtml", false, "", ""},
      {"OEBPS/ch01.xhtml", "mailto:a@b.c", false, "", ""},
      {"OEBPS/ch01.xhtml", "data:image/png;base64,AAAA", false, "", ""},
  };
  for (const auto& c : cases) {
    // Names the failing pair, since the checks below would otherwise show just the differing
    // values.
    SCOPED_TRACE(testing::Message() << c.base << " + " << c.href);
    const link_target t = resolve_href(c.base, c.href);
    EXPECT_EQ(t.inside, c.inside);
    // For a link out of the book, path and fragment stay empty, because resolve_href returns
    // before filling them.
    EXPECT_EQ(t.path, c.path);
    EXPECT_EQ(t.fragment, c.fragment);
  }
}
