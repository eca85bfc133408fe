/*
 * Runs the package functions on small documents held in string literals, so no archive or file is
 * needed. The first test reads an EPUB 3 and then an EPUB 2 document into the same package object,
 * which also shows that a second read carries nothing over from the first. The other tests cover
 * the container, the encryption list and, by tables of cases, the two string helpers.
 */
#include "text/package.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

TEST(PackageTest, MetadataManifestAndSpineOfBothVersions) {
  // EPUB 3: a subtitle before the main title, roles by refinement, the
  // navigation document and the cover by their properties.
  const std::string epub3 =
      "<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\">"
      "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
      "<dc:title id=\"s\">A Subtitle</dc:title><dc:title id=\"t\"> The  Main\nTitle </dc:title>"
      "<meta refines=\"#t\" property=\"title-type\">main</meta>"
      "<dc:creator id=\"c1\">Ada Writer</dc:creator><meta refines=\"#c1\" property=\"role\">aut</meta>"
      "<dc:creator id=\"c2\">Ivo Drawer</dc:creator><meta refines=\"#c2\" property=\"role\">ill</meta>"
      "<dc:creator id=\"c3\">Bo Second</dc:creator>"
      "<dc:date>2021-03-04T10:00:00Z</dc:date><dc:language>de-AT</dc:language></metadata>"
      "<manifest><item id=\"nav\" href=\"nav.xhtml\" media-type=\"application/xhtml+xml\" properties=\"nav\"/>"
      "<item id=\"ncx\" href=\"toc.ncx\" media-type=\"application/x-dtbncx+xml\"/>"
      "<item id=\"c1\" href=\"Text/ch%201.xhtml\" media-type=\"application/xhtml+xml\"/>"
      "<item id=\"c2\" href=\"Text/ch2.xhtml\" media-type=\"application/xhtml+xml\"/>"
      "<item id=\"img\" href=\"Images/c.jpg\" media-type=\"image/jpeg\" properties=\"cover-image\"/></manifest>"
      "<spine toc=\"ncx\"><itemref idref=\"c1\"/><itemref idref=\"nav\" linear=\"no\"/><itemref idref=\"gone\"/>"
      "<itemref idref=\"c2\" linear=\"yes\"/></spine></package>";
  package p;
  ASSERT_TRUE(read_package(epub3, "OEBPS/content.opf", p));
  // The subtitle stands first in the document, but the title refined as main wins; its line feed
  // and doubled blanks come out as single blanks.
  EXPECT_EQ(p.title, "The Main Title");
  // The illustrator is left out by the refined role, while the third creator, who has no role,
  // counts as an author.
  EXPECT_EQ(p.authors, (std::vector<std::string>{"Ada Writer", "Bo Second"}));
  EXPECT_EQ(p.date, "2021-03-04T10:00:00Z");
  EXPECT_EQ(p.language, "de-AT");
  // Asserted, not expected, because the lines below index into the vector.
  ASSERT_EQ(p.items.size(), 5u);
  // The href resolves against the directory of content.opf, and %20 is decoded to a blank.
  EXPECT_EQ(p.items[2].path, "OEBPS/Text/ch 1.xhtml");
  EXPECT_EQ(p.nav, 0);
  EXPECT_EQ(p.ncx, 1);
  EXPECT_EQ(p.cover, 4);
  ASSERT_EQ(p.spine.size(), 4u);
  // The id c1 belongs to a creator as well as to a manifest item; the spine finds the item, since
  // refinements are kept in a map of their own.
  EXPECT_EQ(p.spine[0].item, 2);
  EXPECT_FALSE(p.spine[1].linear);
  // The idref that names nothing still takes a place, which is why the spine has four entries.
  EXPECT_EQ(p.spine[2].item, -1);
  EXPECT_EQ(p.spine[2].idref, "gone");
  EXPECT_TRUE(p.spine[3].linear);

  // EPUB 2: roles as attributes, the cover by a meta naming its id, the
  // contents page in the guide.
  const std::string epub2 =
      "<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\" version=\"2.0\">"
      "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:opf=\"http://www.idpf.org/2007/opf\">"
      "<dc:title>Old Book</dc:title><dc:creator opf:role=\"edt\">An Editor</dc:creator>"
      "<dc:creator opf:role=\"aut\" opf:file-as=\"Writer, Old\">Old Writer</dc:creator><dc:date>1899</dc:date>"
      "<meta name=\"cover\" content=\"cov\"/></metadata>"
      "<manifest><item id=\"cov\" href=\"cover.png\" media-type=\"image/png\"/>"
      "<item id=\"toc\" href=\"toc.ncx\" media-type=\"application/x-dtbncx+xml\"/></manifest>"
      "<spine toc=\"toc\"/><guide><reference type=\"toc\" title=\"Contents\" href=\"contents.html#top\"/></guide>"
      "</package>";
  // Reuses p on purpose, still filled from the EPUB 3 document.
  ASSERT_TRUE(read_package(epub2, "content.opf", p));
  EXPECT_EQ(p.title, "Old Book");
  // One creator is marked as author, so the editor stays out; all creators would be listed only if
  // none were.
  EXPECT_EQ(p.authors, std::vector<std::string>{"Old Writer"});
  // No item has the cover-image property here, so the content "cov" of the meta is looked up as an
  // id and gives item 0.
  EXPECT_EQ(p.cover, 0);
  EXPECT_EQ(p.ncx, 1);
  // This was 0 after the first read, so -1 shows that the package was reset.
  EXPECT_EQ(p.nav, -1);
  // The fragment #top is dropped, which leaves a path that can be compared with those of the
  // manifest.
  EXPECT_EQ(p.guide, (std::vector<std::pair<std::string, std::string>>{{"contents.html", "toc"}}));

  // Well-formed XML with another root element fails just as text that is no XML does.
  EXPECT_FALSE(read_package("<html/>", "content.opf", p));
  EXPECT_FALSE(read_package("not xml at all", "content.opf", p));
}

TEST(PackageTest, ContainerAndEncryption) {
  // Two rootfiles are listed, and the first one is taken.
  EXPECT_EQ(package_path("<container xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles>"
                         "<rootfile full-path=\"OEBPS/content.opf\" media-type=\"application/oebps-package+xml\"/>"
                         "<rootfile full-path=\"other.opf\"/></rootfiles></container>"),
            "OEBPS/content.opf");
  EXPECT_EQ(package_path("<container><rootfiles/></container>"), "");
  EXPECT_EQ(package_path("garbage"), "");

  // Three entries: two fonts mangled by the algorithms that are let pass, and one chapter under
  // AES, the only path expected back.
  const std::string encryption =
      "<encryption xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\" "
      "xmlns:enc=\"http://www.w3.org/2001/04/xmlenc#\">"
      "<enc:EncryptedData><enc:EncryptionMethod Algorithm=\"http://www.idpf.org/2008/embedding\"/>"
      "<enc:CipherData><enc:CipherReference URI=\"OEBPS/font.otf\"/></enc:CipherData></enc:EncryptedData>"
      "<enc:EncryptedData><enc:EncryptionMethod Algorithm=\"http://ns.adobe.com/pdf/enc#RC\"/>"
      "<enc:CipherData><enc:CipherReference URI=\"OEBPS/font2.otf\"/></enc:CipherData></enc:EncryptedData>"
      "<enc:EncryptedData><enc:EncryptionMethod Algorithm=\"http://www.w3.org/2001/04/xmlenc#aes128-cbc\"/>"
      "<enc:CipherData><enc:CipherReference URI=\"OEBPS/Text/ch%201.xhtml\"/></enc:CipherData></enc:EncryptedData>"
      "</encryption>";
  EXPECT_EQ(encrypted_paths(encryption), std::vector<std::string>{"OEBPS/Text/ch 1.xhtml"});
}

// The year counts only at the very start: "March 2021" holds one too late, and "21" is too short.
TEST(PackageTest, YearOfADate) {
  static const struct {
    const char* date;
    const char* year;
  } cases[] = {{"2021-03-04", "2021"}, {"1899", "1899"}, {"2021-03-04T10:00:00Z", "2021"}, {"March 2021", ""},
               {"21", ""}, {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(year_of(c.date), c.year) << c.date;
}

// Long metadata is cut by characters, at a word where one ends late enough.
TEST(PackageTest, CutsLongTextAtAWord) {
  // max counts characters, not bytes. In "a bcdefghijklmnop" cut to 8, the only blank is at 1,
  // before 8 / 2, so the word is split. In the accented case the limit of 7 characters falls at
  // byte 10, and the blank at byte 8 ends the text. The Cyrillic word has no blank and is cut
  // after 3 characters, which are 6 bytes.
  static const struct {
    const char* text;
    std::size_t max;
    const char* cut;
  } cases[] = {
      {"short", 10, "short"},
      {"exactly ten", 11, "exactly ten"},
      {"the quick brown fox", 12, "the quick"},
      {"the quick brown fox", 10, "the quick"},
      {"supercalifragilistic word", 10, "supercalif"},
      {"a bcdefghijklmnop", 8, "a bcdefg"},
      {"\xC3\xA9t\xC3\xA9 \xC3\xA0 Paris", 7, "\xC3\xA9t\xC3\xA9 \xC3\xA0"},
      {"\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", 3, "\xD0\x9F\xD1\x80\xD0\xB8"},
  };
  for (const auto& c : cases) {
    // Names the text of the failing case, which the expectation alone would not show.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(cut_words(c.text, c.max), c.cut);
  }
}
