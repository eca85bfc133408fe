#include "text/book.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "base/console.h"
#include "base/fatal.h"
#include "base/interrupt.h"
#include "text/archive.h"
#include "text/href.h"
#include "text/package.h"
#include "text/toc.h"
#include "text/xmldoc.h"
#include "text/xhtml.h"

namespace {

constexpr long long kNoOffset = -1;
// Reading order as one number: the document above, the offset in its text
// below.
constexpr int kOffsetBits = 40;

void warn(const char* fmt, const std::string& a, const std::string& b = "") {
  console_pause();
  std::fprintf(stderr, fmt, a.c_str(), b.c_str());
}

bool is_blank(char c) { return c == ' ' || c == '\n'; }

// Words (runs of bytes between blanks and line feeds) of text before each
// offset; the last element holds the words of the whole text.
std::vector<long long> words_before(const std::string& text, const std::vector<std::size_t>& offsets) {
  std::vector<std::pair<std::size_t, std::size_t>> order;  // offset, index
  for (std::size_t i = 0; i < offsets.size(); i++)
    if (offsets[i] != std::string::npos) order.emplace_back(offsets[i], i);
  std::sort(order.begin(), order.end());
  std::vector<long long> out(offsets.size() + 1, kNoOffset);
  long long words = 0;
  std::size_t next = 0;
  for (std::size_t i = 0; i <= text.size(); i++) {
    while (next < order.size() && order[next].first <= i) out[order[next++].second] = words;
    if (i < text.size() && !is_blank(text[i]) && (i == 0 || is_blank(text[i - 1]))) words++;
  }
  out.back() = words;
  return out;
}

bool is_document(const std::string& media_type, const std::string& path) {
  if (media_type == "application/xhtml+xml" || media_type == "text/html" || media_type == "text/x-oeb1-document")
    return true;
  // A wrong or missing type on a file named as a page.
  if (media_type.empty() || media_type == "application/xml" || media_type == "text/xml" ||
      media_type == "application/octet-stream") {
    const std::string_view name = file_name_of(path);
    for (std::string_view ext : {".xhtml", ".html", ".htm", ".xml"})
      if (name.size() > ext.size() && name.substr(name.size() - ext.size()) == ext) return true;
  }
  return false;
}

std::string join(const std::vector<std::string>& parts, const char* between) {
  std::string out;
  for (const std::string& p : parts) {
    if (!out.empty()) out += between;
    out += p;
  }
  return out;
}

// One document of the reading order.
struct document {
  std::string path;
  long long entry = -1;
  unsigned long long size = 0;     // unpacked bytes
  std::vector<std::string> ids;    // fragments the table of contents points at
  std::vector<std::size_t> id_offsets;  // where each of them starts in the text (npos: not found)
  std::vector<long long> id_words;      // words before each of them
  long long words = 0;
  long long words_before = 0;      // of the documents before it
  std::string heading;
  std::string role;                // what the guide or the landmarks call it ("cover", "toc", ...)
  std::string left_out;            // why the whole page is not read ("cover", "contents", ...); "" it is
  std::size_t keep_from = 0;       // the part of its text that is read
  std::size_t keep_to = std::string::npos;
  bool unreadable = false;
};

// A chapter after chapter 0: where it starts, and its title.
struct chapter_start {
  int doc;
  std::size_t offset;  // in the document's text
  std::string label;
};

class book final : public text_source {
 public:
  book(const std::string& name, cw_param& cwp) : zip_(name) {
    libxml_setup();
    package pkg = read_package_document();
    refuse_drm(pkg);
    build_reading_order(pkg);

    // Both tables of contents are read now: the text is surveyed once for
    // the places of both, then the first one that leads anywhere is taken.
    std::vector<toc_entry> nav, ncx;
    std::vector<std::pair<std::string, std::string>> roles = pkg.guide;
    if (pkg.nav >= 0) {
      const std::string& path = pkg.items[static_cast<std::size_t>(pkg.nav)].path;
      std::string xml;
      if (read_small(path, xml)) {
        int error_line = 0;
        nav = read_nav(xml, path, error_line, roles);
        if (error_line > 0) warn("Warning: %s is not well-formed XHTML (line %s); read as HTML.\n", path, std::to_string(error_line));
        roles.emplace_back(path, "toc");
      }
    }
    if (pkg.ncx >= 0) {
      const std::string& path = pkg.items[static_cast<std::size_t>(pkg.ncx)].path;
      std::string xml;
      if (read_small(path, xml)) ncx = read_ncx(xml, path);
    }
    for (document& d : docs_)
      for (const auto& [path, type] : roles)
        if (path == d.path && !type.empty()) d.role += (d.role.empty() ? "" : " ") + type;
    std::vector<std::pair<int, long long>> nav_at = wanted_places(nav), ncx_at = wanted_places(ncx);
    keep_all_ = cwp.keep_all_pages != 0;
    survey(cwp.keep_notes != 0);
    if (std::all_of(docs_.begin(), docs_.end(), [](const document& d) { return d.unreadable; }))
      unreadable_book(zip_.name(), "no page of its spine can be read");

    std::vector<toc_entry>* toc = &nav;
    std::vector<toc_place> places = places_of(nav, nav_at);
    if (std::none_of(places.begin(), places.end(), [](const toc_place& p) { return p.found; })) {
      toc = &ncx;
      places = places_of(ncx, ncx_at);
    }
    if (std::any_of(places.begin(), places.end(), [](const toc_place& p) { return p.found; })) {
      rule_ = "table of contents";
      int long_labels = 0;
      for (const chapter_pick& p : pick_chapters(*toc, places, total_words_, cwp.toc_depth)) {
        const int doc = static_cast<int>(p.key >> kOffsetBits);
        const auto offset = static_cast<std::size_t>(p.key & ((1LL << kOffsetBits) - 1));
        const std::string& label = (*toc)[p.entry].label;
        starts_.push_back({doc, offset, cut_words(label, kMaxChapterTitle)});
        long_labels += starts_.back().label.size() < label.size();
        start_words_.push_back(p.words);
      }
      if (long_labels > 0)
        warn("Warning: %s chapter titles of the table of contents are longer than %s characters; cut.\n",
             std::to_string(long_labels), std::to_string(kMaxChapterTitle));
    } else {
      // No table of contents: every document with words is a chapter.
      rule_ = "documents";
      for (std::size_t d = 0; d < docs_.size(); d++) {
        if (!docs_[d].left_out.empty() || docs_[d].unreadable || docs_[d].words == 0) continue;
        starts_.push_back({static_cast<int>(d), 0, cut_words(docs_[d].heading, kMaxChapterTitle)});
        start_words_.push_back(docs_[d].words_before);
      }
    }

    take_metadata(pkg, cwp);
    // Text before the first chapter is chapter 0; without any, the first
    // chapter is.
    if (!starts_.empty() && start_words_.front() == 0) {
      cwp.chapter_label = starts_.front().label;
      starts_.erase(starts_.begin());
      start_words_.erase(start_words_.begin());
    } else {
      cwp.chapter_label = cwp.id3_title;
    }
    label_ = cwp.chapter_label;
    const bool limits = cwp.chapterwords != 0 || cwp.chapterseconds != 0;
    cwp.chapter_total = limits ? 0 : static_cast<int>(starts_.size()) + 1;
    if (cwp.no_cover == 0) take_cover(pkg, cwp);
    for (const document& d : docs_)
      if (d.left_out.empty() && !d.unreadable) total_bytes_ += static_cast<long long>(d.size);
  }

  piece next(cw_param& cwp) override {
    for (;;) {
      if (interrupted) return {piece_kind::interrupt, nullptr};
      if (doc_ < 0 || pos_ >= text_.text.size()) {
        if (!open_next_document(cwp)) return {piece_kind::end, nullptr};
        continue;
      }
      if (next_start_ < doc_starts_.size() && doc_starts_[next_start_].first <= pos_) {
        const chapter_start& s = starts_[doc_starts_[next_start_++].second];
        chapters_begun_++;
        label_ = s.label;
        set_place(cwp);
        return {piece_kind::chapter, s.label.c_str()};
      }
      if (piece p = cut_word(cwp); p.kind == piece_kind::word) return p;
    }
  }

  long long bytes_done() const override {
    if (doc_ < 0 || text_.text.empty()) return done_bytes_;
    const auto size = static_cast<long double>(docs_[static_cast<std::size_t>(doc_)].size);
    return done_bytes_ + static_cast<long long>(size * pos_ / text_.text.size());
  }
  long long bytes_total() const override { return total_bytes_; }
  std::string chapter_rule(const cw_param&) const override { return rule_; }
  bool titled() const override { return true; }
  std::vector<std::string> left_out() const override { return left_out_lines_; }

 private:
  // The container and the package document; a book without them is no
  // book.
  package read_package_document() {
    std::string xml;
    if (!read_small("META-INF/container.xml", xml)) unreadable_book(zip_.name(), "no META-INF/container.xml");
    const std::string path = package_path(xml);
    if (path.empty()) unreadable_book(zip_.name(), "META-INF/container.xml names no package document");
    if (!read_small(path, xml)) unreadable_book(zip_.name(), "the package document " + path + " is missing");
    package pkg;
    if (!read_package(xml, path, pkg)) unreadable_book(zip_.name(), path + " is no package document");
    return pkg;
  }

  // Reads an entry of the book's structure whole; false when it is not in
  // the archive or cannot be unpacked.
  bool read_small(const std::string& path, std::string& out) {
    const long long entry = zip_.find(path);
    return entry >= 0 && zip_.read(entry, kMaxEntryBytes, out).empty();
  }

  // Content encrypted with anything but font obfuscation cannot be read.
  void refuse_drm(const package& pkg) {
    std::string xml;
    if (!read_small("META-INF/encryption.xml", xml)) return;
    const std::vector<std::string> encrypted = encrypted_paths(xml);
    std::set<std::string> content;
    for (const spine_item& s : pkg.spine)
      if (s.item >= 0) content.insert(pkg.items[static_cast<std::size_t>(s.item)].path);
    for (const manifest_item& i : pkg.items)
      if (is_document(i.media_type, i.path)) content.insert(i.path);
    for (const std::string& p : encrypted)
      if (content.count(p) != 0) fatal("Error: %s is protected by DRM: its text is encrypted and cannot be read.\n", zip_.name().c_str());
  }

  void build_reading_order(const package& pkg) {
    const bool any_linear = std::any_of(pkg.spine.begin(), pkg.spine.end(), [](const spine_item& s) { return s.linear; });
    std::set<std::string> seen;
    for (const spine_item& s : pkg.spine) {
      // A spine of nothing but linear="no" items is read all the same.
      if (!s.linear && any_linear) continue;
      if (s.item < 0) {
        warn("Warning: Spine item \"%s\" is not in the manifest; skipped.\n", s.idref);
        continue;
      }
      const manifest_item& item = pkg.items[static_cast<std::size_t>(s.item)];
      if (!is_document(item.media_type, item.path) || !seen.insert(item.path).second) continue;
      document d;
      d.path = item.path;
      d.entry = zip_.find(item.path);
      if (d.entry < 0) {
        warn("Warning: Spine item %s is missing from the book; skipped.\n", item.path);
        continue;
      }
      d.size = zip_.size_of(d.entry);
      docs_.push_back(std::move(d));
    }
  }

  // The document a link leads to: the one with its path, else the one with
  // its file name (books whose links miss a folder); -1 none.
  int document_of(const link_target& t) const {
    if (!t.inside) return -1;
    for (std::size_t d = 0; d < docs_.size(); d++)
      if (docs_[d].path == t.path) return static_cast<int>(d);
    const std::string_view name = file_name_of(t.path);
    for (std::size_t d = 0; d < docs_.size(); d++)
      if (file_name_of(docs_[d].path) == name) return static_cast<int>(d);
    return -1;
  }

  // For each entry: its document and the index of its fragment among the
  // document's wanted ids (-1: the document's start), which are added.
  std::vector<std::pair<int, long long>> wanted_places(const std::vector<toc_entry>& entries) {
    std::vector<std::pair<int, long long>> at;
    for (const toc_entry& e : entries) {
      const int doc = e.linked ? document_of(e.target) : -1;
      long long id = -1;
      if (doc >= 0 && !e.target.fragment.empty()) {
        std::vector<std::string>& ids = docs_[static_cast<std::size_t>(doc)].ids;
        auto it = std::find(ids.begin(), ids.end(), e.target.fragment);
        id = it - ids.begin();
        if (it == ids.end()) ids.push_back(e.target.fragment);
      }
      at.emplace_back(doc, id);
    }
    return at;
  }

  std::string stream_document(document& d, const std::function<bool(const char*, std::size_t)>& sink) {
    return zip_.stream(d.entry, kMaxEntryBytes, sink);
  }

  // The page's text, the part of it that is read (keep_from, keep_to).
  doc_text read_document(document& d, bool keep_notes, std::string& why) {
    xhtml_options options;
    options.keep_notes = keep_notes;
    options.keep_all = keep_all_;
    options.ids = &d.ids;
    why.clear();
    doc_text t = extract_text(
        [&](const std::function<bool(const char*, std::size_t)>& sink) {
          const std::string w = stream_document(d, sink);
          if (why.empty()) why = w;
        },
        options);
    if (d.keep_from != 0 || d.keep_to < t.text.size()) keep_between(t, d.keep_from, d.keep_to);
    return t;
  }

  // What of a page, first read, is not the book's text: the whole page
  // (d.left_out) or its start and end (d.keep_from, d.keep_to), with a line
  // for the list of what was left out.
  void leave_out(document& d, const doc_text& t) {
    if (keep_all_) return;
    const auto whole = [&](const char* why) {
      d.left_out = why;
      left_out_lines_.push_back(d.path + " (" + why + ")");
    };
    if (gutenberg_over_) return whole("Project Gutenberg licence");
    if (has_token(d.role, "cover") || has_token(t.page_type, "cover")) return whole("cover");
    if (has_token(d.role, "index") || has_token(t.page_type, "index")) return whole("index");
    // The contents page the book names: mostly links and navigation.
    if ((has_token(d.role, "toc") || has_token(t.page_type, "toc")) &&
        (t.link_bytes + t.nav_bytes) * 2 >= t.shown_bytes + t.nav_bytes && t.nav_bytes + t.link_bytes > 0)
      return whole("contents");
    if (t.shown_bytes == 0 && t.gutenberg_header + t.gutenberg_licence > 0)
      return whole(t.gutenberg_header > 0 ? "Project Gutenberg header" : "Project Gutenberg licence");
    std::size_t from = gutenberg_start(t.text), to = gutenberg_end(t.text);
    const bool header_line = from > 0, end_line = to != std::string::npos;
    if (end_line) gutenberg_over_ = true;
    if (to == std::string::npos) to = t.text.size();
    // A page that opens with a list of links into the book.
    bool contents = false;
    if (t.contents_end > from && t.contents_end <= to) {
      contents = true;
      from = t.contents_end;
    }
    if (t.text.find_first_not_of('\n', from) >= to) {
      if (contents) return whole("contents");
      if (header_line || end_line) return whole(header_line ? "Project Gutenberg header" : "Project Gutenberg licence");
    }
    if (header_line || t.gutenberg_header > 0) left_out_lines_.push_back(d.path + ", its start (Project Gutenberg header)");
    if (contents) left_out_lines_.push_back(d.path + ", its start (contents)");
    if (end_line || t.gutenberg_licence > 0) left_out_lines_.push_back(d.path + ", its end (Project Gutenberg licence)");
    d.keep_from = from;
    d.keep_to = to;
  }

  // Reads every document once: its words, the words before each place the
  // tables of contents point at, its first heading; warns about documents
  // that cannot be read or are not well-formed.
  void survey(bool keep_notes) {
    keep_notes_ = keep_notes;
    for (document& d : docs_) {
      std::string why;
      doc_text t = read_document(d, keep_notes, why);
      if (!why.empty()) {
        warn("Warning: Spine item %s cannot be read (%s); skipped.\n", d.path, why);
        d.unreadable = true;
        continue;
      }
      if (t.error_line > 0)
        warn("Warning: %s is not well-formed XHTML (line %s); read as HTML.\n", d.path, std::to_string(t.error_line));
      if (t.invalid_line > 0)
        warn("Warning: %s has bytes that are not UTF-8 (line %s); they are left out.\n", d.path,
             std::to_string(t.invalid_line));
      leave_out(d, t);
      if (!d.left_out.empty()) continue;
      if (d.keep_from != 0 || d.keep_to < t.text.size()) keep_between(t, d.keep_from, d.keep_to);
      std::vector<long long> words = words_before(t.text, t.anchors);
      d.words = words.back();
      words.pop_back();
      d.id_words = std::move(words);
      d.id_offsets = std::move(t.anchors);
      d.heading = std::move(t.heading);
    }
    total_words_ = 0;
    for (document& d : docs_) {
      d.words_before = total_words_;
      if (d.left_out.empty() && !d.unreadable) total_words_ += d.words;
    }
  }

  std::vector<toc_place> places_of(const std::vector<toc_entry>& entries,
                                   const std::vector<std::pair<int, long long>>& at) const {
    std::vector<toc_place> places(entries.size());
    for (std::size_t i = 0; i < entries.size(); i++) {
      const auto [doc, id] = at[i];
      if (doc < 0) continue;
      const document& d = docs_[static_cast<std::size_t>(doc)];
      if (!d.left_out.empty() || d.unreadable) continue;
      // A fragment the document lacks leads to its start, as in a browser;
      // one in what is not read, nowhere.
      std::size_t offset = 0;
      long long within = 0;
      if (id >= 0 && d.id_offsets[static_cast<std::size_t>(id)] == kLeftOutAnchor) continue;
      if (id >= 0 && d.id_offsets[static_cast<std::size_t>(id)] != std::string::npos) {
        offset = d.id_offsets[static_cast<std::size_t>(id)];
        within = d.id_words[static_cast<std::size_t>(id)];
      }
      places[i].found = true;
      places[i].doc = doc;
      places[i].words = d.words_before + within;
      places[i].key = (static_cast<long long>(doc) << kOffsetBits) + static_cast<long long>(offset);
    }
    return places;
  }

  void take_metadata(const package& pkg, cw_param& cwp) {
    cwp.encoding = kEncodingUtf8;
    // A book's chapters are numbered files, whatever -c says.
    cwp.chapterstr = "CHAPTER";
    cwp.book_language = pkg.language;
    if (!cwp.options_given.test('t') && !pkg.title.empty()) cwp.id3_title = cut_field(pkg.title, kMaxBookTitle, "title");
    if (!cwp.options_given.test('a') && !pkg.authors.empty())
      cwp.id3_author = cut_field(join(pkg.authors, ", "), kMaxBookAuthors, "authors");
    if (!cwp.options_given.test('y') && !year_of(pkg.date).empty()) cwp.id3_year = year_of(pkg.date);
  }

  // A value of the book's metadata as the tags take it: cut to max
  // characters, with a warning.
  static std::string cut_field(const std::string& value, std::size_t max, const char* what) {
    std::string cut = cut_words(value, max);
    if (cut.size() < value.size())
      warn("Warning: The book's %s is longer than %s characters; cut.\n", what, std::to_string(max));
    return cut;
  }

  void take_cover(const package& pkg, cw_param& cwp) {
    if (pkg.cover < 0) return;
    const std::string& path = pkg.items[static_cast<std::size_t>(pkg.cover)].path;
    const long long entry = zip_.find(path);
    if (entry < 0) {
      warn("Warning: The cover image %s is missing from the book; left out.\n", path);
      return;
    }
    if (zip_.size_of(entry) > kMaxCoverBytes) {
      warn("Warning: The cover image %s is larger than 16 MiB; left out.\n", path);
      return;
    }
    std::string bytes;
    if (const std::string why = zip_.read(entry, kMaxCoverBytes, bytes); !why.empty()) {
      warn("Warning: The cover image %s cannot be read (%s); left out.\n", path, why);
      return;
    }
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    if (bytes.size() > 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) {
      cwp.cover_mime = "image/jpeg";
    } else if (bytes.size() > 8 && std::memcmp(b, "\x89PNG\r\n\x1a\n", 8) == 0) {
      cwp.cover_mime = "image/png";
    } else {
      warn("Warning: The cover image %s is not JPEG or PNG; left out.\n", path);
      return;
    }
    cwp.cover.assign(b, b + bytes.size());
  }

  // Reads the next document of the reading order; false at the end.
  bool open_next_document(cw_param& cwp) {
    if (doc_ >= 0) done_bytes_ += static_cast<long long>(docs_[static_cast<std::size_t>(doc_)].size);
    for (doc_++; doc_ < static_cast<int>(docs_.size()); doc_++) {
      document& d = docs_[static_cast<std::size_t>(doc_)];
      if (!d.left_out.empty() || d.unreadable) continue;
      std::string why;
      text_ = read_document(d, keep_notes_, why);
      if (!why.empty()) {
        warn("Warning: Spine item %s cannot be read (%s); skipped.\n", d.path, why);
        continue;
      }
      pos_ = 0;
      line_ = 0;
      words_read_ = d.words_before;
      next_start_ = 0;
      doc_starts_.clear();
      for (std::size_t s = 0; s < starts_.size(); s++)
        if (starts_[s].doc == doc_) doc_starts_.emplace_back(starts_[s].offset, s);
      std::stable_sort(doc_starts_.begin(), doc_starts_.end());
      set_place(cwp);
      return true;
    }
    text_ = doc_text();
    return false;
  }

  // Warnings name the chapter and the document.
  void set_place(cw_param& cwp) const {
    const std::string& path = docs_[static_cast<std::size_t>(doc_)].path;
    cwp.text_place = label_.empty() ? path : "\"" + label_ + "\", " + path;
  }

  // The next word; an end (to be passed over) for an empty line that ends
  // a chapter: paragraph signs stand between paragraphs, and the end of
  // the file marks the chapter's end.
  piece cut_word(cw_param& cwp) {
    const std::string& t = text_.text;
    if (t[pos_] == '\n') {
      const long long chapter_end = chapters_begun_ < start_words_.size() ? start_words_[chapters_begun_] : total_words_;
      if (words_read_ >= chapter_end) {
        pos_++;
        return {piece_kind::end, nullptr};
      }
    } else if (t[pos_] != ' ' && (pos_ == 0 || t[pos_ - 1] == ' ' || t[pos_ - 1] == '\n')) {
      words_read_++;
    }
    std::size_t len = 0;
    while (pos_ + len < t.size() && len < static_cast<std::size_t>(kMaxWord)) {
      const char c = t[pos_ + len++];
      if (c == ' ' || c == '\n') break;
    }
    std::memcpy(word_, t.data() + pos_, len);
    word_[len] = '\0';
    while (line_ + 1 < text_.lines.size() && text_.lines[line_ + 1].offset <= pos_) line_++;
    cwp.text_line = text_.lines.empty() ? 0 : text_.lines[line_].line;
    cwp.comment = 0;
    pos_ += len;
    return {piece_kind::word, word_};
  }

  zip_archive zip_;
  std::vector<document> docs_;
  std::vector<chapter_start> starts_;   // chapters after chapter 0, in reading order
  std::vector<long long> start_words_;  // words before each of them
  long long total_words_ = 0;
  long long total_bytes_ = 0;
  long long done_bytes_ = 0;
  std::string rule_;
  std::string label_;  // of the chapter being read
  bool keep_notes_ = false;
  bool keep_all_ = false;       // every page read whole (--all-pages)
  bool gutenberg_over_ = false; // the book's text ended ("*** END OF ..."): the licence follows
  std::vector<std::string> left_out_lines_;

  // The document being read.
  int doc_ = -1;
  doc_text text_;
  std::size_t pos_ = 0;
  std::size_t line_ = 0;
  std::vector<std::pair<std::size_t, std::size_t>> doc_starts_;  // offset, index in starts_
  std::size_t next_start_ = 0;
  std::size_t chapters_begun_ = 0;  // of starts_
  long long words_read_ = 0;        // words of the text before the next word
  char word_[kMaxWord + 1] = {};
};

}  // namespace

std::unique_ptr<text_source> open_book(const std::string& name, cw_param& cwp) {
  return std::make_unique<book>(name, cwp);
}
