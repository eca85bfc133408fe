#include "text/source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "base/fatal.h"
#include "text/plaintext.h"
#ifdef DITSMITH_EPUB
#include <libxml/parser.h>
#include <zip.h>

#include "text/archive.h"
#include "text/book.h"
#endif

namespace {

bool named_epub(const char* name) {
  const std::size_t len = std::strlen(name);
  return len > 5 && strcasecmp(name + len - 5, ".epub") == 0;
}

// A ZIP archive begins with a local file header (or, empty, with the end
// of its directory).
bool zip_signature(const char* name) {
  struct stat st;
  if (stat(name, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const int fd = open(name, O_RDONLY);
  if (fd < 0) return false;
  unsigned char head[4] = {};
  const bool full = pread(fd, head, 4, 0) == 4;
  close(fd);
  return full && head[0] == 'P' && head[1] == 'K' && ((head[2] == 3 && head[3] == 4) || (head[2] == 5 && head[3] == 6));
}

}  // namespace

bool epub_built_in() {
#ifdef DITSMITH_EPUB
  return true;
#else
  return false;
#endif
}

std::string book_libraries() {
#ifdef DITSMITH_EPUB
  // libxml2 gives its version as one number, 20914 for 2.9.14.
  const int v = std::atoi(xmlParserVersion);
  return std::string("libzip ") + zip_libzip_version() + "\nlibxml2 " + std::to_string(v / 10000) + "." +
         std::to_string(v / 100 % 100) + "." + std::to_string(v % 100) + "\n";
#else
  return "";
#endif
}

input_kind kind_of_input(const char* name) {
  if (named_epub(name)) return input_kind::book;
#ifdef DITSMITH_EPUB
  if (zip_signature(name) && holds_container(name)) return input_kind::book;
#endif
  return input_kind::text;
}

void check_book(const char* name) {
#ifdef DITSMITH_EPUB
  zip_archive zip(name);
  if (zip.find("META-INF/container.xml") < 0) unreadable_book(name, "no META-INF/container.xml");
#else
  fatal("Error: %s is an EPUB, and ditsmith was compiled without EPUB support.\n", name);
#endif
}

std::unique_ptr<text_source> open_text(int fd, const char* name, long long size, cw_param& cwp) {
  if (name != nullptr && kind_of_input(name) == input_kind::book) {
#ifdef DITSMITH_EPUB
    return open_book(name, cwp);
#else
    check_book(name);
#endif
  }
  return plain_text_from_fd(fd, size);
}
