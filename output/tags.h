// The values every chapter file is tagged with, whatever its format: title
// (the chapter's own label when the book gives one, else "<book title> -
// <chapter>"), the book title as album, author, year, comment, the track
// number (chapter + 1, so players order the files) with the total when it
// is known, and the cover picture when there is one.
// Formats whose fields are short keep the chapter number and cut the title
// in front of it.
#ifndef DITSMITH_OUTPUT_TAGS_H_
#define DITSMITH_OUTPUT_TAGS_H_

#include <cstddef>
#include <string>
#include <vector>

#include "base/cwparam.h"

struct chapter_tags {
  int chapter = 0;      // 0 for the first file
  std::string book;     // the title given with -t; empty when none was
  std::string author;
  std::string year;
  std::string comment;
  std::string label;     // the chapter's own title; empty: "<book> - <chapter>"
  int total = 0;         // chapter files in the run; 0 when not known
  std::string cover_mime;            // "image/jpeg" or "image/png"; empty: none
  std::vector<unsigned char> cover;  // the picture's bytes
};

// The tag values of chapter's file, taken from the record's id3_ fields.
chapter_tags tags_of(int chapter, const cw_param& cwp);

// The label when there is one, else "<book> - <chapter>"; whole.
std::string chapter_title(const chapter_tags& tags);

// The same cut to at most max bytes: the book title is shortened so that
// " - <chapter>" always stays whole, and blanks the cut leaves at its end
// are dropped.
std::string chapter_title(const chapter_tags& tags, std::size_t max);

// The track number as text: chapter + 1.
std::string track_number(const chapter_tags& tags);

#endif
