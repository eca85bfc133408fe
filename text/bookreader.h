// The EPUB reader (text/book.h and what it uses) as a table of functions,
// built with libzip and libxml2 (and, through them, libcrypto and ICU) as
// the module ditsmith-epub.so, so that only a run that reads a book loads
// them. text/source.h is the program's side: it calls the table only
// through its own functions.
#ifndef DITSMITH_TEXT_BOOKREADER_H_
#define DITSMITH_TEXT_BOOKREADER_H_

#include <memory>
#include <string>

#include "base/cwparam.h"
#include "text/source.h"

struct book_reader {
  // As book_libraries.
  std::string (*libraries)();
  // Whether the named file is a ZIP archive holding META-INF/container.xml.
  bool (*holds_container)(const char* name);
  // As check_book.
  void (*check)(const char* name);
  // As open_book.
  std::unique_ptr<text_source> (*open)(const std::string& name, cw_param& cwp);
};

// The module's entry point: the reader's table, one for the process.
extern "C" const book_reader* ditsmith_book_reader();

#endif
