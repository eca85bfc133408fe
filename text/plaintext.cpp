#include "text/plaintext.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "base/fatal.h"
#include "base/interrupt.h"

namespace {

constexpr int kEndOfInput = -1;
constexpr int kInterrupted = -2;
constexpr std::size_t kBlock = 65536;

// A text in UTF-16 (which begins with its byte-order mark) would read as
// words of one letter between NUL bytes: it is refused.
[[noreturn]] void refuse_utf16() {
  fatal("Error: The text is UTF-16, which ditsmith does not read; convert it to UTF-8 first "
        "(iconv -f UTF-16 -t UTF-8). Exit.\n");
}

// A byte-order mark at the very start says how the text is encoded and is
// no part of it, in either encoding (it would join the first word and keep
// a separator there from matching).
constexpr unsigned char kByteOrderMark[] = {0xEF, 0xBB, 0xBF};

class plain_text final : public text_source {
 public:
  plain_text(int fd, long long size) : fd_(fd), size_(size), block_(kBlock) {}
  plain_text(std::string_view bytes)
      : data_(reinterpret_cast<const unsigned char*>(bytes.data())),
        len_(bytes.size()),
        size_(static_cast<long long>(bytes.size())) {}

  piece next(cw_param& cwp) override {
    if (held_) {
      held_ = false;
      return word_piece();
    }
    for (;;) {
      const int c = next_byte();
      if (c == kInterrupted) return {piece_kind::interrupt, nullptr};
      if (c == kEndOfInput || c == 4) return {piece_kind::end, nullptr};
      // A UTF-16 byte-order mark (FF FE or FE FF) at the very start.
      if (mark_ == 0 && (c == 0xFF || c == 0xFE)) {
        utf16_lead_ = c;
        mark_ = kUtf16Lead;
        continue;
      }
      if (mark_ == kUtf16Lead) {
        if (c == (utf16_lead_ ^ 0x01)) refuse_utf16();
        mark_ = -1;
        take(utf16_lead_, cwp);
      }
      if (mark_ >= 0) {
        if (c == kByteOrderMark[mark_]) {
          mark_ = mark_ + 1 < 3 ? mark_ + 1 : -1;
          continue;
        }
        // Not a mark after all: its first bytes are text (and, being
        // neither blank nor line feed, complete no word).
        const int seen = mark_;
        mark_ = -1;
        for (int i = 0; i < seen; i++) take(kByteOrderMark[i], cwp);
      }
      if (!take(c, cwp)) continue;
      // The separator matches only with the blank appended to it at
      // start-up; the word itself opens the new chapter.
      if (cwp.chapterstr == word_) {
        held_ = true;
        return {piece_kind::chapter, ""};
      }
      return word_piece();
    }
  }

  long long bytes_done() const override {
    return fd_ < 0 ? static_cast<long long>(pos_) : offset_ - static_cast<long long>(len_ - pos_);
  }
  long long bytes_total() const override { return size_; }
  std::string chapter_rule(const cw_param& cwp) const override { return cwp.chapterstr; }
  bool titled() const override { return false; }

 private:
  int next_byte() {
    if (interrupted) return kInterrupted;
    if (pos_ < len_) return data_[pos_++];
    if (fd_ < 0) return kEndOfInput;
    for (;;) {
      // The stopping signals are installed without SA_RESTART, so a read
      // blocked on a terminal or a pipe returns here at once.
      ssize_t got = read(fd_, block_.data(), block_.size());
      if (interrupted) return kInterrupted;
      if (got > 0) {
        offset_ += got;
        data_ = block_.data();
        len_ = static_cast<std::size_t>(got);
        pos_ = 1;
        return data_[0];
      }
      if (got == 0) return kEndOfInput;
      if (errno != EINTR) fatal("Error: Cannot read input: %s. Exit.\n", std::strerror(errno));
    }
  }

  // Takes one byte: drops carriage returns and comments and collects the
  // rest. Returns true when the byte completes a word.
  bool take(int c, cw_param& cwp) {
    if (c == '\r') return false;
    // A NUL byte ends a word like a blank: kept, it would end the word's
    // string and cut off the rest of the word.
    if (c == '\0') c = ' ';
    if (c == '#') cwp.comment = 1;
    if (cwp.comment != 0) {
      if (c != '\n') return false;
      cwp.comment = 2;
    }
    word_[wlen_++] = static_cast<char>(c);
    if (c != ' ' && c != '\n' && wlen_ < kMaxWord) return false;
    word_[wlen_] = '\0';
    wlen_ = 0;
    return true;
  }

  piece word_piece() const { return {word_[0] == '|' ? piece_kind::command : piece_kind::word, word_}; }

  int fd_ = -1;
  const unsigned char* data_ = nullptr;
  std::size_t len_ = 0;
  std::size_t pos_ = 0;
  long long offset_ = 0;  // bytes read from fd so far
  long long size_ = 0;
  std::vector<unsigned char> block_;
  char word_[kMaxWord + 1] = {};
  int wlen_ = 0;
  int mark_ = 0;  // bytes of the mark seen so far; -1 once past the start
  static constexpr int kUtf16Lead = -2;  // mark_: the first byte began a UTF-16 mark
  int utf16_lead_ = 0;
  bool held_ = false;  // word_ is a separator whose chapter was handed on first
};

}  // namespace

std::unique_ptr<text_source> plain_text_from_fd(int fd, long long size) {
  // A file is refused before any audio file is made; a pipe when its first
  // bytes come.
  unsigned char head[2] = {};
  const off_t at = lseek(fd, 0, SEEK_CUR);
  if (size >= 2 && at >= 0 && pread(fd, head, 2, at) == 2 &&
      ((head[0] == 0xFF && head[1] == 0xFE) || (head[0] == 0xFE && head[1] == 0xFF)))
    refuse_utf16();
  return std::make_unique<plain_text>(fd, size);
}

std::unique_ptr<text_source> plain_text_from_memory(std::string_view bytes) {
  return std::make_unique<plain_text>(bytes);
}
