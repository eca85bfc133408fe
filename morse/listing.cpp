#include "morse/listing.h"

#include "base/console.h"
#include "base/fatal.h"
#include "base/files.h"
#include "base/interrupt.h"
#include "morse/codetable.h"

namespace {

bool is_continuation(int byte) { return byte >= 0x80 && byte <= 0xBF; }

// Reads up to count continuation bytes; a byte that is not one is put back
// so it is looked at again as a possible lead byte.
bool continuations(FILE* in, int count) {
  for (int i = 0; i < count; i++) {
    int c = std::getc(in);
    if (!is_continuation(c)) {
      if (c != EOF) std::ungetc(c, in);
      return false;
    }
  }
  return true;
}

}  // namespace

void print_codes(int iso, FILE* out) {
  const int rows = iso ? kIsoTableSize : kUtf8TableSize;
  const int iso_bound = iso ? kIsoTableSize : 128;
  std::fprintf(out, "<html><head><META HTTP-EQUIV=\"CONTENT-TYPE\" CONTENT=\"text/html;charset=%s\"></head>\n",
               iso ? "iso-8859-1" : "utf-8");
  std::fprintf(out, "<body><h1>ditsmith codetables</h1>\n");
  std::fprintf(out, "<h2>%s</h2><table border=\"1\">\n", iso ? "ISO 8859-1" : "UTF-8");
  std::fprintf(out, "<tr><th>Decimal</th><th>Symbol</th><th>CW</th></tr>\n");
  for (int i = 0; i < rows; i++) {
    const char* code = i < iso_bound ? isocode(i) : nullptr;
    if (code == nullptr) code = utf8code(i);
    if (code != nullptr)
      std::fprintf(out, "<tr><td>%d</td><td>&#%d;</td><td>%s</td></tr>\n", i, i, code);
    else
      std::fprintf(out, "<tr><td>%d</td><td>&#%d;</td><td>&nbsp;</td></tr>\n", i, i);
  }
  std::fprintf(out, "</table></body></html>\n");
}

void showcodes(int iso) {
  print_codes(iso, stdout);
  end_run(0);
}

bool looks_like_utf8(FILE* in) {
  // Byte by byte through fread rather than getc: getc is a macro that never
  // calls out, and a sanitized build delivers a signal only at a call it
  // watches.
  unsigned char byte;
  while (std::fread(&byte, 1, 1, in) == 1) {
    const int c = byte;
    // A file that never ends (/dev/zero) is read until a stopping signal.
    if (interrupted != 0) end_interrupted();
    if (c >= 0xC0 && c <= 0xDF) {
      // The partner byte is consumed whatever it is.
      if (is_continuation(std::getc(in))) return true;
    } else if (c >= 0xE0 && c <= 0xEF) {
      if (continuations(in, 2)) return true;
    } else if (c >= 0xF0 && c <= 0xF7) {
      if (continuations(in, 3)) return true;
    }
  }
  return false;
}

void guessencoding(const char* name) {
  console_pause();  // what was printed shows while a file that never ends is read
  FILE* in = open_for_reading(name, "rb");
  if (in == nullptr && interrupted != 0) end_interrupted();  // a FIFO waited for its writer
  if (in == nullptr) fatal("Error: Cannot open file %s. Exit.\n", name);
  // A UTF-16 byte-order mark (FF FE or FE FF) first. Neither byte can
  // begin a UTF-8 sequence, so a first one that begins no mark is dropped
  // unseen.
  const int first = std::getc(in);
  if (first == 0xFF || first == 0xFE) {
    const int second = std::getc(in);
    if (second == (first ^ 0x01)) {
      std::fclose(in);
      std::printf("Guessed file format of %s: UTF-16, which ditsmith does not read (convert it to UTF-8)\n\n", name);
      end_run(0);
    }
    if (second != EOF) std::ungetc(second, in);
  } else if (first != EOF) {
    std::ungetc(first, in);
  }
  bool utf8 = looks_like_utf8(in);
  std::fclose(in);
  // A file that cannot be read to its end (a FIFO's reader interrupted)
  // has had its guess stopped.
  if (interrupted != 0) end_interrupted();
  std::printf("Guessed file format of %s: %s\n\n", name, utf8 ? "UTF-8" : "ISO 8859-1");
  end_run(0);
}
