// The values every chapter file is tagged with, whatever its format: title
// (the chapter's own label when the book gives one, else "<book title> -
// <chapter>"), the book title as album, author, year, comment, the track
// number (chapter + 1, so players order the files) with the total when it
// is known, and the cover picture when there is one.
// Formats whose fields are short keep the chapter number and cut the title
// in front of it, by characters, never inside one. Every text is UTF-8:
// tags_of takes the record's texts as UTF-8 when they are, else as ISO
// 8859-1 (the input's other encoding), so a tag never holds invalid UTF-8.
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

// The tag values of chapter's file, taken from the record's id3_ fields and
// chapter label, each in UTF-8 (see utf8_text).
chapter_tags tags_of(int chapter, const cw_param& cwp);

// The label when there is one, else "<book> - <chapter>"; whole.
std::string chapter_title(const chapter_tags& tags);

// A chapter mark's title in a one-file book: the label when there is one,
// else "<book> - <chapter>", else (no book title either) "Chapter
// <chapter>"; never a bare " - <chapter>".
std::string mark_title(const chapter_tags& tags);

// For fields of at most max characters: "<label or book> - <chapter>", the
// label or book title shortened so that " - <chapter>" always stays whole
// (the number keeps the files apart when the label is cut); blanks the cut
// leaves at its end are dropped.
std::string chapter_title(const chapter_tags& tags, std::size_t max);

// The same in ISO 8859-1 (see latin1_of) for a field of max bytes.
std::string latin1_title(const chapter_tags& tags, std::size_t max);

// text in ISO 8859-1 (see latin1_of), cut to max bytes.
std::string latin1_field(const std::string& text, std::size_t max);

// The track number as text: chapter + 1.
std::string track_number(const chapter_tags& tags);

// The track with the total when it is known: "<chapter + 1>/<total>",
// else as track_number.
std::string track_of_total(const chapter_tags& tags);

// The cover as a FLAC picture block (front cover, its MIME type, no
// description, size unknown), base64-encoded: the value of an Ogg
// comment METADATA_BLOCK_PICTURE. "" when there is no cover.
std::string picture_block_base64(const chapter_tags& tags);

// text (UTF-8) in ISO 8859-1 for fields that hold nothing else: typographic
// quotes and dashes become their plain form, letters of Latin Extended-A
// their base letter (c for c caron), other characters beyond 8859-1 "?".
// Bytes that are not UTF-8 pass as they are (they are ISO 8859-1 already).
std::string latin1_of(const std::string& text);

#endif
