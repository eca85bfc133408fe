/*
 * Turns a link found in a book into a plain archive path and a fragment. resolve_href trims the
 * link, gives up on one with a scheme, cuts off fragment and query, joins the rest to the folder
 * of the base file, and rebuilds the path segment by segment. The functions keep no state and
 * report no errors: malformed escapes stay as text.
 */
#include "text/href.h"

#include <cctype>
#include <vector>

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A scheme: a letter, then letters, digits, "+", "-" or ".", then ":",
// before any "/".
bool has_scheme(std::string_view href) {
  if (href.empty() || !std::isalpha(static_cast<unsigned char>(href[0]))) return false;
  // A character that cannot be in a scheme ends the search, so the colon in "a/b:c" does not
  // count.
  for (char c : href.substr(1)) {
    if (c == ':') return true;
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
  }
  return false;
}

}  // namespace

std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); i++) {
    // Both digits must lie within the text, so "a%2" keeps its "%".
    if (s[i] == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::string_view file_name_of(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

link_target resolve_href(std::string_view base, std::string_view href) {
  link_target t;
  // Blanks around a value are no part of a URL.
  while (!href.empty() && std::isspace(static_cast<unsigned char>(href.front()))) href.remove_prefix(1);
  while (!href.empty() && std::isspace(static_cast<unsigned char>(href.back()))) href.remove_suffix(1);
  if (has_scheme(href)) return t;
  t.inside = true;

  std::string_view path = href;
  // The fragment is cut first, so a "?" after "#" stays part of it. Both cuts precede decoding, so
  // an escaped "%23" in a file name does not start a fragment.
  if (std::size_t hash = path.find('#'); hash != std::string_view::npos) {
    t.fragment = percent_decode(path.substr(hash + 1));
    path = path.substr(0, hash);
  }
  if (std::size_t query = path.find('?'); query != std::string_view::npos) path = path.substr(0, query);

  if (path.empty()) {
    t.path = std::string(base);
    return t;
  }
  std::string joined;
  if (path.front() != '/') {
    const std::size_t slash = base.rfind('/');
    if (slash != std::string_view::npos) joined = std::string(base.substr(0, slash + 1));
  }
  // Just the link is decoded, as base is already a plain path.
  joined += percent_decode(path);

  // Segments, with "." and empty ones dropped and ".." taking one back.
  std::vector<std::string> segments;
  std::size_t start = 0;
  for (;;) {
    std::size_t slash = joined.find('/', start);
    std::string seg = joined.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    // At the root there is no segment left to take back, and ".." has no effect.
    if (seg == "..") {
      if (!segments.empty()) segments.pop_back();
    } else if (!seg.empty() && seg != ".") {
      segments.push_back(seg);
    }
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  for (std::size_t i = 0; i < segments.size(); i++) {
    if (i > 0) t.path += '/';
    t.path += segments[i];
  }
  return t;
}
