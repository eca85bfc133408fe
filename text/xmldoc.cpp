/*
 * Parses a document's bytes into a libxml2 tree and looks things up in it. The xml_doc returned by
 * either parser owns the whole tree; the node pointers from children and find_element and the view
 * from local_name point into it and must not outlive it, while attribute values and texts come
 * back as copies.
 */
#include "text/xmldoc.h"

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>

#include <climits>
#include <cstring>

#include "text/xhtml.h"

namespace {

constexpr const char* kOpsNamespace = "http://www.idpf.org/2007/ops";

bool is_space(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Appends text in document order, going down into each element. Nothing is put between elements,
// so "<b>a</b><i>b</i>" gives "ab"; comments are passed over.
void collect_text(const xmlNode* n, std::string& out) {
  for (const xmlNode* c = n->children; c != nullptr; c = c->next) {
    if (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) {
      if (c->content != nullptr) out += reinterpret_cast<const char*>(c->content);
    } else if (c->type == XML_ELEMENT_NODE) {
      collect_text(c, out);
    }
    // Entity references stay unexpanded: a book's own entities are not
    // read.
  }
}

}  // namespace

xml_doc parse_xml(std::string_view bytes, int* error_line) {
  libxml_setup();
  if (error_line != nullptr) *error_line = 0;
  // libxml2 takes the length as an int, which a larger size would not fit. This way out leaves
  // error_line at 0, so a null result has to be checked too.
  if (bytes.size() > INT_MAX) return nullptr;
  xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
  if (ctxt == nullptr) return nullptr;
  xmlDocPtr doc = xmlCtxtReadMemory(ctxt, bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr,
                                    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_RECOVER);
  // Read before the context that holds the error is freed. An unknown line becomes 1, so that 0
  // keeps meaning well-formed. Because of the recover option a tree may come back even when this
  // is set.
  if (error_line != nullptr && !ctxt->wellFormed) *error_line = ctxt->lastError.line > 0 ? ctxt->lastError.line : 1;
  xmlFreeParserCtxt(ctxt);
  return xml_doc(doc);
}

xml_doc parse_html(std::string_view bytes) {
  libxml_setup();
  if (bytes.size() > INT_MAX) return nullptr;
  // The encoding is given as UTF-8 and not left to the page, so callers must pass UTF-8 bytes.
  return xml_doc(htmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, "UTF-8",
                                HTML_PARSE_RECOVER | HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING));
}

std::string_view local_name(const xmlNode* n) {
  return n->name != nullptr ? reinterpret_cast<const char*>(n->name) : "";
}

// A null n gives an empty list, so the result of a failed find_element can be passed straight in.
std::vector<xmlNodePtr> children(const xmlNode* n, std::string_view name) {
  std::vector<xmlNodePtr> out;
  if (n == nullptr) return out;
  for (xmlNodePtr c = n->children; c != nullptr; c = c->next)
    if (c->type == XML_ELEMENT_NODE && (name.empty() || local_name(c) == name)) out.push_back(c);
  return out;
}

xmlNodePtr find_element(xmlNodePtr n, std::string_view name) {
  if (n == nullptr) return nullptr;
  if (n->type == XML_ELEMENT_NODE && local_name(n) == name) return n;
  for (xmlNodePtr c = n->children; c != nullptr; c = c->next) {
    if (xmlNodePtr found = find_element(c, name)) return found;
  }
  return nullptr;
}

// n must be an element, as other nodes have no properties. An attribute that is present but empty
// looks the same as an absent one.
std::string attribute(const xmlNode* n, const char* name) {
  for (const xmlAttr* a = n->properties; a != nullptr; a = a->next) {
    if (a->name == nullptr || std::strcmp(reinterpret_cast<const char*>(a->name), name) != 0) continue;
    std::string value;
    for (const xmlNode* c = a->children; c != nullptr; c = c->next)
      if (c->content != nullptr) value += reinterpret_cast<const char*>(c->content);
    return value;
  }
  return "";
}

std::string epub_type(const xmlNode* n) {
  for (const xmlAttr* a = n->properties; a != nullptr; a = a->next) {
    if (a->name == nullptr) continue;
    const std::string_view name = reinterpret_cast<const char*>(a->name);
    // The XML parser splits the prefix off into a namespace; the HTML parser keeps "epub:type" as
    // the whole name. A plain type attribute matches neither.
    const bool ops = name == "type" && a->ns != nullptr && a->ns->href != nullptr &&
                     std::strcmp(reinterpret_cast<const char*>(a->ns->href), kOpsNamespace) == 0;
    if (!ops && name != "epub:type") continue;
    std::string value;
    for (const xmlNode* c = a->children; c != nullptr; c = c->next)
      if (c->content != nullptr) value += reinterpret_cast<const char*>(c->content);
    return value;
  }
  return "";
}

// Compares whole words: "footnote" is not found in "footnotes". An empty token never matches.
bool has_token(std::string_view list, std::string_view token) {
  std::size_t i = 0;
  while (i < list.size()) {
    while (i < list.size() && is_space(static_cast<unsigned char>(list[i]))) i++;
    std::size_t j = i;
    while (j < list.size() && !is_space(static_cast<unsigned char>(list[j]))) j++;
    if (j > i && list.substr(i, j - i) == token) return true;
    i = j;
  }
  return false;
}

std::string collapse_spaces(std::string_view s) {
  std::string out;
  bool space = false;
  for (char c : s) {
    if (is_space(static_cast<unsigned char>(c))) {
      // The blank is only noted here and written before the next other character, so " a \n b "
      // becomes "a b" with nothing at either end.
      space = !out.empty();
      continue;
    }
    if (space) out += ' ';
    space = false;
    out += c;
  }
  return out;
}

std::string text_of(const xmlNode* n) {
  std::string raw;
  collect_text(n, raw);
  // Collapsing comes after joining, so blanks that meet across a tag also become one.
  return collapse_spaces(raw);
}
