// A book (EPUB) as a source of text. The archive's container names the
// package document; its spine gives the reading order (each document once,
// linear="no" items left out); its table of contents gives the chapters
// (text/toc.h), which may begin in the middle of a document; its metadata
// gives title, authors, year and language, and its cover the picture of
// every chapter file. Every document is read once when the book is opened
// (to count its words and find where the chapters begin), so a book that
// cannot be read ends the run before any file is made; then again, one
// document at a time, as the run takes its words.
//
// The words are the documents' text (text/xhtml.h) cut at blanks and line
// feeds; in-text commands and comments are not read from a book, and its
// text is UTF-8 whatever -u says. Text before the first chapter is chapter
// 0, titled with the book's title; when there is none, the first chapter
// is chapter 0.
#ifndef DITSMITH_TEXT_BOOK_H_
#define DITSMITH_TEXT_BOOK_H_

#include <memory>
#include <string>

#include "text/source.h"

// Largest cover picture taken into the tags.
inline constexpr std::size_t kMaxCoverBytes = std::size_t{16} << 20;

// Opens the named book and sets in cwp: UTF-8, numbered chapter files,
// chapter 0's label, the number of chapter files (when no chapter limit
// may add more), the language, and, unless given as options (-t, -a, -y),
// title, author and year; the cover unless -P. Warns about documents it
// skips or recovers. Ends the run (status 1) when the book cannot be read:
// a damaged archive, no package document, a checksum error, an entry too
// large to unpack, or content encrypted by DRM.
std::unique_ptr<text_source> open_book(const std::string& name, cw_param& cwp);

#endif
