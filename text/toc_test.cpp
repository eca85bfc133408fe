/*
 * Checks the two halves of the contents-table code with hand-made input: choosing chapters from
 * entries and places, and reading entries out of markup. The first half runs through a helper that
 * turns compact rows into the two parallel vectors pick_chapters takes and flattens its answer to
 * one string, so a case is a table and a line of text. The second half feeds the same five-entry
 * table to read_nav and read_ncx and holds both results to one list. The tests share no state and
 * read no files.
 */
#include "text/toc.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// An entry of a test table: its level, label, and where it leads (doc -1:
// nowhere); words: words of the book before that place.
struct row {
  int depth;
  const char* label;
  int doc;
  long long words;
};

// Gives the chosen chapters as "label@words" joined by single blanks, in the order pick_chapters
// returns them; no chapters give an empty string.
std::string picked(const std::vector<row>& rows, long long total, int depth) {
  std::vector<toc_entry> entries;
  std::vector<toc_place> places;
  for (const row& r : rows) {
    // The target stays empty because the choice of chapters works from the depths and places
    // alone.
    entries.push_back({r.label, r.depth, r.doc >= 0, {}});
    toc_place p;
    p.found = r.doc >= 0;
    p.doc = r.doc;
    p.words = r.words;
    // Orders places by document first, then by words: document 2 at word 500 gets 2000500, after
    // document 1 at word 0 with 1000000. This holds while words stay below 1000000. Two rows with
    // the same document and words get equal keys, which is how a case makes duplicates.
    p.key = static_cast<long long>(r.doc) * 1000000 + r.words;
    places.push_back(p);
  }
  std::string out;
  for (const chapter_pick& p : pick_chapters(entries, places, total, depth)) {
    if (!out.empty()) out += " ";
    // The label comes from the row, but the words come from the pick and can differ from that
    // row's: C1 at 15 under Part 1 at 10 is printed as C1@10, since the part hands its own words
    // on.
    out += std::string(rows[p.entry].label) + "@" + std::to_string(p.words);
  }
  return out;
}

}  // namespace

TEST(TocTest, ChaptersOfUnevenTables) {
  static const struct {
    const char* name;
    std::vector<row> rows;
    // Ends the last chapter and is the base for the kPartShare test: with 1600 words in one page,
    // P1 spans 0 to 800, and 800 * 6 >= 1600, so it gives way to C1 and C2.
    long long total;
    int depth;
    const char* chapters;
  } cases[] = {
      {"a flat list", {{1, "A", 1, 0}, {1, "B", 2, 100}, {1, "C", 3, 300}}, 500, 0, "A@0 B@100 C@300"},
      {"a wrapper entry holding everything: its title page stays before the first chapter",
       {{1, "Book", 0, 0}, {2, "C1", 1, 5}, {2, "C2", 2, 500}}, 1000, 0, "C1@5 C2@500"},
      {"parts holding chapters",
       {{1, "Part 1", 1, 10}, {2, "C1", 2, 15}, {2, "C2", 3, 300}, {1, "Part 2", 4, 600}, {2, "C3", 5, 610}}, 900, 0,
       "C1@10 C2@300 C3@600"},
      {"a wrapper over parts over chapters",
       {{1, "Book", 0, 0}, {2, "Part 1", 1, 3}, {3, "C1", 2, 5}, {3, "C2", 3, 300}, {2, "Part 2", 4, 600},
        {3, "C3", 5, 602}},
       900, 0, "C1@3 C2@300 C3@600"},
      {"sections inside a chapter's document do not split it",
       {{1, "C1", 1, 0}, {2, "S1", 1, 5}, {2, "S2", 1, 50}, {1, "C2", 2, 1000}, {1, "C3", 3, 2000},
        {1, "C4", 4, 3000}, {1, "C5", 5, 4000}, {1, "C6", 6, 5000}, {1, "C7", 7, 6000}},
       7000, 0, "C1@0 C2@1000 C3@2000 C4@3000 C5@4000 C6@5000 C7@6000"},
      {"parts in one document, each a large share of the book",
       {{1, "P1", 0, 0}, {2, "C1", 0, 3}, {2, "C2", 0, 400}, {1, "P2", 0, 800}, {2, "C3", 0, 803},
        {2, "C4", 0, 1200}},
       1600, 0, "C1@0 C2@400 C3@800 C4@1200"},
      {"a part whose chapters are in their own pages gives way; its long introduction is a chapter of its own",
       {{1, "Intro", 1, 0}, {2, "Part", 2, 250}, {2, "More", 3, 500}, {1, "Next", 4, 800}}, 900, 0,
       "Intro@0 Part@250 More@500 Next@800"},
      {"chapters with sections in their own pages (pandoc): the sections never split them",
       {{1, "C1", 1, 0}, {2, "S1", 1, 5}, {2, "S2", 1, 50}, {1, "C2", 2, 100}, {2, "S3", 2, 110}, {2, "S4", 2, 150},
        {1, "C3", 3, 200}, {2, "S5", 3, 205}},
       300, 0, "C1@0 C2@100 C3@200"},
      {"one long chapter, 40 % of the book, with sections in its page: whole",
       {{1, "C1", 1, 0}, {1, "C2", 2, 100}, {1, "C3", 3, 200}, {1, "C4", 4, 300}, {1, "C5", 5, 400},
        {2, "S1", 5, 402}, {2, "S2", 5, 600}, {1, "C6", 6, 800}, {1, "C7", 7, 850}, {1, "C8", 8, 900},
        {1, "C9", 9, 950}, {1, "C10", 10, 980}},
       1000, 0, "C1@0 C2@100 C3@200 C4@300 C5@400 C6@800 C7@850 C8@900 C9@950 C10@980"},
      {"one long chapter among chapters of one page: whole",
       {{1, "C1", 0, 0}, {1, "C2", 0, 100}, {1, "C3", 0, 200}, {2, "S1", 0, 202}, {2, "S2", 0, 500},
        {1, "C4", 0, 800}},
       1000, 0, "C1@0 C2@100 C3@200 C4@800"},
      {"a chapter with its first section in its page and the next in a page of its own (DocBook): whole",
       {{1, "Book", 0, 0}, {2, "1. Arrival", 1, 8}, {3, "Moorings", 1, 14}, {3, "Tides", 2, 20},
        {2, "2. Departure", 3, 40}, {3, "Charts", 3, 46}},
       60, 0, "1. Arrival@8 2. Departure@40"},
      {"a wrapper holding everything in one page gives way",
       {{1, "Book", 0, 0}, {2, "C1", 0, 5}, {2, "C2", 0, 500}}, 1000, 0, "C1@5 C2@500"},
      {"a heading without a link stands where its first chapter does",
       {{1, "Heading", -1, 0}, {2, "C1", 1, 40}, {2, "C2", 2, 100}, {1, "C3", 3, 300}}, 400, 0, "C1@40 C2@100 C3@300"},
      {"entries that lead nowhere are left out", {{1, "Lost", -1, 0}, {1, "A", 1, 0}, {1, "B", 2, 50}}, 100, 0,
       "A@0 B@50"},
      {"reading order, whatever the table's order", {{1, "B", 2, 500}, {1, "A", 1, 0}}, 900, 0, "A@0 B@500"},
      {"two at one place: the first stays; no words before the next: dropped",
       {{1, "A", 1, 0}, {1, "A again", 1, 0}, {1, "Cover", 2, 100}, {1, "B", 3, 100}}, 200, 0, "A@0 B@100"},
      {"depth 1: the parts", {{1, "Part 1", 1, 10}, {2, "C1", 2, 15}, {2, "C2", 3, 300}, {1, "Part 2", 4, 600},
                              {2, "C3", 5, 610}},
       900, 1, "Part 1@10 Part 2@600"},
      {"depth 2: the chapters, the parts' words with their first",
       {{1, "Part 1", 1, 10}, {2, "C1", 2, 15}, {2, "C2", 3, 300}, {1, "Part 2", 4, 600}, {2, "C3", 5, 610}}, 900, 2,
       "C1@10 C2@300 C3@600"},
      {"depth 2: the sections; an entry above without any is a chapter itself",
       {{1, "C1", 1, 0}, {2, "S1", 1, 5}, {2, "S2", 1, 50}, {1, "C2", 2, 1000}}, 2000, 2, "S1@0 S2@50 C2@1000"},
  };
  for (const auto& c : cases) {
    // Names the case in a failure message, as all cases share the one expectation below, which
    // lets the loop go on after a mismatch.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(picked(c.rows, c.total, c.depth), c.chapters);
  }
}

TEST(TocTest, ReadsNavigationDocumentAndNcx) {
  // The landmarks come first and hold a link typed "toc", which must not be taken for the contents
  // nav. Double blanks and a line feed in labels test the collapsing of white space.
  const std::string nav =
      "<?xml version=\"1.0\"?><html xmlns=\"http://www.w3.org/1999/xhtml\" "
      "xmlns:epub=\"http://www.idpf.org/2007/ops\"><body>"
      "<nav epub:type=\"landmarks\"><ol><li><a epub:type=\"toc\" href=\"contents.xhtml\">Contents</a></li>"
      "<li><a epub:type=\"bodymatter\" href=\"c1.xhtml\">Start</a></li></ol></nav>"
      "<nav epub:type=\"toc\"><h1>Contents</h1><ol>"
      "<li><span>Part  One</span><ol><li><a href=\"c1.xhtml\">Chapter\n 1</a></li>"
      "<li><a href=\"Text/c%202.xhtml#s\">Chapter 2</a><ol><li><a href=\"#x\">Deep</a></li></ol></li></ol></li>"
      "<li><a href=\"../c3.xhtml\">Chapter <em>3</em></a></li></ol></nav>"
      "<nav epub:type=\"page-list\"><ol><li><a href=\"c1.xhtml#p1\">1</a></li></ol></nav></body></html>";
  int error_line = 0;
  std::vector<std::pair<std::string, std::string>> pages;
  const std::vector<toc_entry> entries = read_nav(nav, "OEBPS/nav.xhtml", error_line, pages);
  EXPECT_EQ(error_line, 0);
  // Only typed links inside the landmarks nav are listed, in document order and resolved against
  // OEBPS/; the page-list link adds nothing.
  EXPECT_EQ(pages, (std::vector<std::pair<std::string, std::string>>{{"OEBPS/contents.xhtml", "toc"},
                                                                     {"OEBPS/c1.xhtml", "bodymatter"}}));

  // "Deep" names nav.xhtml in full here, because a bare "#x" would lead into the NCX itself. "Part
  // One" has no content element and so comes out unlinked.
  const std::string ncx =
      "<?xml version=\"1.0\"?><ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\"><navMap>"
      "<navPoint id=\"p\" playOrder=\"1\"><navLabel><text>Part  One</text></navLabel>"
      "<navPoint id=\"a\"><navLabel><text>Chapter\n 1</text></navLabel><content src=\"c1.xhtml\"/></navPoint>"
      "<navPoint id=\"b\"><navLabel><text>Chapter 2</text></navLabel><content src=\"Text/c%202.xhtml#s\"/>"
      "<navPoint id=\"x\"><navLabel><text>Deep</text></navLabel><content src=\"nav.xhtml#x\"/></navPoint>"
      "</navPoint></navPoint>"
      "<navPoint id=\"c\"><navLabel><text>Chapter 3</text></navLabel><content src=\"../c3.xhtml\"/></navPoint>"
      "</navMap></ncx>";
  // The same table, either way.
  for (const auto& got : {entries, read_ncx(ncx, "OEBPS/toc.ncx")}) {
    // Must stop the test on a mismatch: the loop below runs to got.size() and would index past the
    // five rows of want.
    ASSERT_EQ(got.size(), 5u);
    static const struct {
      int depth;
      const char* label;
      bool linked;
      const char* path;
      const char* fragment;
    } want[] = {
        {1, "Part One", false, "", ""},
        {2, "Chapter 1", true, "OEBPS/c1.xhtml", ""},
        {2, "Chapter 2", true, "OEBPS/Text/c 2.xhtml", "s"},
        {3, "Deep", true, "OEBPS/nav.xhtml", "x"},
        {1, "Chapter 3", true, "c3.xhtml", ""},
    };
    for (std::size_t i = 0; i < got.size(); i++) {
      SCOPED_TRACE(want[i].label);
      // Nesting alone sets the depth: each inner list or navPoint adds one to the 1 of the top
      // level.
      EXPECT_EQ(got[i].depth, want[i].depth);
      EXPECT_EQ(got[i].label, want[i].label);
      EXPECT_EQ(got[i].linked, want[i].linked);
      // Paths are compared decoded and joined to the document's folder: "Text/c%202.xhtml" becomes
      // "OEBPS/Text/c 2.xhtml", and "../c3.xhtml" climbs out to "c3.xhtml".
      EXPECT_EQ(got[i].target.path, want[i].path);
      EXPECT_EQ(got[i].target.fragment, want[i].fragment);
    }
  }
}
