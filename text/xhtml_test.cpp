/*
 * Feeds small pages to extract_text and compares the text, offsets, counts and line numbers that
 * come back, exactly where the outcome is fixed. Most tests loop over a table of cases under
 * SCOPED_TRACE, so a failure names its case. Well-formed bodies are wrapped by xhtml(); pages
 * whose declaration, doctype or breakage matters are written out whole. An error_line of 0 means
 * that the XML parser's reading gave the text, a greater one that the HTML parser's did, so the
 * tables also pin which parser was used.
 */
#include "text/xhtml.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

std::string xhtml(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"http://www.idpf.org/2007/ops\">\n"
         "<head><title>Head title</title><style>p { color: red }</style></head>\n<body>" +
         body + "</body></html>\n";
}

}  // namespace

// Rules that are easy to upset: a blank on both sides of a tag is one blank, so "d <b> e" reads "d
// e", yet "<em>c</em>d" gains none and stays "cd". Table rows end a line but the table adds no
// empty line. Blocks without text and a br add nothing when an empty line is already there, so
// "a", two empty paragraphs, a br and "b" give "a\n\nb\n\n".
TEST(XhtmlTest, TextAsABrowserShowsIt) {
  static const struct {
    const char* name;
    const char* body;
    const char* text;
  } cases[] = {
      {"paragraphs and a heading end with an empty line", "<h1>Title</h1><p>One two.</p><p>Three</p>",
       "Title\n\nOne two.\n\nThree\n\n"},
      {"white space collapses, inline elements join", "<p>  a \n\t b  <em>c</em>d <b> e</b></p>", "a b cd e\n\n"},
      {"br ends a line, two make an empty line", "<p>line<br/>two<br/><br/>three<br/></p>",
       "line\ntwo\n\nthree\n\n"},
      {"list items end a line; a list ends with an empty line, as a paragraph does",
       "<ul><li>one</li><li>two <i>2</i></li></ul><p>after</p>", "one\ntwo 2\n\nafter\n\n"},
      {"a list inside a list item ends no paragraph", "<ol><li>a<ul><li>b</li></ul></li><li>c</li></ol><p>d</p>",
       "a\nb\nc\n\nd\n\n"},
      {"a site's navigation bar and footer are no text",
       "<div role=\"navigation\">Navigation next previous</div><p>text</p><div role=\"contentinfo\">Copyright</div>",
       "text\n\n"},
      {"a div holding text is a paragraph", "<div>text</div><div><p>x</p><p>y</p></div><div>z</div>",
       "text\n\nx\n\ny\n\nz\n\n"},
      {"blockquote and section hold paragraphs", "<section><blockquote><p>q1</p><p>q2</p></blockquote></section>",
       "q1\n\nq2\n\n"},
      {"pre keeps its line ends", "<pre>\nline 1\n  line 2\n\nline 4</pre><p>p</p>",
       "line 1\nline 2\n\nline 4\n\np\n\n"},
      {"table cells are words, rows lines",
       "<table><tr><td>a</td><td>b</td></tr><tr><th>c</th><td>d e</td></tr></table>", "a b\nc d e\n"},
      {"left out: head, script, style, svg, math, images, media, nav",
       "<p>a<script>x()</script><img src=\"i.png\" alt=\"ALT\"/>b</p>"
       "<svg xmlns=\"http://www.w3.org/2000/svg\"><text>S</text></svg>"
       "<math xmlns=\"http://www.w3.org/1998/Math/MathML\"><mi>x</mi></math>"
       "<nav epub:type=\"toc\"><ol><li><a href=\"c.xhtml\">Chapter</a></li></ol></nav>"
       "<video><p>fallback</p></video><p>c</p>",
       "ab\n\nc\n\n"},
      {"left out: hidden elements",
       "<p>a<span hidden=\"hidden\">H1</span>b</p><p aria-hidden=\"true\">H2</p>"
       "<p style=\"color:red; DISPLAY : None\">H3</p><p style=\"visibility:hidden\">H4</p>"
       "<p aria-hidden=\"false\">shown</p>",
       "ab\n\nshown\n\n"},
      {"left out: note references and notes (pandoc's form)",
       "<p>Calm.<a href=\"#fn1\" class=\"footnote-ref\" id=\"fnref1\" epub:type=\"noteref\">1</a> Next.</p>"
       "<section class=\"footnotes\" epub:type=\"footnotes\"><hr/><ol><li id=\"fn1\" epub:type=\"footnote\">"
       "<p>Note.<a href=\"#fnref1\" role=\"doc-backlink\">back</a></p></li></ol></section>",
       "Calm. Next.\n\n"},
      {"left out: notes marked by role", "<p>x<sup role=\"doc-noteref\">2</sup></p><div role=\"doc-endnotes\"><p>n</p></div>",
       "x\n\n"},
      {"left out: an aside that holds notes, heading and all",
       "<p>text</p><aside><h2>Notes</h2><ol><li epub:type=\"endnote\" id=\"e1\"><p>n1</p></li></ol></aside><p>end</p>",
       "text\n\nend\n\n"},
      {"an aside without notes stays", "<aside><p>sidebar</p></aside><p>end</p>", "sidebar\n\nend\n\n"},
      {"only the default of a switch", "<p>x</p><epub:switch><epub:case required-namespace=\"m\"><p>case</p></epub:case>"
       "<epub:default><p>default</p></epub:default></epub:switch>",
       "x\n\ndefault\n\n"},
      {"references and entities are decoded", "<p>a &amp; b &lt;c&gt; &#8212; &#x2019;s</p>",
       "a & b <c> \xE2\x80\x94 \xE2\x80\x99s\n\n"},
      {"nothing at all", "", ""},
      {"spacers make no empty lines", "<p>a</p><p> </p><p></p><br/><p>b</p>", "a\n\nb\n\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const doc_text t = extract_text(xhtml(c.body), xhtml_options{});
    EXPECT_EQ(t.text, c.text);
    // Guards the cases themselves: a slip in a body would send it to the HTML parser, which might
    // still give the expected text and hide that the XML reading was never tried.
    EXPECT_EQ(t.error_line, 0);
  }
}

// One page read both ways. The second aside has no type of its own and goes only because an item
// in it is an endnote. The back-link's word "back" is missing from both results, and the kept
// reference "1" joins "Calm." with no blank, since it is inline.
TEST(XhtmlTest, NotesKeptWhereTheyStand) {
  const std::string doc =
      xhtml("<p>Calm.<a href=\"#fn1\" epub:type=\"noteref\">1</a> Next.</p>"
            "<aside epub:type=\"footnote\" id=\"fn1\"><p>Note.<a href=\"#r\" role=\"doc-backlink\">back</a></p></aside>"
            "<aside><ol><li epub:type=\"endnote\"><p>End note.</p></li></ol></aside>");
  xhtml_options keep;
  keep.keep_notes = true;
  EXPECT_EQ(extract_text(doc, keep).text, "Calm.1 Next.\n\nNote.\n\nEnd note.\n\n");
  EXPECT_EQ(extract_text(doc, xhtml_options{}).text, "Calm. Next.\n\n");
}

// A browser reads what the XML parser refuses; the first error's line is
// reported.
TEST(XhtmlTest, BrokenMarkupIsReadAsHtml) {
  static const struct {
    const char* name;
    const char* document;
    int error_line;
    // Literals are split after a hex escape where a letter from a to f follows: written in one
    // piece, "\xA0b" would take the b as a further hex digit.
    const char* text;
  } cases[] = {
      {"unclosed elements", "<html><body>\n<p>one <b>bold\n<p>two</body></html>", 3, "one bold\n\ntwo\n\n"},
      {"HTML entity without a DTD", "<html><body><p>a&nbsp;b&mdash;c</p></body></html>", 1,
       "a\xC2\xA0" "b\xE2\x80\x94" "c\n\n"},
      {"stray ampersand", "<html><body>\n\n<p>salt & pepper</p></body></html>", 3, "salt & pepper\n\n"},
      {"epub:type in the HTML reading",
       "<html><body><p>x<a epub:type=\"noteref\" href=\"#n\">1</a></p><aside epub:type=\"footnote\"><p>n</p>"
       "</aside><p>y<br></p></body></html>",
       1, "x\n\ny\n\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const doc_text t = extract_text(c.document, xhtml_options{});
    EXPECT_EQ(t.error_line, c.error_line);
    EXPECT_EQ(t.text, c.text);
  }
}

// HTML entities are taken from the HTML table when the document declares
// the XHTML DTD (which is never loaded); a book's own entities and external
// ones are never expanded.
TEST(XhtmlTest, EntitiesWithoutLoadingAnything) {
  // Both pages name an external DTD, and in such a document an undeclared entity does not break
  // well-formedness, so error_line stays 0. The names nbsp and hellip are found in the HTML table;
  // xxe is not there, so nothing stands between the brackets.
  static const struct {
    const char* name;
    const char* document;
    const char* text;
  } cases[] = {
      {"XHTML DTD named, not loaded",
       "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.1//EN\" \"http://www.w3.org/TR/xhtml11/DTD/xhtml11.dtd\">"
       "<html xmlns=\"http://www.w3.org/1999/xhtml\"><body><p>a&nbsp;b&hellip;</p></body></html>",
       "a\xC2\xA0" "b\xE2\x80\xA6\n\n"},
      {"external entity", "<!DOCTYPE html SYSTEM \"file:///etc/hostname\"><html><body><p>[&xxe;]</p></body></html>",
       "[]\n\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const doc_text t = extract_text(c.document, xhtml_options{});
    EXPECT_EQ(t.text, c.text);
    EXPECT_EQ(t.error_line, 0);
  }
  // Nested entities of the book's own: not expanded, in either reading.
  std::string bomb = "<!DOCTYPE html [<!ENTITY a \"aaaaaaaaaa\">";
  // Each entity from b to k refers ten times to the one before it. With ten characters in a, b
  // would come to 100, c to 1000 and k to 10^11, from a page of well under a thousand bytes.
  for (char e = 'b'; e <= 'k'; e++) {
    std::string refs;
    // The cast matters: e - 1 is an int, which cannot be added to a std::string.
    for (int i = 0; i < 10; i++) refs += std::string("&") + static_cast<char>(e - 1) + ";";
    bomb += std::string("<!ENTITY ") + e + " \"" + refs + "\">";
  }
  bomb += "]><html><body><p>&k;ok</p></body></html>";
  const doc_text t = extract_text(bomb, xhtml_options{});
  // A bound is enough here: expanding as far as c alone would already reach 1000 bytes.
  EXPECT_LT(t.text.size(), 1000u);
}

// The places of wanted ids start lines; the lines of the document are
// known for warnings; the first heading is kept.
TEST(XhtmlTest, PlacesLinesAndHeading) {
  const std::string doc = xhtml(
      "\n<p>one</p>\n<section id=\"c2\">\n<h2>Two <em>parts</em></h2>\n<p>x<a name=\"mid\"/>y z</p>\n"
      "<aside epub:type=\"footnote\"><p id=\"in-note\">n</p></aside>\n<p>last</p></section>\n");
  // One id for each outcome: c2 is on a section whose text starts with its heading; "missing" is
  // not in the page; mid is the name of an "a" inside a line and cuts "xy z" in two; in-note lies
  // in a left-out note and moves on to the next text, "last", unlike an id inside boilerplate.
  const std::vector<std::string> ids = {"c2", "missing", "mid", "in-note"};
  xhtml_options options;
  // The options hold only a pointer, so ids has to live until extract_text returns.
  options.ids = &ids;
  const doc_text t = extract_text(doc, options);
  // Asserted, not expected, since the anchors below are compared with places searched for in this
  // very text.
  ASSERT_EQ(t.text, "one\n\nTwo parts\n\nx\ny z\n\nlast\n\n");
  ASSERT_EQ(t.anchors.size(), 4u);
  EXPECT_EQ(t.anchors[0], t.text.find("Two"));
  EXPECT_EQ(t.anchors[1], std::string::npos);
  EXPECT_EQ(t.anchors[2], t.text.find("y z"));
  EXPECT_EQ(t.anchors[3], t.text.find("last"));
  EXPECT_EQ(t.heading, "Two parts");

  // The document's line of each word.
  const auto line_at = [&](std::size_t offset) {
    // The marks ascend, so the last one at or before offset wins. The result is 0 when no mark
    // comes that early.
    int line = 0;
    for (const line_mark& m : t.lines)
      if (m.offset <= offset) line = m.line;
    return line;
  };
  EXPECT_EQ(line_at(t.text.find("one")), 5);
  EXPECT_EQ(line_at(t.text.find("Two")), 7);
  EXPECT_EQ(line_at(t.text.find("last")), 10);
}

// What tells a contents page: its text is links or navigation.
TEST(XhtmlTest, CountsLinksAndNavigation) {
  const doc_text t = extract_text(
      xhtml("<h1>Contents</h1><nav epub:type=\"toc\"><ol><li><a href=\"a.xhtml\">One</a></li></ol></nav>"
            "<p><a href=\"b.xhtml\">Two two</a> and <a>three</a></p>"),
      xhtml_options{});
  EXPECT_EQ(t.text, "Contents\n\nTwo two and three\n\n");
  // "Contents", "Twotwo", "and" and "three": blanks and line feeds are not counted, and the words
  // inside nav go to nav_bytes alone.
  EXPECT_EQ(t.shown_bytes, 8u + 6u + 3u + 5u);
  EXPECT_EQ(t.link_bytes, 6u);  // an "a" without href is no link
  EXPECT_EQ(t.nav_bytes, 3u);
}

// What tells front and back matter: a contents list opening the page (links
// into the book, not out of it), the page's own epub:type, and Project
// Gutenberg's boilerplate, left out unless all is kept, with the places
// inside it leading nowhere.
TEST(XhtmlTest, FrontAndBackMatter) {
  static const struct {
    const char* name;
    const char* body;
    const char* text;
    // Empty when contents_end is 0. In the first case the links give 11 of the 19 non-blank bytes
    // and number three, so the list counts; its end comes right after the line feed of "Three",
    // before the empty line. The other cases fail on links that leave the book (http, https,
    // mailto), on two links being fewer than kMinContentsLinks, or on having no links.
    const char* contents;  // the text up to contents_end
    // The body's type comes first, then those of blocks opened before any text, joined by a blank:
    // "frontmatter index".
    const char* type;
  } cases[] = {
      {"a contents list opening the page",
       "<h2>Contents</h2><p><a href=\"c1.xhtml\">One</a><br/><a href=\"c2.xhtml#x\">Two</a><br/>"
       "<a href=\"#c3\">Three</a></p><h1>Chapter</h1><p>It was a dark and stormy night.</p>",
       "Contents\n\nOne\nTwo\nThree\n\nChapter\n\nIt was a dark and stormy night.\n\n", "Contents\n\nOne\nTwo\nThree\n",
       "frontmatter"},
      {"links out of the book are no contents",
       "<p><a href=\"http://a.org/\">A</a><br/><a href=\"https://b.org/\">B</a><br/><a href=\"mailto:c@d\">C</a></p>",
       "A\nB\nC\n\n", "", "frontmatter"},
      {"two links are no contents", "<p><a href=\"a.xhtml\">A</a><br/><a href=\"b.xhtml\">B</a></p><p>text</p>",
       "A\nB\n\ntext\n\n", "", "frontmatter"},
      {"a page's types before its text", "<section epub:type=\"index\"><h1>Index</h1><p>x</p></section>",
       "Index\n\nx\n\n", "", "frontmatter index"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The place of "<body" is looked up in an empty page; it is the same in the case's page,
    // because everything before the body is fixed. Replacing those five characters gives every
    // case a body of the type frontmatter.
    const std::string doc = std::string(xhtml(c.body)).replace(xhtml("").find("<body"), 5, "<body epub:type=\"frontmatter\"");
    const doc_text t = extract_text(doc, xhtml_options{});
    EXPECT_EQ(t.text, c.text);
    EXPECT_EQ(t.text.substr(0, t.contents_end), c.contents);
    EXPECT_EQ(t.page_type, c.type);
  }

  // Gutenberg's header and licence, both layouts: gone, counted, and their
  // places lead nowhere; kept with keep_all.
  static const char* const layouts[] = {
      "<section class=\"pg-boilerplate pgheader\" id=\"pg-header\"><h2>The Project Gutenberg eBook</h2></section>"
      "<h1 id=\"c1\">One</h1><p>Words.</p>"
      "<section class=\"pg-boilerplate pgfooter\" id=\"pg-footer\"><h2 id=\"pg-footer-heading\">LICENCE</h2>"
      "<p>Filler filler.</p></section>",
      "<header id=\"pg-header\"><p>The Project Gutenberg eBook</p></header>"
      "<h1 id=\"c1\">One</h1><p>Words.</p>"
      "<footer id=\"pg-footer\"><h2 id=\"pg-footer-heading\">LICENCE</h2><p>Filler filler.</p></footer>",
  };
  const std::vector<std::string> ids = {"c1", "pg-footer-heading"};
  // The first layout carries both the class and the ids, the second the ids alone, so an id by
  // itself must be enough.
  for (const char* body : layouts) {
    SCOPED_TRACE(body);
    xhtml_options options;
    options.ids = &ids;
    doc_text t = extract_text(xhtml(body), options);
    EXPECT_EQ(t.text, "One\n\nWords.\n\n");
    EXPECT_GT(t.gutenberg_header, 0u);
    EXPECT_GT(t.gutenberg_licence, 0u);
    // The heading is at 0: the header left out before it leaves no empty line behind. The footer's
    // id exists in the page but yields kLeftOutAnchor, not npos, so a link to it can be told from
    // one to an unknown id.
    EXPECT_EQ(t.anchors, (std::vector<std::size_t>{0, kLeftOutAnchor}));
    options.keep_all = true;
    t = extract_text(xhtml(body), options);
    EXPECT_NE(t.text.find("LICENCE"), std::string::npos);
    // The licence is now part of the text, so it is no longer counted as left out.
    EXPECT_EQ(t.gutenberg_licence, 0u);
  }
}

// The text between Gutenberg's START and END lines; keep_between moves the
// places and lines with it.
TEST(XhtmlTest, KeepsTheTextBetweenTheLines) {
  const std::string doc = xhtml(
      "\n<p id=\"top\">Header words</p>\n<p>*** START OF THE PROJECT GUTENBERG EBOOK TERN ***</p>\n<h1 id=\"a\">One</h1>\n"
      "<p>Words.</p>\n<p>*** End of this Project Gutenberg eBook Tern ***</p>\n<p id=\"b\">Licence</p>\n");
  const std::vector<std::string> ids = {"a", "b", "top"};
  xhtml_options options;
  options.ids = &ids;
  doc_text t = extract_text(doc, options);
  // Both offsets refer to the uncut text, so they must be taken before keep_between changes it.
  const std::size_t from = gutenberg_start(t.text), to = gutenberg_end(t.text);
  // The START line's paragraph ends with an empty line, and from lies before that line feed, hence
  // the leading "\n" here; keep_between then drops it. The END line is found although it is in
  // mixed case and says "this".
  ASSERT_EQ(t.text.substr(from, to - from), "\nOne\n\nWords.\n\n");
  keep_between(t, from, to);
  EXPECT_EQ(t.text, "One\n\nWords.\n\n");
  // In the order of ids, not of the page: a starts the kept text, b lies after it and leads
  // nowhere, top lies before it and moves to its start.
  EXPECT_EQ(t.anchors, (std::vector<std::size_t>{0, kLeftOutAnchor, 0}));
  ASSERT_FALSE(t.lines.empty());
  EXPECT_EQ(t.lines.front().offset, 0u);
  // The mark for the heading keeps its document line, 7, while its offset moves to 0.
  EXPECT_EQ(t.lines.front().line, 7);
  EXPECT_EQ(gutenberg_start("no such line\n"), 0u);
  // Stars and "END OF" are not enough: the line has to name Project Gutenberg.
  EXPECT_EQ(gutenberg_end("*** END OF THE BOOK ***\n"), std::string::npos);
}

namespace {

// ASCII as UTF-16 with a byte order mark: each character becomes two bytes, one of them zero, so
// "p" is 00 70 with the big end first and 70 00 with the little. Characters from 0x80 up would
// come out wrong.
std::string utf16(const std::string& ascii, bool big_endian) {
  std::string out = big_endian ? "\xFE\xFF" : "\xFF\xFE";
  for (char c : ascii) {
    out += big_endian ? '\0' : c;
    out += big_endian ? c : '\0';
  }
  return out;
}

}  // namespace

// Pages the HTML reading used to lose, and bytes that are not UTF-8: every
// word of the page is read, a stray byte is left out with its line noted,
// and the rest stays UTF-8.
TEST(XhtmlTest, HostilePagesKeepTheirText) {
  const std::string declared = "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<html xmlns=\"http://www.w3.org/1999/xhtml\">"
                               "<body>\n<p>salt & pepper</p><p>x y z</p></body></html>";
  static const struct {
    const char* name;
    // A std::string, because the UTF-16 pages hold zero bytes, at which a C string would end.
    std::string document;
    const char* text;
    int error_line;
    int invalid_line;
  } cases[] = {
      {"text before <html>", "junk before <html><body><p>one two</p><p>three</p></body></html>",
       "junk before\n\none two\n\nthree\n\n", 1, 0},
      {"an internal DTD subset declaring &nbsp;",
       "<!DOCTYPE html [<!ENTITY nbsp \"&#160;\">]><html><body><p>a&nbsp;b</p><p>more words</p></body></html>",
       "a\xC2\xA0" "b\n\nmore words\n\n", 1, 0},
      {"UTF-16 (little end first) with a declaration and a bare &", utf16(declared, false),
       "salt & pepper\n\nx y z\n\n", 3, 0},
      {"UTF-16 (big end first) with a declaration and a bare &", utf16(declared, true), "salt & pepper\n\nx y z\n\n",
       3, 0},
      {"one stray byte in UTF-8",
       "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<html><body>\n<p>\xD0\x9F\xD1\x80\xD0\xB8 \xFF "
       "\xD0\xB2\xD0\xB5\xD1\x82</p>\n<p>\xD0\xB4\xD0\xB0</p></body></html>",
       "\xD0\x9F\xD1\x80\xD0\xB8 \xD0\xB2\xD0\xB5\xD1\x82\n\n\xD0\xB4\xD0\xB0\n\n", 0, 3},
      {"a sequence cut short, a surrogate and an overlong form",
       "<html><body><p>a\xE2\x82 b \xED\xA0\x80 c \xC0\xAF d</p></body></html>", "a b c d\n\n", 0, 1},
      {"a byte order mark in a page read as HTML", "\xEF\xBB\xBF<html><body><p>a<br>b</p></body></html>",
       "a\nb\n\n", 1, 0},
      {"another encoding declared is the parser's",
       "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?><html><body><p>caf\xE9</p></body></html>", "caf\xC3\xA9\n\n",
       0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const doc_text t = extract_text(c.document, xhtml_options{});
    EXPECT_EQ(t.text, c.text);
    EXPECT_EQ(t.error_line, c.error_line);
    EXPECT_EQ(t.invalid_line, c.invalid_line);
  }
  // A sequence split between two blocks is one character.
  const std::string page = "<html><body><p>\xD0\x9F\xD1\x80\xD0\xB8</p></body></html>";
  // One byte per block puts the two bytes of each Cyrillic letter in different blocks. Checking
  // every block on its own would drop all six bytes and set invalid_line to 1.
  const doc_text t = extract_text(
      [&](const std::function<bool(const char*, std::size_t)>& sink) {
        // Starts from the first byte at every call, as a feed must, since the HTML parser may ask
        // for the document again.
        for (std::size_t i = 0; i < page.size(); i++) sink(page.data() + i, 1);
      },
      xhtml_options{});
  EXPECT_EQ(t.text, "\xD0\x9F\xD1\x80\xD0\xB8\n\n");
  EXPECT_EQ(t.invalid_line, 0);
}
