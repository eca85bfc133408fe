/*
 * Reads members of a ZIP-packed book through libzip, in blocks handed to a callback or gathered
 * into a string. The constructor opens the archive, find turns a path into an index, and stream
 * and read take that index. Damage and exceeded size limits go to unreadable_book, while a member
 * that cannot be unpacked for another reason comes back as a message, with an empty string for
 * success. The object keeps a running total of unpacked bytes across its members, so the order and
 * repetition of reads matter to it.
 */
#include "text/archive.h"

#include <zip.h>

#include <cstdio>
#include <vector>

#include "base/fatal.h"

namespace {

constexpr std::size_t kBlock = 65536;

// The text belongs to the error object, so it is copied into a string before zip_error_fini
// releases it.
std::string library_message(int code) {
  zip_error_t e;
  zip_error_init_with_code(&e, code);
  std::string text = zip_error_strerror(&e);
  zip_error_fini(&e);
  return text;
}

bool zip_signature(const std::string& name) {
  FILE* f = std::fopen(name.c_str(), "rb");
  if (f == nullptr) return false;
  char head[4] = {};
  const bool full = std::fread(head, 1, 4, f) == 4;
  std::fclose(f);
  return full && head[0] == 'P' && head[1] == 'K' && head[2] == 3 && head[3] == 4;
}

struct file_closer {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

}  // namespace

struct zip_archive::handle {
  zip_t* zip = nullptr;
  ~handle() {
    if (zip != nullptr) zip_discard(zip);
  }
};

// Callers rely on this not returning: their switch cases have no break after it.
void unreadable_book(const std::string& book, const std::string& what) {
  fatal("Error: %s is not a readable EPUB: %s.\n", book.c_str(), what.c_str());
}

// False covers both a file that libzip cannot open and an archive lacking the entry; neither ends
// the run.
bool holds_container(const char* name) {
  int code = 0;
  zip_t* z = zip_open(name, ZIP_RDONLY, &code);
  if (z == nullptr) return false;
  const bool found = zip_name_locate(z, "META-INF/container.xml", 0) >= 0;
  zip_discard(z);
  return found;
}

zip_archive::zip_archive(const std::string& name) : name_(name), zip_(std::make_unique<handle>()) {
  int code = 0;
  // libzip's consistency check reads every member's own header against
  // the directory: records pointing into another member's data fail it.
  zip_->zip = zip_open(name.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
  if (zip_->zip != nullptr) return;
  switch (code) {
    case ZIP_ER_NOZIP:
      // A ZIP archive's first bytes, but no directory found: cut short.
      if (zip_signature(name)) unreadable_book(name, "the ZIP archive is damaged");
      unreadable_book(name, "not a ZIP archive");
    case ZIP_ER_INCONS:
    case ZIP_ER_MULTIDISK:
    case ZIP_ER_EOF:
      unreadable_book(name, "the ZIP archive is damaged");
    default:
      unreadable_book(name, "the archive cannot be opened (" + library_message(code) + ")");
  }
}

// Defined here because unique_ptr needs the complete handle type to delete it.
zip_archive::~zip_archive() = default;

// Gives -1 when no member has exactly this path, so callers test the sign before using the index.
long long zip_archive::find(const std::string& path) const {
  return zip_name_locate(zip_->zip, path.c_str(), 0);
}

// Zero also stands for a size that is not known, so stream still counts the bytes as they arrive.
unsigned long long zip_archive::size_of(long long index) const {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(zip_->zip, static_cast<zip_uint64_t>(index), 0, &st) != 0 || (st.valid & ZIP_STAT_SIZE) == 0)
    return 0;
  return st.size;
}

std::string zip_archive::stream(long long index, std::size_t limit,
                                const std::function<bool(const char*, std::size_t)>& sink) {
  const char* path = zip_get_name(zip_->zip, static_cast<zip_uint64_t>(index), 0);
  const std::string entry = path != nullptr ? path : "?";
  const auto too_large = [&] {
    unreadable_book(name_, entry + " unpacks to more than " + std::to_string(limit >> 20) + " MiB");
  };
  // The directory's word first: a bomb is refused before it is unpacked.
  if (size_of(index) > limit) too_large();

  // Failures of the data itself end the run; an entry the library cannot
  // unpack at all is reported to the caller.
  const auto failure = [&](int code) -> std::string {
    switch (code) {
      case ZIP_ER_CRC:
        unreadable_book(name_, "checksum error in " + entry);
      case ZIP_ER_ZLIB:
      case ZIP_ER_COMPRESSED_DATA:
      case ZIP_ER_INCONS:
      case ZIP_ER_EOF:
      case ZIP_ER_READ:
      case ZIP_ER_SEEK:
        unreadable_book(name_, "damaged data in " + entry);
      case ZIP_ER_COMPNOTSUPP:
        return "compression method not supported";
      case ZIP_ER_ENCRNOTSUPP:
      case ZIP_ER_NOPASSWD:
      case ZIP_ER_WRONGPASSWD:
        return "encrypted";
      default:
        return library_message(code);
    }
  };

  std::unique_ptr<zip_file_t, file_closer> file(zip_fopen_index(zip_->zip, static_cast<zip_uint64_t>(index), 0));
  if (file == nullptr) return failure(zip_error_code_zip(zip_get_error(zip_->zip)));
  std::vector<char> block(kBlock);
  std::size_t total = 0;
  for (;;) {
    const zip_int64_t got = zip_fread(file.get(), block.data(), block.size());
    // Read errors are kept in the open member, whereas a failed open leaves its error in the
    // archive.
    if (got < 0) return failure(zip_error_code_zip(zip_file_get_error(file.get())));
    if (got == 0) {
      read_.insert(index);
      return "";
    }
    total += static_cast<std::size_t>(got);
    // Checked before the sink sees the block: a member of exactly limit bytes passes, and one byte
    // more is refused.
    if (total > limit) too_large();
    // A member enters read_ only when read to its end; later reads of it add nothing to the total,
    // but one its sink stopped early is counted again.
    if (read_.count(index) == 0) inflated_ += static_cast<unsigned long long>(got);
    if (inflated_ > kMaxBookBytes)
      unreadable_book(name_, "it unpacks to more than " + std::to_string(kMaxBookBytes >> 20) + " MiB in all");
    if (!sink(block.data(), static_cast<std::size_t>(got))) return "";
  }
}

// If a message is returned, out may already hold the blocks unpacked before the failure.
std::string zip_archive::read(long long index, std::size_t limit, std::string& out) {
  out.clear();
  return stream(index, limit, [&](const char* bytes, std::size_t n) {
    out.append(bytes, n);
    return true;
  });
}
