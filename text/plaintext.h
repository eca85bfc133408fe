// The plain text stream, as typed or saved: bytes cut into words at a
// blank, a line feed or kMaxWord bytes; carriage returns and comments ("#"
// to the end of the line) are dropped, a byte-order mark at the very start
// is skipped (a UTF-16 one refuses the text), a NUL byte ends a word like a
// blank, and byte 4 ends the text like its end. A word equal to the
// chapter separator starts a chapter (and is then read as the new
// chapter's first word); a word beginning with "|" is a command word.
#ifndef DITSMITH_TEXT_PLAINTEXT_H_
#define DITSMITH_TEXT_PLAINTEXT_H_

#include <memory>
#include <string_view>

#include "text/source.h"

// The text read from fd in blocks, size bytes in all (0 when not known).
// A read error ends the run (status 1); an interrupt ends the text at the
// next byte, also while a read waits on a terminal.
std::unique_ptr<text_source> plain_text_from_fd(int fd, long long size);

// The text held in bytes, which must outlive the source.
std::unique_ptr<text_source> plain_text_from_memory(std::string_view bytes);

#endif
