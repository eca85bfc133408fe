// The book's ZIP archive, read where it lies: entries are found by path and
// read into memory or handed on in blocks, each against a size limit, so a
// ZIP bomb ends with a message rather than with gigabytes. Nothing is ever
// extracted to disk.
#ifndef DITSMITH_TEXT_ARCHIVE_H_
#define DITSMITH_TEXT_ARCHIVE_H_

#include <cstddef>
#include <functional>
#include <memory>
#include <set>
#include <string>

// Largest entry read (documents, package, table of contents), unpacked.
inline constexpr std::size_t kMaxEntryBytes = std::size_t{64} << 20;
// Most bytes unpacked for the whole book, each member counted once (a page
// is read twice): members that overlap, each under kMaxEntryBytes, cannot
// inflate for an hour.
inline constexpr unsigned long long kMaxBookBytes = 256ULL << 20;

// Ends the run (status 1) with "Error: <book> is not a readable EPUB:
// <what>.".
[[noreturn]] void unreadable_book(const std::string& book, const std::string& what);

// Whether the named file is a ZIP archive holding META-INF/container.xml.
bool holds_container(const char* name);

class zip_archive {
 public:
  // Opens the named file. Ends the run (unreadable_book) when it is no ZIP
  // archive or its directory is damaged: also when a member's own header
  // disagrees with the directory, as where records of the directory point
  // into one another's data (overlapping members).
  explicit zip_archive(const std::string& name);
  ~zip_archive();
  zip_archive(const zip_archive&) = delete;
  zip_archive& operator=(const zip_archive&) = delete;

  const std::string& name() const { return name_; }

  // Index of the entry with exactly this path; -1 when there is none.
  long long find(const std::string& path) const;

  // Unpacked size the directory gives for the entry (0 when it gives none).
  unsigned long long size_of(long long index) const;

  // Hands the entry's bytes to sink in blocks, in order, until its end or
  // until sink returns false. Returns "" when the entry was read, else why
  // it cannot be read at all (a compression method or an encryption the
  // library has not). A checksum error, damaged data, or more than limit
  // bytes, or more than kMaxBookBytes for the whole book so far, end the
  // run (unreadable_book).
  std::string stream(long long index, std::size_t limit, const std::function<bool(const char*, std::size_t)>& sink);

  // Reads the whole entry into out; the same outcomes.
  std::string read(long long index, std::size_t limit, std::string& out);

 private:
  std::string name_;
  unsigned long long inflated_ = 0;  // bytes unpacked so far, each member's first reading
  std::set<long long> read_;          // members read whole once
  struct handle;
  std::unique_ptr<handle> zip_;
};

#endif
