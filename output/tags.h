// The values every chapter file is tagged with, whatever its format: title
// "<book title> - <chapter>", the book title as album, author, year,
// comment and the track number (chapter + 1, so players order the files).
// Formats whose fields are short keep the chapter number and cut the title
// in front of it.
#ifndef DITSMITH_OUTPUT_TAGS_H_
#define DITSMITH_OUTPUT_TAGS_H_

#include <cstddef>
#include <string>

#include "base/cwparam.h"

struct chapter_tags {
  int chapter = 0;      // 0 for the first file
  std::string book;     // the title given with -t; empty when none was
  std::string author;
  std::string year;
  std::string comment;
};

// The tag values of chapter's file, taken from the record's id3_ fields.
chapter_tags tags_of(int chapter, const cw_param& cwp);

// "<book> - <chapter>", whole.
std::string chapter_title(const chapter_tags& tags);

// The same cut to at most max bytes: the book title is shortened so that
// " - <chapter>" always stays whole, and blanks the cut leaves at its end
// are dropped.
std::string chapter_title(const chapter_tags& tags, std::size_t max);

// The track number as text: chapter + 1.
std::string track_number(const chapter_tags& tags);

#endif
