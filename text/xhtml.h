// The text of one XHTML document of a book, as a listener should hear it:
// what a browser shows, as lines of words. Block elements (p, div, h1-h6,
// li, dt, dd, blockquote, pre, tr, figure, section and the like) end a
// line; paragraphs and headings end with an empty line, so the paragraph
// sign follows them (so do other blocks that hold text of their own, such
// as a div used as a paragraph); br ends a line; white space collapses as
// a browser collapses it (a pre keeps its line ends); character references
// and the HTML named entities are decoded.
//
// Left out: head, script, style, svg, math, images, embedded media and
// forms, nav (a table of contents is no reading matter) and elements whose
// role is "navigation" or "contentinfo" (a site's bar and footer), ruby
// annotations, hidden elements (hidden, aria-hidden="true", an inline
// style with display:none or visibility:hidden) and, unless kept, notes:
// elements whose epub:type or role names a note, a note reference or a
// list of notes, and an aside that holds one. A note's back-link is always
// left out. Unless all is kept, so is Project Gutenberg's boilerplate: an
// element with the id "pg-header" or "pg-footer" or of the class
// "pg-boilerplate". The outermost list ends with an empty line, as a
// paragraph does.
//
// A UTF-8 document's bytes that are not UTF-8 are left out (the rest stays
// UTF-8); a UTF-16 one is read in UTF-16 by either parser.
//
// The document is read by libxml2's XML parser with no network, no DTD
// loaded and no entity of the document's own expanded (so no entity bomb
// and no external entity); a document that is not well-formed is read
// again by its HTML parser, which recovers as a browser does.
#ifndef DITSMITH_TEXT_XHTML_H_
#define DITSMITH_TEXT_XHTML_H_

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// An anchor inside what is left out (the boilerplate): it leads nowhere.
inline constexpr std::size_t kLeftOutAnchor = std::string::npos - 1;
// Links into the book that make the text before them a contents list, when
// they are at least half its bytes.
inline constexpr int kMinContentsLinks = 3;

// Text from offset on comes from this line of the document (1 the first).
struct line_mark {
  std::size_t offset;
  int line;
};

struct doc_text {
  // UTF-8 lines, each ending with a line feed; no blank line at the start,
  // never two in a row, no blank at a line's start or end.
  std::string text;
  // Per wanted id (xhtml_options::ids), where its element starts: a line
  // start in text, or npos when the document has no such element.
  std::vector<std::size_t> anchors;
  std::vector<line_mark> lines;  // ascending offsets
  std::string heading;           // the first h1-h6's text; "" none
  std::size_t shown_bytes = 0;   // non-blank bytes of text
  std::size_t link_bytes = 0;    // of those, bytes inside links
  std::size_t nav_bytes = 0;     // non-blank bytes inside nav elements (left out)
  // The text up to here is mostly links into the book (at least
  // kMinContentsLinks of them), ending at a line's end: a contents list. 0
  // none.
  std::size_t contents_end = 0;
  std::string page_type;             // epub:type of the body and of the blocks before the first text
  std::size_t gutenberg_header = 0;  // non-blank bytes of boilerplate left out before the text
  std::size_t gutenberg_licence = 0; // and after it
  int error_line = 0;  // > 0: not well-formed XML (first error there), read as HTML
  int invalid_line = 0;  // > 0: bytes that are not UTF-8 were left out, the first at this line
};

struct xhtml_options {
  bool keep_notes = false;
  bool keep_all = false;  // Project Gutenberg's boilerplate is read too
  // Ids (or "name"s of "a" elements) whose places are wanted. Where one
  // stands in the middle of a line, the line ends there.
  const std::vector<std::string>* ids = nullptr;
};

// Hands the document's bytes to a sink in blocks until the end or until
// the sink returns false. Called a second time when the HTML parser has to
// read the document.
using byte_feed = std::function<void(const std::function<bool(const char*, std::size_t)>& sink)>;

// The document's text. Cannot fail: whatever the bytes, the HTML parser
// makes something of them.
doc_text extract_text(const byte_feed& feed, const xhtml_options& options);
doc_text extract_text(std::string_view document, const xhtml_options& options);

// Keeps the text from offset from up to offset to (each a line's start or
// the text's end): the lines and anchors follow, anchors before it move to
// its start and anchors after it lead nowhere (kLeftOutAnchor). Empty
// lines at its start go.
void keep_between(doc_text& t, std::size_t from, std::size_t to);

// Project Gutenberg's lines around its text: the offset just after the
// line "*** START OF THE PROJECT GUTENBERG EBOOK ..." (0 when there is
// none) and that of the line "*** END OF ..." (npos when there is none),
// case aside, also for the older "THIS PROJECT GUTENBERG EBOOK".
std::size_t gutenberg_start(const std::string& text);
std::size_t gutenberg_end(const std::string& text);

// Prepares libxml2 for reading untrusted books: no external entity is
// ever loaded and the library prints nothing. Idempotent.
void libxml_setup();

#endif
