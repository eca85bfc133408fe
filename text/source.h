// The sources of text, behind one interface as output/ hides its encoders
// behind one: a plain text stream (text/plaintext.h), a book (an EPUB,
// text/book.h) or a drill (text/drill.h), each possibly seen through the
// filter of known characters (text/known.h). The read loop takes pieces
// from whichever source the run has: words to render, command words, and
// the starts of chapters with their titles; it never asks which source it
// is.
#ifndef DITSMITH_TEXT_SOURCE_H_
#define DITSMITH_TEXT_SOURCE_H_

#include <memory>
#include <string>
#include <vector>

#include "base/cwparam.h"

// Longest word handed on, in bytes; a longer run is cut into pieces.
inline constexpr int kMaxWord = 1024;

enum class piece_kind {
  word,         // a word to render
  command,      // an in-text command word
  chapter,      // a chapter starts before the next piece; text is its title ("" none)
  end,          // the text is over (also byte 4 of a plain text)
  interrupt,    // SIGINT came; nothing more is read
};

struct piece {
  piece_kind kind;
  // word, command: terminated, with the blank or line feed that ended it
  // (none when cut at kMaxWord bytes); chapter: its title. Valid until the
  // next call of next.
  const char* text;
};

class text_source {
 public:
  virtual ~text_source() = default;

  // The next piece. May set the record's comment state (a plain text's
  // comments) and the place warnings name (text_place, text_line). Ends
  // the run (status 1) when the input cannot be read.
  virtual piece next(cw_param& cwp) = 0;

  // Bytes of the input read so far, and in all (0 when not known), for the
  // progress line.
  virtual long long bytes_done() const = 0;
  virtual long long bytes_total() const = 0;

  // What starts a chapter, for the settings summary: the separator word,
  // or where a book's chapters come from.
  virtual std::string chapter_rule(const cw_param& cwp) const = 0;

  // Whether chapters have titles of their own, listed at the end of a run.
  virtual bool titled() const = 0;

  // Whether words are left out (the filter of known characters): the run
  // then reports how many it kept. Words read and left out since the piece
  // handed on before the last one.
  virtual bool filtered() const { return false; }
  virtual long long words_left_out() const { return 0; }

  // Whether the word handed on last ended a sentence in the text before a
  // filter dropped the punctuation that says so.
  virtual bool sentence_ended() const { return false; }

  // Whether the word handed on last is spelled out when spoken (a callsign,
  // a group of a drill).
  virtual bool spelled() const { return false; }

  // Whether the text has no end of its own (a drill): the read loop ends
  // it at the size the run asks for.
  virtual bool endless() const { return false; }

  // What of the input is not read, and why, one line each ("OEBPS/c.xhtml
  // (contents)"); none for a plain text.
  virtual std::vector<std::string> left_out() const { return {}; }
};

// What a named file is read as.
enum class input_kind {
  text,
  book,  // an EPUB: a ZIP archive holding META-INF/container.xml, or any file named *.epub
};
// Only a ZIP archive not named *.epub needs the EPUB reader to tell; the
// run ends ("Error: Can't load the EPUB reader: ...") when its module
// cannot be loaded, here as in check_book and open_text.
input_kind kind_of_input(const char* name);

// Ends the run (status 1) with a message naming the file and what is wrong
// when the named book cannot be opened as an EPUB archive (not a ZIP
// archive, damaged, no META-INF/container.xml, or no EPUB support in this
// build); returns when it can.
void check_book(const char* name);

// The source of the input: a book when name is given and kind_of_input
// says so (opened from name; its chapters, metadata and cover go into cwp,
// and every failure that makes it unreadable ends the run here, before
// any file is made), otherwise the plain text on fd, of size bytes (0
// when not known).
std::unique_ptr<text_source> open_text(int fd, const char* name, long long size, cw_param& cwp);

// Whether this build reads EPUB.
bool epub_built_in();

// The libraries that read books, one line each with the version of the
// one loaded ("libzip 1.7.3\nlibxml2 2.9.14\n"); "" without EPUB or its
// module (text/bookreader.h).
std::string book_libraries();

#endif
