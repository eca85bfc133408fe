#include "text/xhtml.h"

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/encoding.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <memory>
#include <string_view>
#include <unordered_map>

#include "base/utf8.h"

namespace {

constexpr const char* kOpsNamespace = "http://www.idpf.org/2007/ops";
// Bytes of a heading kept: more than the longest chapter title takes.
constexpr std::size_t kMaxHeading = 600;

// What an element does to the text.
enum : unsigned {
  kSkip = 1u << 0,       // its content is left out
  kBlock = 1u << 1,      // ends a line before and after
  kParagraph = 1u << 2,  // ends with an empty line
  kOwnText = 1u << 3,    // ends with an empty line when it holds text itself
  kHeading = 1u << 4,
  kBreak = 1u << 5,      // br
  kCell = 1u << 6,       // a table cell: a word gap before it
  kPre = 1u << 7,        // keeps its line ends
  kAside = 1u << 8,
  kLink = 1u << 9,       // "a": a link when it has an href
  kList = 1u << 10,      // a list: the outermost ends with an empty line
};

const std::unordered_map<std::string_view, unsigned>& element_table() {
  static const std::unordered_map<std::string_view, unsigned> table = {
      {"head", kSkip},       {"script", kSkip},     {"style", kSkip},         {"svg", kSkip},
      {"math", kSkip},       {"template", kSkip},   {"img", kSkip},           {"image", kSkip},
      {"object", kSkip},     {"embed", kSkip},      {"audio", kSkip},         {"video", kSkip},
      {"iframe", kSkip},     {"canvas", kSkip},     {"noscript", kSkip},      {"nav", kSkip},
      {"rt", kSkip},         {"rp", kSkip},         {"select", kSkip},        {"textarea", kSkip},
      {"button", kSkip},     {"input", kSkip},      {"title", kSkip},

      {"p", kBlock | kParagraph},
      {"h1", kBlock | kParagraph | kHeading},       {"h2", kBlock | kParagraph | kHeading},
      {"h3", kBlock | kParagraph | kHeading},       {"h4", kBlock | kParagraph | kHeading},
      {"h5", kBlock | kParagraph | kHeading},       {"h6", kBlock | kParagraph | kHeading},
      {"pre", kBlock | kOwnText | kPre},            {"listing", kBlock | kOwnText | kPre},
      {"xmp", kBlock | kOwnText | kPre},            {"plaintext", kBlock | kOwnText | kPre},
      {"div", kBlock | kOwnText},      {"section", kBlock | kOwnText},    {"article", kBlock | kOwnText},
      {"blockquote", kBlock | kOwnText}, {"aside", kBlock | kOwnText | kAside},
      {"figure", kBlock | kOwnText},   {"header", kBlock | kOwnText},     {"footer", kBlock | kOwnText},
      {"main", kBlock | kOwnText},     {"body", kBlock | kOwnText},       {"address", kBlock | kOwnText},
      {"center", kBlock | kOwnText},   {"details", kBlock | kOwnText},    {"dialog", kBlock | kOwnText},
      {"fieldset", kBlock | kOwnText}, {"form", kBlock | kOwnText},       {"hgroup", kBlock | kOwnText},
      {"html", kBlock},      {"li", kBlock},        {"dt", kBlock},           {"dd", kBlock},
      {"dl", kBlock | kList}, {"ol", kBlock | kList}, {"ul", kBlock | kList},  {"menu", kBlock | kList},
      {"dir", kBlock | kList},       {"tr", kBlock},        {"table", kBlock},        {"thead", kBlock},
      {"tbody", kBlock},     {"tfoot", kBlock},     {"caption", kBlock},      {"figcaption", kBlock},
      {"summary", kBlock},   {"legend", kBlock},    {"hr", kBlock},
      {"td", kCell},         {"th", kCell},         {"br", kBreak},           {"a", kLink},
  };
  return table;
}

// Values of epub:type (and role) that mark a note, a reference to one or a
// list of them; and the back-link from a note to its reference.
bool is_note_token(std::string_view t) {
  static constexpr std::string_view notes[] = {
      "footnote",     "endnote",     "rearnote",    "note",         "noteref",      "footnotes",
      "endnotes",     "rearnotes",   "doc-footnote", "doc-endnote", "doc-noteref", "doc-endnotes",
  };
  return std::find(std::begin(notes), std::end(notes), t) != std::end(notes);
}
bool is_backlink_token(std::string_view t) { return t == "doc-backlink" || t == "backlink"; }
// Roles of a site's navigation bar and footer, not the book's text.
bool is_chrome_token(std::string_view t) { return t == "navigation" || t == "contentinfo"; }
// Project Gutenberg's marks of its header and licence.
bool is_gutenberg_id(std::string_view id) { return id == "pg-header" || id == "pg-footer"; }
bool is_gutenberg_class(std::string_view t) { return t == "pg-boilerplate"; }
bool is_gutenberg_footer_class(std::string_view t) { return t == "pgfooter"; }

// A link into the book: a relative reference, no scheme ("http:",
// "mailto:").
bool is_internal_href(std::string_view href) {
  if (href.empty()) return false;
  for (std::size_t i = 0; i < href.size(); i++) {
    const char c = href[i];
    if (c == ':') return i == 0;
    if (c == '/' || c == '#' || c == '?' || c == '.') return true;
  }
  return true;
}

template <typename Fn>
bool any_token(std::string_view list, Fn fn) {
  std::size_t i = 0;
  while (i < list.size()) {
    while (i < list.size() && (list[i] == ' ' || list[i] == '\t' || list[i] == '\n' || list[i] == '\r')) i++;
    std::size_t j = i;
    while (j < list.size() && list[j] != ' ' && list[j] != '\t' && list[j] != '\n' && list[j] != '\r') j++;
    if (j > i && fn(list.substr(i, j - i))) return true;
    i = j;
  }
  return false;
}

bool is_blank(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// An inline style that hides the element: "display: none" or
// "visibility: hidden", blanks and case aside.
bool hiding_style(std::string_view style) {
  std::string s;
  for (char c : style)
    if (!is_blank(static_cast<unsigned char>(c))) s += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s.find("display:none") != std::string::npos || s.find("visibility:hidden") != std::string::npos;
}

struct attribute {
  std::string_view name;  // "epub:type" for the type attribute of the ops namespace
  std::string_view value;
};

// Collects the text of one document from the parser's events.
class extractor {
 public:
  explicit extractor(const xhtml_options& options) : options_(options) {
    if (options.ids != nullptr) {
      for (std::size_t i = 0; i < options.ids->size(); i++) wanted_.emplace((*options.ids)[i], i);
      out_.anchors.assign(options.ids->size(), std::string::npos);
    }
  }

  void set_context(xmlParserCtxtPtr ctxt) { ctxt_ = ctxt; }
  bool failed() const { return error_line_ > 0; }
  int error_line() const { return error_line_; }

  // Starts over, for the second reading.
  void reset() {
    const std::size_t n = out_.anchors.size();
    out_ = doc_text();
    out_.anchors.assign(n, std::string::npos);
    frames_.clear();
    asides_.clear();
    skip_ = pre_ = links_ = navs_ = 0;
    boiler_ = 0;
    internal_links_ = 0;
    line_start_ = true;
    space_ = false;
    newlines_ = 2;
    pre_fresh_ = false;
    in_heading_ = heading_done_ = false;
  }

  void on_error(const xmlError* e) {
    if (e->level == XML_ERR_FATAL && error_line_ == 0) error_line_ = e->line > 0 ? e->line : 1;
  }

  void open(std::string_view name, bool ops_namespace, const std::vector<attribute>& attrs) {
    auto it = element_table().find(name);
    unsigned flags = it != element_table().end() ? it->second : 0;
    if (ops_namespace && name == "case") flags = kSkip;  // epub:switch: only its default is read

    std::string_view id, anchor_name, href, type;
    bool hidden = false, note = false, backlink = false, has_href = false, chrome = false, gutenberg = false;
    bool footer = false;
    for (const attribute& a : attrs) {
      if (a.name == "id") {
        id = a.value;
      } else if (a.name == "name") {
        anchor_name = a.value;
      } else if (a.name == "href") {
        href = a.value;
        has_href = true;
      } else if (a.name == "hidden") {
        hidden = true;
      } else if (a.name == "aria-hidden") {
        hidden = hidden || a.value == "true";
      } else if (a.name == "style") {
        hidden = hidden || hiding_style(a.value);
      } else if (a.name == "epub:type" || a.name == "role") {
        note = note || any_token(a.value, is_note_token);
        backlink = backlink || any_token(a.value, is_backlink_token);
        if (a.name == "role") chrome = chrome || any_token(a.value, is_chrome_token);
        if (a.name == "epub:type") type = a.value;
      } else if (a.name == "class") {
        gutenberg = gutenberg || any_token(a.value, is_gutenberg_class);
        footer = footer || any_token(a.value, is_gutenberg_footer_class);
      }
    }

    gutenberg = (gutenberg || is_gutenberg_id(id)) && !options_.keep_all;
    // What the page says it is: the types of the body and of the blocks
    // that open it, before its first text.
    if (!type.empty() && out_.shown_bytes == 0 && skip_ == 0 && name != "nav" && (name == "body" || (flags & kBlock))) {
      if (!out_.page_type.empty()) out_.page_type += ' ';
      out_.page_type += type;
    }

    frame f;
    f.flags = flags;
    if (name == "nav" || chrome) {
      f.nav = true;
      navs_++;
    }
    if (gutenberg) {
      f.boiler = true;
      // The licence is marked so, or follows the text.
      if (boiler_++ == 0) boiler_licence_ = footer || id == "pg-footer" || (id != "pg-header" && out_.shown_bytes > 0);
    }
    const bool skipped = skip_ > 0 || (flags & kSkip) || hidden || backlink || chrome || gutenberg ||
                         (note && !options_.keep_notes);
    if (note && !options_.keep_notes)
      for (aside_mark& m : asides_) m.holds_note = true;

    // The place of a wanted id starts a line, so that a chapter can begin
    // there.
    mark_anchor(id, skipped);
    if (name == "a") mark_anchor(anchor_name, skipped);

    if (skipped) {
      f.skipping = true;
      skip_++;
      frames_.push_back(f);
      return;
    }
    if (flags & kBlock) end_line();
    if (flags & kBreak) line_break();
    if ((flags & kCell) && !line_start_) space_ = true;
    if (flags & kPre) {
      pre_++;
      pre_fresh_ = true;
    }
    if ((flags & kLink) && has_href && is_internal_href(href)) {
      f.link = true;
      links_++;
      internal_links_++;
    }
    if ((flags & kHeading) && !heading_done_) in_heading_ = true;
    if ((flags & kAside) && !options_.keep_notes) {
      f.aside = true;
      asides_.push_back({out_.text.size(), out_.lines.size(), line_start_, space_, newlines_, false});
    }
    frames_.push_back(f);
  }

  void close() {
    if (frames_.empty()) return;
    const frame f = frames_.back();
    frames_.pop_back();
    if (f.nav) navs_--;
    if (f.boiler) boiler_--;
    if (f.skipping) {
      skip_--;
      return;
    }
    if (f.flags & kBlock) {
      const bool outer_list = (f.flags & kList) && std::none_of(frames_.begin(), frames_.end(), [](const frame& o) {
                                return (o.flags & kList) != 0;
                              });
      if ((f.flags & kParagraph) || ((f.flags & kOwnText) && f.own_text) || outer_list)
        end_paragraph();
      else
        end_line();
    }
    if (f.flags & kPre) pre_--;
    if (f.link) links_--;
    if ((f.flags & kHeading) && in_heading_) {
      in_heading_ = false;
      heading_done_ = !out_.heading.empty();
    }
    if (f.aside) {
      const aside_mark m = asides_.back();
      asides_.pop_back();
      if (m.holds_note) drop_since(m);
    }
  }

  // Text from the document; line is the document's line at its end.
  void text(const char* s, std::size_t n, int line) {
    if (skip_ > 0) {
      // Navigation is left out, but tells a contents page; the
      // boilerplate is counted for the list of what was left out.
      std::size_t shown = 0;
      for (std::size_t i = 0; i < n; i++) shown += !is_blank(static_cast<unsigned char>(s[i]));
      if (boiler_ > 0)
        (boiler_licence_ ? out_.gutenberg_licence : out_.gutenberg_header) += shown;
      else if (navs_ > 0)
        out_.nav_bytes += shown;
      return;
    }
    if (n == 0) return;
    int at = line - static_cast<int>(std::count(s, s + n, '\n'));
    mark_line(at);
    for (std::size_t i = 0; i < n; i++) {
      const auto c = static_cast<unsigned char>(s[i]);
      if (c == '\n') mark_line(++at);
      if (c == '\0') continue;
      if (is_blank(c)) {
        if (pre_ > 0 && c == '\n') {
          if (!pre_fresh_) line_break();
          pre_fresh_ = false;
        } else if (!line_start_) {
          space_ = true;
        }
        continue;
      }
      pre_fresh_ = false;
      if (space_) {
        out_.text += ' ';
        if (in_heading_ && !out_.heading.empty() && out_.heading.size() < kMaxHeading) out_.heading += ' ';
        space_ = false;
      }
      out_.text += static_cast<char>(c);
      line_start_ = false;
      newlines_ = 0;
      out_.shown_bytes++;
      if (links_ > 0) out_.link_bytes++;
      if (in_heading_ && out_.heading.size() < kMaxHeading) out_.heading += static_cast<char>(c);
      own_text();
    }
  }

  // An entity reference the parser left to us: the HTML named entities.
  void entity(const char* name) {
    const htmlEntityDesc* e = htmlEntityLookup(reinterpret_cast<const xmlChar*>(name));
    if (e == nullptr) return;
    char bytes[4];
    const std::size_t n = utf8_bytes(e->value, bytes);
    text(bytes, n, line());
  }

  int line() const { return ctxt_ != nullptr && ctxt_->input != nullptr ? ctxt_->input->line : 0; }

  doc_text finish() {
    end_line();
    out_.error_line = error_line_;
    return std::move(out_);
  }

 private:
  struct frame {
    unsigned flags = 0;
    bool skipping = false;
    bool own_text = false;
    bool link = false;
    bool aside = false;
    bool nav = false;
    bool boiler = false;
  };
  struct aside_mark {
    std::size_t text;
    std::size_t lines;
    bool line_start;
    bool space;
    int newlines;
    bool holds_note;
  };

  void mark_anchor(std::string_view id, bool skipped) {
    if (id.empty() || wanted_.empty()) return;
    auto it = wanted_.find(std::string(id));
    if (it == wanted_.end() || out_.anchors[it->second] != std::string::npos) return;
    if (!skipped) end_line();
    // A place in what is never read leads nowhere.
    out_.anchors[it->second] = boiler_ > 0 ? kLeftOutAnchor : out_.text.size();
  }

  void mark_line(int line) {
    const std::size_t at = out_.text.size();
    if (!out_.lines.empty() && out_.lines.back().line == line) return;
    if (!out_.lines.empty() && out_.lines.back().offset == at)
      out_.lines.back().line = line;
    else
      out_.lines.push_back({at, line});
  }

  void own_text() {
    for (auto it = frames_.rbegin(); it != frames_.rend(); ++it) {
      if (it->flags & kBlock) {
        it->own_text = true;
        return;
      }
    }
  }

  void end_line() {
    if (!line_start_) {
      out_.text += '\n';
      line_start_ = true;
      newlines_ = 1;
      // The text so far is a list of links into the book: a contents list.
      if (internal_links_ >= kMinContentsLinks && out_.link_bytes * 2 >= out_.shown_bytes)
        out_.contents_end = out_.text.size();
    }
    space_ = false;
  }

  void end_paragraph() {
    end_line();
    if (newlines_ == 1) {
      out_.text += '\n';
      newlines_ = 2;
    }
  }

  // br: ends the line; at a line's start it makes the empty line (one at
  // most).
  void line_break() {
    if (!line_start_)
      end_line();
    else
      end_paragraph();
  }

  // An aside turned out to hold a note: its text goes.
  void drop_since(const aside_mark& m) {
    out_.text.resize(m.text);
    out_.lines.resize(m.lines);
    line_start_ = m.line_start;
    space_ = m.space;
    newlines_ = m.newlines;
    for (std::size_t& a : out_.anchors)
      if (a != std::string::npos && a > m.text) a = m.text;
  }

  const xhtml_options& options_;
  std::unordered_map<std::string, std::size_t> wanted_;
  xmlParserCtxtPtr ctxt_ = nullptr;
  doc_text out_;
  std::vector<frame> frames_;
  std::vector<aside_mark> asides_;
  int skip_ = 0, pre_ = 0, links_ = 0, navs_ = 0, boiler_ = 0;
  int internal_links_ = 0;  // links into the book so far
  bool boiler_licence_ = false;  // the boilerplate being left out is the licence
  bool line_start_ = true;  // nothing on the current line yet
  bool space_ = false;      // a blank is due before the next character
  int newlines_ = 2;        // line feeds at the end of the text (2 at its start: no empty line there)
  bool pre_fresh_ = false;  // a pre has just begun: a line feed right after it is dropped
  bool in_heading_ = false, heading_done_ = false;
  int error_line_ = 0;
};

extractor& self(void* ctx) { return *static_cast<extractor*>(ctx); }

// The XML parser's events (SAX2, namespaces resolved).
void xml_start(void* ctx, const xmlChar* localname, const xmlChar*, const xmlChar* uri, int, const xmlChar**,
               int nb_attributes, int, const xmlChar** attributes) {
  std::vector<attribute> attrs;
  attrs.reserve(static_cast<std::size_t>(nb_attributes));
  for (int i = 0; i < nb_attributes; i++) {
    const xmlChar** a = attributes + 5 * i;
    const auto* local = reinterpret_cast<const char*>(a[0]);
    const auto* prefix = reinterpret_cast<const char*>(a[1]);
    const auto* ns = reinterpret_cast<const char*>(a[2]);
    std::string_view value(reinterpret_cast<const char*>(a[3]), static_cast<std::size_t>(a[4] - a[3]));
    std::string_view name = local;
    // epub:type, also where the book forgot to declare the prefix.
    if (name == "type" && ((ns != nullptr && std::strcmp(ns, kOpsNamespace) == 0) ||
                           (ns == nullptr && prefix != nullptr && std::strcmp(prefix, "epub") == 0)))
      name = "epub:type";
    else if (ns != nullptr || prefix != nullptr)
      continue;  // xml:lang and the like
    attrs.push_back({name, value});
  }
  const bool ops = uri != nullptr && std::strcmp(reinterpret_cast<const char*>(uri), kOpsNamespace) == 0;
  self(ctx).open(reinterpret_cast<const char*>(localname), ops, attrs);
}

void xml_end(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) { self(ctx).close(); }

void characters(void* ctx, const xmlChar* s, int len) {
  extractor& x = self(ctx);
  x.text(reinterpret_cast<const char*>(s), static_cast<std::size_t>(len), x.line());
}

void reference(void* ctx, const xmlChar* name) { self(ctx).entity(reinterpret_cast<const char*>(name)); }

// Only the five entities XML itself defines; none of the document's own.
xmlEntityPtr get_entity(void*, const xmlChar* name) { return xmlGetPredefinedEntity(name); }

void structured_error(void* ctx, xmlErrorPtr e) { self(ctx).on_error(e); }

// The HTML parser's events (names lower case, attributes as written).
void html_start(void* ctx, const xmlChar* name, const xmlChar** atts) {
  std::vector<attribute> attrs;
  for (const xmlChar** a = atts; a != nullptr && a[0] != nullptr; a += 2)
    attrs.push_back({reinterpret_cast<const char*>(a[0]), a[1] != nullptr ? reinterpret_cast<const char*>(a[1]) : ""});
  self(ctx).open(reinterpret_cast<const char*>(name), false, attrs);
}

void html_end(void* ctx, const xmlChar*) { self(ctx).close(); }

struct xml_ctxt_free {
  void operator()(xmlParserCtxtPtr c) const {
    if (c->myDoc != nullptr) xmlFreeDoc(c->myDoc);
    xmlFreeParserCtxt(c);
  }
};
struct html_ctxt_free {
  void operator()(htmlParserCtxtPtr c) const {
    if (c->myDoc != nullptr) xmlFreeDoc(c->myDoc);
    htmlFreeParserCtxt(c);
  }
};

// The XML reading; false when the document is not well-formed.
bool read_as_xml(const byte_feed& feed, extractor& x, bool& had_bytes) {
  xmlSAXHandler sax;
  std::memset(&sax, 0, sizeof sax);
  sax.initialized = XML_SAX2_MAGIC;
  sax.startElementNs = xml_start;
  sax.endElementNs = xml_end;
  sax.characters = characters;
  sax.ignorableWhitespace = characters;
  sax.cdataBlock = characters;
  sax.reference = reference;
  sax.getEntity = get_entity;
  sax.serror = structured_error;
  // No internalSubset, externalSubset or entityDecl: no DTD is read or
  // loaded and the document declares no entity of its own.

  std::unique_ptr<xmlParserCtxt, xml_ctxt_free> ctxt;
  feed([&](const char* bytes, std::size_t n) {
    if (n == 0) return true;
    had_bytes = true;
    if (ctxt == nullptr) {
      // The first bytes tell the encoding.
      const int first = static_cast<int>(std::min<std::size_t>(n, 4));
      ctxt.reset(xmlCreatePushParserCtxt(&sax, &x, bytes, first, nullptr));
      if (ctxt == nullptr) return false;
      xmlCtxtUseOptions(ctxt.get(), XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_BIG_LINES);
      x.set_context(ctxt.get());
      bytes += first;
      n -= static_cast<std::size_t>(first);
    }
    while (n > 0 && !x.failed()) {
      const int part = static_cast<int>(std::min<std::size_t>(n, 1 << 20));
      xmlParseChunk(ctxt.get(), bytes, part, 0);
      bytes += part;
      n -= static_cast<std::size_t>(part);
    }
    return !x.failed();
  });
  if (ctxt == nullptr) return false;
  if (!x.failed()) xmlParseChunk(ctxt.get(), nullptr, 0, 1);
  if (!ctxt->wellFormed && !x.failed()) x.on_error(&ctxt->lastError);
  x.set_context(nullptr);
  return !x.failed();
}

void read_as_html(const byte_feed& feed, extractor& x) {
  htmlSAXHandler sax;
  std::memset(&sax, 0, sizeof sax);
  sax.startElement = html_start;
  sax.endElement = html_end;
  sax.characters = characters;
  sax.ignorableWhitespace = characters;
  sax.cdataBlock = characters;

  std::unique_ptr<htmlParserCtxt, html_ctxt_free> ctxt;
  feed([&](const char* bytes, std::size_t n) {
    if (n == 0) return true;
    if (ctxt == nullptr) {
      // A book's documents are UTF-8 or UTF-16; the HTML parser would take
      // bytes without a declaration for ISO 8859-1.
      xmlCharEncoding enc = XML_CHAR_ENCODING_UTF8;
      const auto* u = reinterpret_cast<const unsigned char*>(bytes);
      if (n >= 2 && u[0] == 0xFF && u[1] == 0xFE) enc = XML_CHAR_ENCODING_UTF16LE;
      if (n >= 2 && u[0] == 0xFE && u[1] == 0xFF) enc = XML_CHAR_ENCODING_UTF16BE;
      ctxt.reset(htmlCreatePushParserCtxt(&sax, &x, nullptr, 0, nullptr, enc));
      if (ctxt == nullptr) return false;
      htmlCtxtUseOptions(ctxt.get(), HTML_PARSE_RECOVER | HTML_PARSE_NONET | HTML_PARSE_NOERROR |
                                         HTML_PARSE_NOWARNING | HTML_PARSE_NOIMPLIED);
      x.set_context(ctxt.get());
    }
    while (n > 0) {
      const int part = static_cast<int>(std::min<std::size_t>(n, 1 << 20));
      htmlParseChunk(ctxt.get(), bytes, part, 0);
      bytes += part;
      n -= static_cast<std::size_t>(part);
    }
    return true;
  });
  if (ctxt != nullptr) htmlParseChunk(ctxt.get(), nullptr, 0, 1);
  x.set_context(nullptr);
}

// The bytes of a page on their way to a parser. A UTF-8 page (no other
// encoding declared, no UTF-16 byte order) loses the bytes that are not
// UTF-8, the line of the first noted. For the HTML parser, which would
// mistake them, a UTF-16 page is made UTF-8 (by libxml2's own converter)
// and an internal DTD subset is dropped ("<!DOCTYPE html [ ... ]>": the
// HTML parser would end it at its first ">").
class byte_filter {
 public:
  explicit byte_filter(bool for_html) : html_(for_html) {}

  bool pass(const char* bytes, std::size_t n, const std::function<bool(const char*, std::size_t)>& sink) {
    if (n == 0) return true;
    if (!decided_) decide(bytes, n);
    out_.clear();
    if (utf16_ != nullptr) {
      if (!html_) return sink(bytes, n);
      held_.append(bytes, n);
      convert();
    } else if (utf8_) {
      keep_utf8(bytes, n);
      // The byte order mark is no text.
      if (!bom_checked_ && out_.size() >= 3) {
        bom_checked_ = true;
        if (out_.compare(0, 3, "\xEF\xBB\xBF") == 0) out_.erase(0, 3);
      }
    } else {
      out_.assign(bytes, n);
    }
    if (html_ && !doctype_done_) drop_subset();
    return out_.empty() || sink(out_.data(), out_.size());
  }

  void finish(const std::function<bool(const char*, std::size_t)>& sink) {
    // A sequence cut short at the end is no character.
    if (utf8_ && !held_.empty()) note_invalid();
    held_.clear();
    (void)sink;
  }

  int invalid_line() const { return invalid_line_; }

 private:
  void decide(const char* bytes, std::size_t n) {
    decided_ = true;
    const auto* u = reinterpret_cast<const unsigned char*>(bytes);
    if (n >= 2 && ((u[0] == 0xFF && u[1] == 0xFE) || (u[0] == '<' && u[1] == 0)))
      utf16_ = xmlGetCharEncodingHandler(XML_CHAR_ENCODING_UTF16LE);
    else if (n >= 2 && ((u[0] == 0xFE && u[1] == 0xFF) || (u[0] == 0 && u[1] == '<')))
      utf16_ = xmlGetCharEncodingHandler(XML_CHAR_ENCODING_UTF16BE);
    if (utf16_ != nullptr) {
      skip_bom_ = u[0] != '<' && u[0] != 0;
      return;
    }
    // An XML declaration naming another encoding is left to the parser.
    const std::string_view head(bytes, std::min<std::size_t>(n, 200));
    utf8_ = true;
    if (head.substr(0, 5) == "<?xml") {
      const std::size_t end = head.find("?>");
      const std::size_t at = head.find("encoding");
      if (at != std::string_view::npos && at < end) {
        std::string name;
        for (std::size_t i = head.find_first_of("\"'", at) + 1; i < end && head[i] != '"' && head[i] != '\''; i++)
          name += static_cast<char>(std::tolower(static_cast<unsigned char>(head[i])));
        utf8_ = name == "utf-8" || name == "utf8";
      }
    }
  }

  void note_invalid() {
    if (invalid_line_ == 0) invalid_line_ = line_;
  }

  // Passes the valid UTF-8 of held bytes and these; a sequence cut at the
  // block's end waits for the next block.
  void keep_utf8(const char* bytes, std::size_t n) {
    held_.append(bytes, n);
    const auto* u = reinterpret_cast<const unsigned char*>(held_.data());
    const std::size_t size = held_.size();
    std::size_t i = 0;
    while (i < size) {
      const unsigned char c = u[i];
      if (c < 0x80) {
        if (c == '\n') line_++;
        out_ += static_cast<char>(c);
        i++;
        continue;
      }
      std::size_t len = 0;
      unsigned char lo = 0x80, hi = 0xBF;
      if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
      } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
      } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
      }
      if (len == 0) {
        note_invalid();
        i++;
        continue;
      }
      std::size_t k = 1;
      for (; k < len && i + k < size; k++) {
        const unsigned char b = u[i + k];
        if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) break;
      }
      if (k < len && i + k == size) break;  // cut at the block's end
      if (k < len) {
        note_invalid();
        i += k;
        continue;
      }
      out_.append(held_, i, len);
      i += len;
    }
    held_.erase(0, i);
  }

  void convert() {
    if (skip_bom_ && held_.size() >= 2) {
      held_.erase(0, 2);
      skip_bom_ = false;
    }
    std::size_t in = held_.size() & ~static_cast<std::size_t>(1);
    if (in == 0) return;
    std::string buffer(in * 2 + 4, '\0');
    int out_len = static_cast<int>(buffer.size());
    int in_len = static_cast<int>(std::min<std::size_t>(in, INT_MAX / 4));
    if (utf16_->input(reinterpret_cast<unsigned char*>(buffer.data()), &out_len,
                      reinterpret_cast<const unsigned char*>(held_.data()), &in_len) < 0 ||
        in_len <= 0) {
      held_.clear();  // not UTF-16 after all: nothing the parser could read
      return;
    }
    out_.assign(buffer.data(), static_cast<std::size_t>(out_len));
    held_.erase(0, static_cast<std::size_t>(in_len));
  }

  void drop_subset() {
    const std::size_t at = out_.find("<!DOCTYPE");
    if (at == std::string::npos) {
      if (out_.find('<') != std::string::npos && out_.find("<?xml") != out_.find('<')) doctype_done_ = true;
      return;
    }
    doctype_done_ = true;
    const std::size_t open = out_.find('[', at), close = out_.find('>', at);
    if (open == std::string::npos || open > close) return;
    const std::size_t end = out_.find("]>", open);
    if (end != std::string::npos) out_.erase(at, end + 2 - at);
  }

  bool html_;
  bool decided_ = false;
  bool utf8_ = false;
  xmlCharEncodingHandlerPtr utf16_ = nullptr;
  bool skip_bom_ = false;
  bool doctype_done_ = false;
  bool bom_checked_ = false;
  std::string held_, out_;
  int line_ = 1;
  int invalid_line_ = 0;
};

xmlParserInputPtr no_external_entities(const char*, const char*, xmlParserCtxtPtr) { return nullptr; }

void silent(void*, const char*, ...) {}

}  // namespace

void libxml_setup() {
  static const bool done = [] {
    xmlInitParser();
    xmlSetExternalEntityLoader(no_external_entities);
    xmlSetGenericErrorFunc(nullptr, silent);
    return true;
  }();
  (void)done;
}

doc_text extract_text(const byte_feed& feed, const xhtml_options& options) {
  libxml_setup();
  extractor x(options);
  bool had_bytes = false;
  // Both readings take the bytes through the filter: a stray byte that is
  // not UTF-8 is dropped rather than turning the page into ISO 8859-1.
  byte_filter xml_filter(false);
  const byte_feed xml_feed = [&](const std::function<bool(const char*, std::size_t)>& sink) {
    feed([&](const char* b, std::size_t n) { return xml_filter.pass(b, n, sink); });
    xml_filter.finish(sink);
  };
  if (!read_as_xml(xml_feed, x, had_bytes) && had_bytes) {
    const int line = x.error_line();
    x.reset();
    byte_filter html_filter(true);
    read_as_html(
        [&](const std::function<bool(const char*, std::size_t)>& sink) {
          feed([&](const char* b, std::size_t n) { return html_filter.pass(b, n, sink); });
          html_filter.finish(sink);
        },
        x);
    doc_text t = x.finish();
    t.error_line = line;
    t.invalid_line = html_filter.invalid_line();
    return t;
  }
  doc_text t = x.finish();
  t.invalid_line = xml_filter.invalid_line();
  return t;
}

doc_text extract_text(std::string_view document, const xhtml_options& options) {
  return extract_text(
      [document](const std::function<bool(const char*, std::size_t)>& sink) {
        sink(document.data(), document.size());
      },
      options);
}

void keep_between(doc_text& t, std::size_t from, std::size_t to) {
  to = std::min(to, t.text.size());
  from = std::min(from, to);
  while (from < to && t.text[from] == '\n') from++;
  for (std::size_t& a : t.anchors) {
    if (a == std::string::npos || a == kLeftOutAnchor) continue;
    // A place before the part kept leads to its start (a chapter begins
    // there still); one after it, nowhere.
    a = a > to || (a == to && to < t.text.size()) ? kLeftOutAnchor : a < from ? 0 : a - from;
  }
  std::vector<line_mark> lines;
  for (std::size_t i = 0; i < t.lines.size(); i++) {
    const bool last = i + 1 == t.lines.size() || t.lines[i + 1].offset > from;
    if (t.lines[i].offset >= to) break;
    if (t.lines[i].offset < from && !last) continue;
    lines.push_back({t.lines[i].offset < from ? 0 : t.lines[i].offset - from, t.lines[i].line});
  }
  t.lines = std::move(lines);
  t.text = t.text.substr(from, to - from);
  t.contents_end = t.contents_end > from ? std::min(t.contents_end, to) - from : 0;
}

namespace {

// The offset of the first line that begins with "*** <what> OF" and names
// Project Gutenberg, case aside; npos none.
std::size_t gutenberg_line(const std::string& text, std::string_view what) {
  const auto upper = [](std::string_view s) {
    std::string u(s);
    for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return u;
  };
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const std::string_view line(text.data() + at, end - at);
    if (line.size() > 3 && line.substr(0, 3) == "***") {
      std::string u = upper(line.substr(3));
      const std::size_t start = u.find_first_not_of(' ');
      if (start != std::string::npos && u.compare(start, what.size(), what) == 0 &&
          u.find("PROJECT GUTENBERG") != std::string::npos)
        return at;
    }
    at = end + 1;
  }
  return std::string::npos;
}

}  // namespace

std::size_t gutenberg_start(const std::string& text) {
  const std::size_t at = gutenberg_line(text, "START OF");
  if (at == std::string::npos) return 0;
  const std::size_t end = text.find('\n', at);
  return end == std::string::npos ? text.size() : end + 1;
}

std::size_t gutenberg_end(const std::string& text) { return gutenberg_line(text, "END OF"); }
