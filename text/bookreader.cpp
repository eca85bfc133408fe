#include "text/bookreader.h"

#include <libxml/parser.h>
#include <zip.h>

#include <cstdlib>

#include "text/archive.h"
#include "text/book.h"

namespace {

std::string libraries() {
  // libxml2 gives its version as one number, 20914 for 2.9.14.
  const int v = std::atoi(xmlParserVersion);
  return std::string("libzip ") + zip_libzip_version() + "\nlibxml2 " + std::to_string(v / 10000) + "." +
         std::to_string(v / 100 % 100) + "." + std::to_string(v % 100) + "\n";
}

void check(const char* name) {
  zip_archive zip(name);
  if (zip.find("META-INF/container.xml") < 0) unreadable_book(name, "no META-INF/container.xml");
}

std::unique_ptr<text_source> open(const std::string& name, cw_param& cwp) { return open_book(name, cwp); }

}  // namespace

extern "C" const book_reader* ditsmith_book_reader() {
  static const book_reader table = {libraries, holds_container, check, open};
  return &table;
}
