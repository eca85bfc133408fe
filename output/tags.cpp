#include "output/tags.h"

chapter_tags tags_of(int chapter, const cw_param& cwp) {
  chapter_tags t;
  t.chapter = chapter;
  t.book = cwp.id3_title;
  t.author = cwp.id3_author;
  t.year = cwp.id3_year;
  t.comment = cwp.id3_comment;
  t.label = cwp.chapter_label;
  t.total = cwp.chapter_total;
  t.cover_mime = cwp.cover_mime;
  t.cover = cwp.cover;
  return t;
}

std::string chapter_title(const chapter_tags& tags) {
  if (!tags.label.empty()) return tags.label;
  return tags.book + " - " + std::to_string(tags.chapter);
}

std::string chapter_title(const chapter_tags& tags, std::size_t max) {
  const std::string number = " - " + std::to_string(tags.chapter);
  if (number.size() >= max) return number.substr(0, max);
  if (tags.book.size() + number.size() <= max) return tags.book + number;
  // A cut that ends on blanks would leave them before the number.
  std::string head = tags.book.substr(0, max - number.size());
  head.erase(head.find_last_not_of(' ') + 1);
  return head + number;
}

std::string track_number(const chapter_tags& tags) { return std::to_string(static_cast<long long>(tags.chapter) + 1); }
