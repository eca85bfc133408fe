// What a book says of itself: the container names the package document,
// whose metadata (title, creators, date, language), manifest (every file
// of the book) and spine (the reading order) are read here; and the list
// of encrypted files, which tells a book under DRM.
#ifndef DITSMITH_TEXT_PACKAGE_H_
#define DITSMITH_TEXT_PACKAGE_H_

#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct manifest_item {
  std::string id;
  std::string path;        // in the archive, resolved and decoded
  std::string media_type;
  std::string properties;  // space-separated ("nav", "cover-image", ...)
};

struct spine_item {
  int item;     // index in manifest; -1 when the idref names no item
  std::string idref;
  bool linear;  // false: linear="no", out of the reading order
};

struct package {
  std::string title;
  std::vector<std::string> authors;  // creators marked as authors, or all creators when none is
  std::string date;                  // as written ("2021-03-04", "2021")
  std::string language;
  std::vector<manifest_item> items;
  std::vector<spine_item> spine;
  int nav = -1;    // the navigation document (EPUB 3); -1 none
  int ncx = -1;    // the NCX (EPUB 2); -1 none
  int cover = -1;  // the cover image; -1 none
  // What the guide (EPUB 2) says pages are: path and type ("cover",
  // "toc", "index", "title-page", ...), in its order.
  std::vector<std::pair<std::string, std::string>> guide;
};

// The path of the package document: the container's first rootfile; ""
// when there is none.
std::string package_path(std::string_view container_xml);

// Reads the package document found at path (hrefs resolve against it).
// False when it holds no package element.
bool read_package(std::string_view xml, const std::string& path, package& out);

// The paths that META-INF/encryption.xml lists as encrypted with any
// algorithm but font obfuscation (IDPF's and Adobe's); the URIs are
// relative to the archive's root.
std::vector<std::string> encrypted_paths(std::string_view encryption_xml);

// Longest book title, authors and chapter title taken, in characters: as
// much as a player shows (a book may hold a whole paragraph there, or
// megabytes).
inline constexpr std::size_t kMaxBookTitle = 200;
inline constexpr std::size_t kMaxBookAuthors = 200;
inline constexpr std::size_t kMaxChapterTitle = 120;

// The text cut to at most max characters (UTF-8), at the last blank when
// one stands in the second half, else after the max-th character; the
// text itself when it is not longer.
std::string cut_words(std::string_view text, std::size_t max);

// The year of a date as written: its first four digits; "" when it does
// not begin with them.
std::string year_of(std::string_view date);

#endif
