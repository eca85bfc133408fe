#include "text/toc.h"

#include <algorithm>
#include <climits>

#include "text/xmldoc.h"

namespace {

void read_list(xmlNodePtr list, int depth, const std::string& path, std::vector<toc_entry>& out) {
  for (xmlNodePtr li : children(list, "li")) {
    toc_entry e{"", depth, false, {}};
    std::vector<xmlNodePtr> sublists;
    bool labelled = false;
    for (xmlNodePtr c : children(li)) {
      const std::string_view name = local_name(c);
      if (name == "ol" || name == "ul") {
        sublists.push_back(c);
      } else if (!labelled) {
        labelled = true;
        e.label = text_of(c);
        const std::string href = name == "a" ? attribute(c, "href") : "";
        if (!href.empty()) {
          e.linked = true;
          e.target = resolve_href(path, href);
        }
      }
    }
    out.push_back(std::move(e));
    for (xmlNodePtr sub : sublists) read_list(sub, depth + 1, path, out);
  }
}

void read_points(xmlNodePtr parent, int depth, const std::string& path, std::vector<toc_entry>& out) {
  for (xmlNodePtr point : children(parent, "navPoint")) {
    toc_entry e{"", depth, false, {}};
    if (xmlNodePtr label = find_element(point, "navLabel")) e.label = text_of(label);
    std::vector<xmlNodePtr> content = children(point, "content");
    if (!content.empty()) {
      const std::string src = attribute(content.front(), "src");
      if (!src.empty()) {
        e.linked = true;
        e.target = resolve_href(path, src);
      }
    }
    out.push_back(std::move(e));
    read_points(point, depth + 1, path, out);
  }
}

void find_all(xmlNodePtr n, std::string_view name, std::vector<xmlNodePtr>& out) {
  for (; n != nullptr; n = n->next) {
    if (n->type != XML_ELEMENT_NODE) continue;
    if (local_name(n) == name) out.push_back(n);
    find_all(n->children, name, out);
  }
}

}  // namespace

std::vector<toc_entry> read_nav(std::string_view xml, const std::string& path, int& error_line,
                                std::vector<std::pair<std::string, std::string>>& landmarks) {
  std::vector<toc_entry> out;
  xml_doc doc = parse_xml(xml, &error_line);
  if (error_line > 0) doc = parse_html(xml);
  if (doc == nullptr) return out;
  std::vector<xmlNodePtr> navs;
  find_all(xmlDocGetRootElement(doc.get()), "nav", navs);
  xmlNodePtr toc = nullptr;
  for (xmlNodePtr nav : navs) {
    const std::string type = epub_type(nav);
    if (toc == nullptr && has_token(type, "toc")) toc = nav;
    if (has_token(type, "landmarks")) {
      std::vector<xmlNodePtr> links;
      find_all(nav->children, "a", links);
      for (xmlNodePtr a : links)
        if (const std::string kind = epub_type(a); !kind.empty())
          landmarks.emplace_back(resolve_href(path, attribute(a, "href")).path, kind);
    }
  }
  // A nav without its type is taken when no nav has it, unless it says it
  // is something else.
  for (xmlNodePtr nav : navs)
    if (toc == nullptr && epub_type(nav).empty()) toc = nav;
  if (toc == nullptr) return out;
  std::vector<xmlNodePtr> lists;
  find_all(toc->children, "ol", lists);
  if (lists.empty()) find_all(toc->children, "ul", lists);
  if (!lists.empty()) read_list(lists.front(), 1, path, out);
  return out;
}

std::vector<toc_entry> read_ncx(std::string_view xml, const std::string& path) {
  std::vector<toc_entry> out;
  xml_doc doc = parse_xml(xml);
  if (doc == nullptr) return out;
  if (xmlNodePtr map = find_element(xmlDocGetRootElement(doc.get()), "navMap")) read_points(map, 1, path, out);
  return out;
}

namespace {

struct node {
  std::vector<std::size_t> kids;
  std::size_t last = 0;  // last entry of its subtree
  bool placed = false;   // it, or an entry below it, leads into the text
  toc_place place;       // its own, or that of the first linked entry below it
};

class picker {
 public:
  picker(const std::vector<toc_entry>& entries, const std::vector<toc_place>& places, long long total, int depth)
      : entries_(entries), places_(places), total_(total), depth_(depth), nodes_(entries.size()) {
    // Parents from the depths: the nearest entry before with a smaller one.
    std::vector<std::size_t> open;
    for (std::size_t i = 0; i < entries.size(); i++) {
      while (!open.empty() && entries[open.back()].depth >= entries[i].depth) open.pop_back();
      if (open.empty())
        roots_.push_back(i);
      else
        nodes_[open.back()].kids.push_back(i);
      open.push_back(i);
    }
    for (std::size_t r : roots_) settle(r);
  }

  std::vector<chapter_pick> run() {
    std::vector<chapter_pick> picks;
    choose(roots_, picks);
    std::stable_sort(picks.begin(), picks.end(), [](const chapter_pick& a, const chapter_pick& b) { return a.key < b.key; });
    std::vector<chapter_pick> out;
    for (std::size_t i = 0; i < picks.size(); i++) {
      if (!out.empty() && out.back().key == picks[i].key) continue;
      // Words up to the next chapter (or the end): none, no chapter.
      long long next = total_;
      for (std::size_t j = i + 1; j < picks.size(); j++) {
        if (picks[j].key != picks[i].key) {
          next = picks[j].words;
          break;
        }
      }
      if (next > picks[i].words) out.push_back(picks[i]);
    }
    return out;
  }

 private:
  void settle(std::size_t i) {
    node& n = nodes_[i];
    n.last = i;
    if (places_[i].found) {
      n.placed = true;
      n.place = places_[i];
    }
    for (std::size_t k : n.kids) {
      settle(k);
      n.last = std::max(n.last, nodes_[k].last);
      if (!places_[i].found && nodes_[k].placed && (!n.placed || nodes_[k].place.key < n.place.key)) {
        n.placed = true;
        n.place = nodes_[k].place;
      }
    }
  }

  std::vector<std::size_t> placed_kids(std::size_t i) const {
    std::vector<std::size_t> out;
    for (std::size_t k : nodes_[i].kids)
      if (nodes_[k].placed) out.push_back(k);
    return out;
  }

  // The words of an entry's own text: from where it points to where the
  // first of its sub-entries does.
  long long own_words(std::size_t i, const std::vector<std::size_t>& kids) const {
    long long first = LLONG_MAX, first_words = 0;
    for (std::size_t k : kids) {
      const toc_place& p = nodes_[k].place;
      if (p.key < first) {
        first = p.key;
        first_words = p.words;
      }
    }
    return std::max(0LL, first_words - nodes_[i].place.words);
  }

  bool is_wrapper(std::size_t i) const { return roots_.size() == 1 && roots_.front() == i; }

  // No entry outside its subtree leads into its page: the page is its own.
  bool owns_page(std::size_t i) const {
    const node& n = nodes_[i];
    for (std::size_t j = 0; j < nodes_.size(); j++) {
      if (j >= i && j <= n.last) continue;
      if (places_[j].found && places_[j].doc == n.place.doc) return false;
    }
    return true;
  }

  // A sibling without sub-entries of its own: a chapter among chapters,
  // not a part among parts.
  bool has_plain_sibling(std::size_t i) const {
    const std::vector<std::size_t>* list = &roots_;
    for (std::size_t p = 0; p < nodes_.size(); p++)
      if (std::find(nodes_[p].kids.begin(), nodes_[p].kids.end(), i) != nodes_[p].kids.end()) list = &nodes_[p].kids;
    for (std::size_t s : *list)
      if (s != i && nodes_[s].placed && placed_kids(s).empty()) return true;
    return false;
  }

  bool gives_way(std::size_t i, const std::vector<std::size_t>& kids) const {
    if (depth_ > 0) return entries_[i].depth < depth_;
    const node& n = nodes_[i];
    if (!places_[i].found) return true;  // a heading without a link of its own
    if (is_wrapper(i)) return true;      // the book's title above everything
    // A part: every entry below it leads into another page.
    if (std::none_of(kids.begin(), kids.end(), [&](std::size_t k) { return nodes_[k].place.doc == n.place.doc; }))
      return true;
    // Sections in the chapter's own page, or in a page shared with other
    // chapters, do not split it.
    if (owns_page(i) || has_plain_sibling(i) || own_words(i, kids) >= kShortOwnWords) return false;
    // Parts of a book in one page: each spans a large share of it.
    long long end = total_;
    for (std::size_t j = 0; j < nodes_.size(); j++) {
      if (j >= i && j <= n.last) continue;
      const node& m = nodes_[j];
      if (m.placed && m.place.key > n.place.key && m.place.words < end) end = m.place.words;
    }
    return (end - n.place.words) * kPartShare >= total_;
  }

  void choose(const std::vector<std::size_t>& list, std::vector<chapter_pick>& picks) {
    for (std::size_t i : list) {
      const node& n = nodes_[i];
      if (!n.placed) continue;
      const std::vector<std::size_t> kids = placed_kids(i);
      if (kids.empty() || !gives_way(i, kids)) {
        picks.push_back({i, n.place.key, n.place.words});
        continue;
      }
      // A part's long text of its own (an introduction) is a chapter of
      // its own.
      if (depth_ == 0 && places_[i].found && !is_wrapper(i) && own_words(i, kids) >= kShortOwnWords) {
        picks.push_back({i, n.place.key, n.place.words});
        choose(kids, picks);
        continue;
      }
      const std::size_t from = picks.size();
      choose(kids, picks);
      // Its own words go with the first chapter below it; the book's own
      // title page (the one entry that holds all others) stays before the
      // first chapter, where the book's front matter is.
      if (is_wrapper(i)) continue;
      auto first = std::min_element(picks.begin() + static_cast<std::ptrdiff_t>(from), picks.end(),
                                    [](const chapter_pick& a, const chapter_pick& b) { return a.key < b.key; });
      if (first != picks.end() && n.place.key < first->key) {
        first->key = n.place.key;
        first->words = n.place.words;
      }
    }
  }

  const std::vector<toc_entry>& entries_;
  const std::vector<toc_place>& places_;
  long long total_;
  int depth_;
  std::vector<node> nodes_;
  std::vector<std::size_t> roots_;
};

}  // namespace

std::vector<chapter_pick> pick_chapters(const std::vector<toc_entry>& entries, const std::vector<toc_place>& places,
                                        long long total_words, int depth) {
  return picker(entries, places, total_words, depth).run();
}
