#include "output/id3chapters.h"

#include "output/encoders.h"

#include <taglib/attachedpictureframe.h>
#include <taglib/chapterframe.h>
#include <taglib/commentsframe.h>
#include <taglib/id3v2header.h>
#include <taglib/id3v2tag.h>
#include <taglib/tableofcontentsframe.h>
#include <taglib/taglib.h>
#include <taglib/textidentificationframe.h>

#include <algorithm>

namespace {

using TagLib::ByteVector;
using TagLib::String;
namespace ID3v2 = TagLib::ID3v2;

// The most entries one CTOC can count.
constexpr std::size_t kTocEntries = 255;

String utf8(const std::string& text) { return String(text, String::UTF8); }

// A text frame; Latin-1 unless the text needs more, which TagLib then
// writes as UTF-16 (ID3v2.3 has no UTF-8).
ID3v2::TextIdentificationFrame* text_frame(const char* id, const std::string& value) {
  auto* frame = new ID3v2::TextIdentificationFrame(id, String::Latin1);
  frame->setText(utf8(value));
  return frame;
}

void add_text(ID3v2::Tag& tag, const char* id, const std::string& value) {
  if (!value.empty()) tag.addFrame(text_frame(id, value));
}

void add_book_frames(ID3v2::Tag& tag, const chapter_tags& tags) {
  add_text(tag, "TIT2", tags.book);
  add_text(tag, "TPE1", tags.author);
  add_text(tag, "TALB", tags.book);
  add_text(tag, "TDRC", tags.year);  // written as TYER in version 2.3
  if (!tags.comment.empty()) {
    auto* comment = new ID3v2::CommentsFrame(String::Latin1);
    comment->setLanguage("eng");
    comment->setText(utf8(tags.comment));
    tag.addFrame(comment);
  }
  add_text(tag, "TRCK", "1");
  if (!tags.cover.empty()) {
    auto* picture = new ID3v2::AttachedPictureFrame;
    picture->setMimeType(tags.cover_mime);
    picture->setType(ID3v2::AttachedPictureFrame::FrontCover);
    picture->setPicture(ByteVector(reinterpret_cast<const char*>(tags.cover.data()),
                                   static_cast<unsigned>(tags.cover.size())));
    tag.addFrame(picture);
  }
}

ByteVector chapter_id(std::size_t i) { return ByteVector(("ch" + std::to_string(i)).c_str()); }

void add_chapters(ID3v2::Tag& tag, const std::vector<timed_chapter>& chapters) {
  TagLib::ByteVectorList ids;
  for (std::size_t i = 0; i < chapters.size(); i++) {
    const timed_chapter& c = chapters[i];
    TagLib::ID3v2::FrameList title;
    title.append(text_frame("TIT2", c.title));
    // No byte offsets (all ones): the times alone place a chapter.
    tag.addFrame(new ID3v2::ChapterFrame(chapter_id(i), c.start_ms, c.end_ms, 0xFFFFFFFF, 0xFFFFFFFF, title));
    ids.append(chapter_id(i));
  }
  auto* top = new ID3v2::TableOfContentsFrame("toc");
  top->setIsTopLevel(true);
  top->setIsOrdered(true);
  if (ids.size() <= kTocEntries) {
    top->setChildElements(ids);
  } else {
    for (std::size_t first = 0, part = 0; first < ids.size(); first += kTocEntries, part++) {
      const ByteVector id(("toc" + std::to_string(part)).c_str());
      auto* sub = new ID3v2::TableOfContentsFrame(id);
      sub->setIsTopLevel(false);
      sub->setIsOrdered(true);
      for (std::size_t i = first; i < std::min<std::size_t>(ids.size(), first + kTocEntries); i++)
        sub->addChildElement(ids[static_cast<unsigned>(i)]);
      tag.addFrame(sub);
      top->addChildElement(id);
    }
  }
  tag.addFrame(top);
}

// The tag rendered as version 2.3 in size bytes when its frames fit. TagLib
// pads a tag it renders by its own measure (at most 1 KiB); the rest of the
// room is padding as well, so the header is rendered again for the whole.
std::vector<unsigned char> render(ID3v2::Tag& tag, std::size_t size) {
  const unsigned header = ID3v2::Header::size();
  tag.header()->setTagSize(static_cast<unsigned>(size) - header);
  ByteVector bytes = tag.render(ID3v2::v3);
  if (bytes.size() < size) {
    ID3v2::Header whole(bytes.mid(0, header));
    whole.setTagSize(static_cast<unsigned>(size) - header);
    bytes = whole.render() + bytes.mid(header);
    bytes.resize(static_cast<unsigned>(size), 0);
  }
  return std::vector<unsigned char>(bytes.begin(), bytes.end());
}

}  // namespace

std::string taglib_library() {
  return "taglib " + std::to_string(TAGLIB_MAJOR_VERSION) + "." + std::to_string(TAGLIB_MINOR_VERSION) +
         (TAGLIB_PATCH_VERSION != 0 ? "." + std::to_string(TAGLIB_PATCH_VERSION) : "");
}

std::vector<unsigned char> book_tag(const chapter_tags& tags, std::size_t room) {
  ID3v2::Tag tag;
  add_book_frames(tag, tags);
  ByteVector natural = tag.render(ID3v2::v3);
  return render(tag, natural.size() + room);
}

std::vector<unsigned char> book_tag_with_chapters(const chapter_tags& tags, const std::vector<timed_chapter>& chapters,
                                                  std::size_t size) {
  ID3v2::Tag tag;
  add_book_frames(tag, tags);
  add_chapters(tag, chapters);
  return render(tag, size);
}
