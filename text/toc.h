// A book's table of contents, and the rule that makes chapters of it.
//
// The entries come from the EPUB 3 navigation document (its nav with
// epub:type "toc") or the EPUB 2 NCX (navMap), nested as there. Which
// entries start a chapter:
//   - Automatic (depth 0): from the top, an entry with sub-entries gives
//     way to them when it has no link of its own (a heading in the list),
//     when it is the one top entry holding all others (the book's title),
//     or when every sub-entry leads into another page than its own (a part
//     whose chapters are in their own pages). Sub-entries in its own page
//     (sections) never split it when the page is its own, when an entry
//     beside it has no sub-entries (a chapter among chapters), or when its
//     own text (from where it points to where its first sub-entry points)
//     holds kShortOwnWords words or more; otherwise (a book in one page,
//     split into parts) it gives way when it spans at least a
//     kPartShare-th of the book's words.
//   - Depth N: entries above level N give way to their sub-entries; those
//     at level N, and those above it without sub-entries, are chapters.
// An entry that gives way hands its own words to the first of the
// chapters below it, but for a wrapper (the one top entry, holding all
// others: the book's title page), whose words stay before the first
// chapter, in the book's front matter, and for a part whose own text holds
// kShortOwnWords words or more (an introduction), which is a chapter of
// its own. An entry without a link of its own stands where its first
// linked sub-entry points. Chapters are then taken in reading order; of
// two at the same place the first stays, and one with no words before the
// next is dropped.
#ifndef DITSMITH_TEXT_TOC_H_
#define DITSMITH_TEXT_TOC_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "text/href.h"

inline constexpr long long kShortOwnWords = 200;
inline constexpr long long kPartShare = 6;

struct toc_entry {
  std::string label;   // white space collapsed
  int depth;           // 1 the top level; each entry follows its parent
  bool linked;         // it has a link; target is where it leads
  link_target target;
};

// Entries of the navigation document's table of contents, in order; the
// pages its landmarks name are added to landmarks (path and epub:type:
// "cover", "toc", "titlepage", ...). path: the document's own, for its links. error_line is set
// when it is not well-formed (then read as HTML).
std::vector<toc_entry> read_nav(std::string_view xml, const std::string& path, int& error_line,
                                std::vector<std::pair<std::string, std::string>>& landmarks);

// Entries of an NCX's navMap, in order.
std::vector<toc_entry> read_ncx(std::string_view xml, const std::string& path);

// Where an entry's link leads in the text that is read.
struct toc_place {
  bool found = false;  // it leads into the text read
  long long key = 0;   // reading order: a larger key comes later
  int doc = -1;        // document in the reading order
  long long words = 0; // words of the text before it
};

struct chapter_pick {
  std::size_t entry;  // whose label the chapter carries
  long long key;      // where it starts
  long long words;    // words of the text before it
};

// The chapters, in reading order, by the rule above; places[i] belongs
// to entries[i]; total_words: words of the whole text; depth 0 automatic.
std::vector<chapter_pick> pick_chapters(const std::vector<toc_entry>& entries, const std::vector<toc_place>& places,
                                        long long total_words, int depth);

#endif
