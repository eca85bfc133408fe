// Links inside a book. A package document, a table of contents or a page
// names other files of the archive by URL, relative to the file that holds
// the link, percent-encoded, perhaps with a "#fragment"; the archive knows
// its files by plain path from its root ("OEBPS/Text/ch 1.xhtml").
#ifndef DITSMITH_TEXT_HREF_H_
#define DITSMITH_TEXT_HREF_H_

#include <string>
#include <string_view>

struct link_target {
  bool inside = false;   // false: the link leads out of the archive (a scheme such as http:)
  std::string path;      // the file's path from the archive's root, decoded
  std::string fragment;  // after "#", decoded; "" none
};

// Resolves href against the folder of base, a path in the archive (the
// file holding the link): "." and ".." segments are removed (".." never
// climbs above the root), a leading "/" starts at the root, a query
// ("?...") is dropped and percent-escapes are decoded. An empty path (a
// bare "#fragment") names base itself.
link_target resolve_href(std::string_view base, std::string_view href);

// Decodes "%XX" escapes; a "%" not followed by two hex digits stays as it
// is.
std::string percent_decode(std::string_view s);

// The part of path after its last "/".
std::string_view file_name_of(std::string_view path);

#endif
