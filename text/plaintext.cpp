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
  bool held_ = false;  // word_ is a separator whose chapter was handed on first
};

}  // namespace

std::unique_ptr<text_source> plain_text_from_fd(int fd, long long size) {
  return std::make_unique<plain_text>(fd, size);
}

std::unique_ptr<text_source> plain_text_from_memory(std::string_view bytes) {
  return std::make_unique<plain_text>(bytes);
}
