/*
 * Reads an EPUB's container, package document and encryption list, and trims metadata strings for
 * display. The path that package_path returns is the one read_package needs, because the hrefs
 * inside the package document resolve against it. read_package gathers the metadata refinements
 * first and the fields after them, then the manifest with an index by id, which the spine and the
 * cover look up. The functions share no state, and results are copied into strings, since the XML
 * nodes live only as long as the local xml_doc.
 */
#include "text/package.h"

#include <cctype>
#include <map>

#include "text/href.h"
#include "text/xmldoc.h"

namespace {

// Font obfuscation is no DRM: the fonts are mangled, the text is not.
bool is_font_obfuscation(std::string_view algorithm) {
  return algorithm == "http://www.idpf.org/2008/embedding" || algorithm == "http://ns.adobe.com/pdf/enc#RC";
}

}  // namespace

std::string package_path(std::string_view container_xml) {
  xml_doc doc = parse_xml(container_xml);
  if (doc == nullptr) return "";
  xmlNodePtr rootfile = find_element(xmlDocGetRootElement(doc.get()), "rootfile");
  if (rootfile == nullptr) return "";
  // A path from the archive's root; written as a URL by some producers.
  return resolve_href("", attribute(rootfile, "full-path")).path;
}

bool read_package(std::string_view xml, const std::string& path, package& out) {
  // Cleared before parsing, so that a failed read leaves an empty package with its indices at -1,
  // not the previous book's data.
  out = package();
  xml_doc doc = parse_xml(xml);
  if (doc == nullptr) return false;
  xmlNodePtr root = xmlDocGetRootElement(doc.get());
  if (root == nullptr || local_name(root) != "package") return false;

  // Refinements (EPUB 3): property values by the id they refine.
  std::map<std::string, std::map<std::string, std::string>> refines;
  // The refinements are collected before any field is read, because a meta may stand after the
  // title or creator it refines. The key drops the "#": refines="#t" with property title-type and
  // text main becomes refines["t"]["title-type"] = "main".
  std::map<std::string, std::string> named_meta;  // EPUB 2: <meta name content>
  xmlNodePtr metadata = find_element(root, "metadata");
  for (xmlNodePtr m : children(metadata, "meta")) {
    const std::string target = attribute(m, "refines");
    if (!target.empty() && target[0] == '#')
      refines[target.substr(1)][attribute(m, "property")] = text_of(m);
    if (const std::string name = attribute(m, "name"); !name.empty()) named_meta[name] = attribute(m, "content");
  }
  // Some books wrap the metadata in dc-metadata (OEB 1.2).
  std::vector<xmlNodePtr> fields = children(metadata);
  for (xmlNodePtr wrapper : children(metadata, "dc-metadata"))
    for (xmlNodePtr f : children(wrapper)) fields.push_back(f);

  std::string main_title;
  std::vector<std::string> creators;
  for (xmlNodePtr f : fields) {
    const std::string_view name = local_name(f);
    const std::string value = text_of(f);
    // An empty creator must not get into authors: it would make the list non-empty and so prevent
    // the fallback to all creators.
    if (value.empty()) continue;
    const std::string id = attribute(f, "id");
    if (name == "title") {
      if (out.title.empty()) out.title = value;
      // The first title stands in until one refined as main turns up. Looking up an id without
      // refinements yields an empty string, which matches nothing.
      if (main_title.empty() && refines[id]["title-type"] == "main") main_title = value;
    } else if (name == "creator") {
      creators.push_back(value);
      std::string role = attribute(f, "role");
      // The EPUB 2 attribute comes before the EPUB 3 refinement. A creator with neither counts as
      // an author.
      if (role.empty()) role = refines[id]["role"];
      if (role.empty() || role == "aut") out.authors.push_back(value);
    } else if (name == "date" && out.date.empty()) {
      out.date = value;
    } else if (name == "language" && out.language.empty()) {
      out.language = value;
    }
  }
  if (!main_title.empty()) out.title = main_title;
  if (out.authors.empty()) out.authors = creators;

  std::map<std::string, int> by_id;
  for (xmlNodePtr i : children(find_element(root, "manifest"), "item")) {
    manifest_item item;
    item.id = attribute(i, "id");
    item.path = resolve_href(path, attribute(i, "href")).path;
    item.media_type = attribute(i, "media-type");
    item.properties = attribute(i, "properties");
    // Taken before the push_back below, so it is the position this item will have. With duplicate
    // ids, emplace keeps the first item.
    const int index = static_cast<int>(out.items.size());
    by_id.emplace(item.id, index);
    if (out.nav < 0 && has_token(item.properties, "nav")) out.nav = index;
    if (out.cover < 0 && has_token(item.properties, "cover-image")) out.cover = index;
    if (out.ncx < 0 && item.media_type == "application/x-dtbncx+xml") out.ncx = index;
    out.items.push_back(std::move(item));
  }
  const auto item_of = [&](const std::string& id) {
    auto it = by_id.find(id);
    return it == by_id.end() ? -1 : it->second;
  };

  xmlNodePtr spine = find_element(root, "spine");
  if (spine != nullptr) {
    // The item the spine names replaces the one found by media type; a toc that names no item
    // leaves that one in place.
    if (int ncx = item_of(attribute(spine, "toc")); ncx >= 0) out.ncx = ncx;
    for (xmlNodePtr r : children(spine, "itemref")) {
      const std::string idref = attribute(r, "idref");
      // An idref without an item keeps its place with -1, so users of the spine must test the
      // index. A missing linear attribute means true.
      out.spine.push_back({item_of(idref), idref, attribute(r, "linear") != "no"});
    }
  }

  // EPUB 2 names the cover by its id; some books give its href instead.
  if (out.cover < 0) {
    if (auto it = named_meta.find("cover"); it != named_meta.end()) {
      // Tried as an id first, then as an href: "c.jpg" in OEBPS/content.opf is compared as
      // OEBPS/c.jpg.
      out.cover = item_of(it->second);
      if (out.cover < 0) {
        const std::string cover_path = resolve_href(path, it->second).path;
        for (std::size_t i = 0; i < out.items.size() && out.cover < 0; i++)
          if (out.items[i].path == cover_path) out.cover = static_cast<int>(i);
      }
    }
  }

  for (xmlNodePtr ref : children(find_element(root, "guide"), "reference"))
    out.guide.emplace_back(resolve_href(path, attribute(ref, "href")).path, attribute(ref, "type"));
  return true;
}

std::vector<std::string> encrypted_paths(std::string_view encryption_xml) {
  std::vector<std::string> paths;
  xml_doc doc = parse_xml(encryption_xml);
  if (doc == nullptr) return paths;
  // A stack in place of recursion, so deep nesting costs no call depth. The last child is taken
  // first, so the paths do not come in document order.
  std::vector<xmlNodePtr> pending = {xmlDocGetRootElement(doc.get())};
  while (!pending.empty()) {
    xmlNodePtr n = pending.back();
    pending.pop_back();
    if (n == nullptr) continue;
    if (local_name(n) == "EncryptedData") {
      xmlNodePtr method = find_element(n, "EncryptionMethod");
      xmlNodePtr reference = find_element(n, "CipherReference");
      // An entry that names no algorithm counts as encrypted; one without a reference has no path
      // to report.
      if (reference != nullptr && (method == nullptr || !is_font_obfuscation(attribute(method, "Algorithm"))))
        paths.push_back(resolve_href("", attribute(reference, "URI")).path);
      continue;
    }
    for (xmlNodePtr c : children(n)) pending.push_back(c);
  }
  return paths;
}

std::string year_of(std::string_view date) {
  if (date.size() < 4) return "";
  for (std::size_t i = 0; i < 4; i++)
    if (!std::isdigit(static_cast<unsigned char>(date[i]))) return "";
  return std::string(date.substr(0, 4));
}

std::string cut_words(std::string_view text, std::size_t max) {
  std::size_t chars = 0, end = text.size();
  for (std::size_t i = 0; i < text.size(); i++) {
    // Continuation bytes (10xxxxxx) are not counted, so chars counts characters and end can only
    // fall on the first byte of one.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (chars++ == max) {
      end = i;
      break;
    }
  }
  if (end == text.size()) return std::string(text);
  // The search includes end itself, so a word that ends exactly at the limit stays whole: "the
  // quick brown fox" cut to 9 has its blank at 9 and gives "the quick". With 12, the blank at 9 is
  // past 12 / 2 and is used too.
  const std::size_t blank = text.rfind(' ', end);
  if (blank != std::string_view::npos && blank >= end / 2) end = blank;
  while (end > 0 && text[end - 1] == ' ') end--;
  return std::string(text.substr(0, end));
}
