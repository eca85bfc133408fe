// The ID3v2.3 tag of a one-file MP3 book, made by TagLib: the book's values
// as text frames (title and album the book's title, artist, year, comment,
// track 1) and its cover as the front-cover picture, and, once the book is finished, its chapter marks: one CHAP frame
// for each chapter (start and end in milliseconds, no byte offsets, the
// title as a TIT2 sub-frame) and a top-level, ordered CTOC that lists them
// in order. A CTOC counts its entries in one byte, so a book of more than
// 255 chapters gets a top-level CTOC of ordered CTOCs of up to 255 each.
#ifndef DITSMITH_OUTPUT_ID3CHAPTERS_H_
#define DITSMITH_OUTPUT_ID3CHAPTERS_H_

#include <cstddef>
#include <string>
#include <vector>

#include "output/tags.h"

struct timed_chapter {
  unsigned start_ms = 0;
  unsigned end_ms = 0;
  std::string title;  // UTF-8
};

// The tag the file begins with: the book's frames and room bytes of
// padding to spare for the chapter frames.
std::vector<unsigned char> book_tag(const chapter_tags& tags, std::size_t room);

// The finished tag with the chapters: exactly size bytes when its frames
// fit in that, the rest padding; otherwise longer than size.
std::vector<unsigned char> book_tag_with_chapters(const chapter_tags& tags, const std::vector<timed_chapter>& chapters,
                                                  std::size_t size);

#endif
