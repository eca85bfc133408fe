/*
 * Replaces the start of a file in place, or the whole file through a temporary one renamed over
 * it. Failures in both end in write_failed, which does not return, so a caller that gets control
 * back knows the change was made. copy_rest reports by its result instead, which suits a make
 * callback that passes the remaining bytes on.
 */
#include "output/rewrite.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/fatal.h"

namespace {

// error: the system's error number of the step that failed (0: none, the
// file was not what was expected).
[[noreturn]] void write_failed(const std::string& name, int error, const char* lost) {
  const char* reason = error != 0 ? std::strerror(error) : "the file has changed";
  if (lost != nullptr)
    fatal("Error: Writing to %s failed: %s; %s. Exit.\n", name.c_str(), reason, lost);
  fatal("Error: Writing to %s failed: %s. Exit.\n", name.c_str(), reason);
}

}  // namespace

void overwrite_start(const std::string& name, const unsigned char* bytes, std::size_t n, const char* lost) {
  errno = 0;
  FILE* f = std::fopen(name.c_str(), "r+b");
  if (f == nullptr) write_failed(name, errno, lost);
  const bool written = std::fwrite(bytes, 1, n, f) == n;
  int error = errno;
  // fwrite may only fill the buffer, so a full disk can first show at fclose; an earlier write
  // error is kept as the cause.
  if (std::fclose(f) != 0 && written) error = errno;
  if (error != 0 || !written) write_failed(name, error != 0 ? error : EIO, lost);
}

bool copy_rest(FILE* in, FILE* out) {
  std::vector<unsigned char> block(1 << 16);
  for (;;) {
    const std::size_t got = std::fread(block.data(), 1, block.size(), in);
    if (got > 0 && std::fwrite(block.data(), 1, got, out) != got) return false;
    // A short read is the end or an error, which ferror tells apart; 65536 bytes exactly take a
    // second round that reads 0.
    if (got < block.size()) return std::ferror(in) == 0;
  }
}

void rewrite_file(const std::string& name, const std::function<bool(FILE* in, FILE* out)>& make,
                  const char* lost) {
  // Beside the old file, so the rename stays within one file system.
  const std::size_t slash = name.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : name.substr(0, slash + 1);
  std::string temp = dir + ".ditsmith-XXXXXX";
  errno = 0;
  const int fd = mkstemp(temp.data());
  if (fd < 0) write_failed(name, errno, lost);
  FILE* out = fdopen(fd, "wb");
  FILE* in = std::fopen(name.c_str(), "rb");
  struct stat st;
  bool ok = out != nullptr && in != nullptr && fstat(fileno(in), &st) == 0 && fchmod(fd, st.st_mode & 07777) == 0 &&
            make(in, out);
  int error = ok ? 0 : errno;
  if (in != nullptr) std::fclose(in);
  if (out != nullptr) {
    // Closing flushes the last bytes, so it must succeed before the rename. error was saved
    // earlier because fclose may change errno.
    if (std::fclose(out) != 0 && ok) {
      ok = false;
      error = errno;
    }
  } else {
    close(fd);
  }
  if (ok && std::rename(temp.c_str(), name.c_str()) != 0) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    std::remove(temp.c_str());
    write_failed(name, error, lost);
  }
}
