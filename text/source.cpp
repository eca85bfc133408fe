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
#include "base/module.h"
#include "text/bookreader.h"

// Linked in by the tests and fuzz targets; the program itself loads it from
// the module, when a run first meets a book.
extern "C" const book_reader* ditsmith_book_reader() __attribute__((weak));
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

#ifdef DITSMITH_EPUB
// The EPUB reader, loaded once; nullptr with the loader's reason in error.
const book_reader* load_reader(std::string& error) {
  static const book_reader* reader = nullptr;
  if (reader != nullptr) return reader;
  if (ditsmith_book_reader != nullptr) return reader = ditsmith_book_reader();
  void* entry = module_entry("ditsmith-epub.so", "ditsmith_book_reader", error);
  if (entry != nullptr) reader = reinterpret_cast<const book_reader* (*)()>(entry)();
  return reader;
}

// The EPUB reader; ends the run when it cannot be loaded.
const book_reader& reader() {
  std::string error;
  const book_reader* loaded = load_reader(error);
  if (loaded == nullptr) fatal("Error: Can't load the EPUB reader: %s\n", error.c_str());
  return *loaded;
}
#endif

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
  // Without its module a build with EPUB still tells what else it has.
  std::string error;
  const book_reader* loaded = load_reader(error);
  return loaded != nullptr ? loaded->libraries() : "";
#else
  return "";
#endif
}

input_kind kind_of_input(const char* name) {
  if (named_epub(name)) return input_kind::book;
#ifdef DITSMITH_EPUB
  if (zip_signature(name) && reader().holds_container(name)) return input_kind::book;
#endif
  return input_kind::text;
}

void check_book(const char* name) {
#ifdef DITSMITH_EPUB
  reader().check(name);
#else
  fatal("Error: %s is an EPUB, and ditsmith was compiled without EPUB support.\n", name);
#endif
}

std::unique_ptr<text_source> open_text(int fd, const char* name, long long size, cw_param& cwp) {
  if (name != nullptr && kind_of_input(name) == input_kind::book) {
#ifdef DITSMITH_EPUB
    return reader().open(name, cwp);
#else
    check_book(name);
#endif
  }
  return plain_text_from_fd(fd, size);
}
