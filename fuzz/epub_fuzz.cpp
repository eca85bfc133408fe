// The book reader on arbitrary input: the archive, the container, the
// package document, the encryption list, the navigation document and the
// NCX, and every page's XHTML (read as XML, or as HTML when it is not
// well-formed), down to the words and chapter starts the read loop would
// take. The first byte picks the form of the rest and the options:
//   bit 0  clear: the rest is a ZIP archive as it stands (the archive
//          reader's own faults);
//          set: the rest is files, "name" NUL "content" NUL ..., stored in
//          a ZIP archive made here, so that the XML reached is the input's
//          whatever its checksums (the book's structure's faults);
//   bit 1  -K, notes kept;
//   bits 2-3  -D, depth 0 to 3;
//   bit 4  -P, no cover.
#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "base/cwparam.h"
#include "fuzz/harness.h"
#include "text/book.h"

namespace {

// Words taken from one book at most: a few KiB of input can be pages of
// short words, but not more than this.
constexpr long kMaxPieces = 1'000'000;

// Stores the files of the input in a new archive at path; false when the
// library refuses (a name it cannot take).
bool write_archive(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> parts(1);
  for (std::size_t i = 0; i < size; i++) {
    if (data[i] == 0)
      parts.emplace_back();
    else
      parts.back() += static_cast<char>(data[i]);
  }
  int error = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (z == nullptr) std::abort();
  for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
    if (parts[i].empty()) continue;
    // The library copies the content when the archive is closed, from
    // parts, which lives until then.
    zip_source_t* s = zip_source_buffer(z, parts[i + 1].data(), parts[i + 1].size(), 0);
    if (s == nullptr) std::abort();
    const zip_int64_t at = zip_file_add(z, parts[i].c_str(), s, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
    if (at < 0) {
      zip_source_free(s);
      zip_discard(z);
      return false;
    }
    zip_set_file_compression(z, static_cast<zip_uint64_t>(at), ZIP_CM_STORE, 0);
  }
  return zip_close(z) == 0 || (zip_discard(z), false);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  harness_init();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const unsigned bits = data[0];
  const std::string path = scratch_dir() + "/book.epub";
  if (bits & 1) {
    if (!write_archive(path, data + 1, size - 1)) return 0;
  } else {
    write_scratch("book.epub", data + 1, size - 1);
  }

  cw_param cwp;
  init_cwp(cwp);
  cwp.encoder = kEncoderNone;
  cwp.keep_notes = (bits >> 1) & 1;
  cwp.toc_depth = static_cast<int>((bits >> 2) & 3);
  cwp.no_cover = (bits >> 4) & 1;
  try {
    std::unique_ptr<text_source> book = open_book(path, cwp);
    // Every word as the read loop would take it: terminated, at most a
    // word's length, ending in its blank or line feed unless cut there.
    for (long n = 0; n < kMaxPieces; n++) {
      const piece p = book->next(cwp);
      if (p.kind == piece_kind::end) break;
      if (p.kind != piece_kind::word && p.kind != piece_kind::chapter) std::abort();
      if (p.kind == piece_kind::word) {
        const std::string word = p.text;
        if (word.empty() || word.size() > static_cast<std::size_t>(kMaxWord)) std::abort();
      }
      if (book->bytes_done() > book->bytes_total()) std::abort();
    }
  } catch (const run_ended&) {
  }
  if (!cwp.cover.empty() && cwp.cover_mime.empty()) std::abort();
  return 0;
}
