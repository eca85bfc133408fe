// The small XML documents of a book (container, package document, NCX,
// navigation document, encryption list), read whole into a tree with
// libxml2: no network, no DTD loaded, no entity of the document's own
// expanded; a document that is not well-formed is recovered as far as the
// parser can. Helpers find elements and attributes by local name, whatever
// the prefix.
#ifndef DITSMITH_TEXT_XMLDOC_H_
#define DITSMITH_TEXT_XMLDOC_H_

#include <libxml/tree.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct xml_doc_free {
  void operator()(xmlDocPtr d) const { xmlFreeDoc(d); }
};
using xml_doc = std::unique_ptr<xmlDoc, xml_doc_free>;

// The parsed document (nullptr when nothing could be made of it). error_line
// (when given) gets the line of the first error that made it not
// well-formed, or 0. html: read with the HTML parser (a navigation
// document that is not well-formed).
xml_doc parse_xml(std::string_view bytes, int* error_line = nullptr);
xml_doc parse_html(std::string_view bytes);

// The element's local name.
std::string_view local_name(const xmlNode* n);

// Child elements with this local name (all child elements for "").
std::vector<xmlNodePtr> children(const xmlNode* n, std::string_view name = "");

// The first element with this local name at or below n, in document
// order; nullptr when none.
xmlNodePtr find_element(xmlNodePtr n, std::string_view name);

// Attribute by local name, any namespace; "" when absent.
std::string attribute(const xmlNode* n, const char* name);

// epub:type: the type attribute of the OPS namespace, or one written
// "epub:type" (HTML).
std::string epub_type(const xmlNode* n);

// Whether a space-separated list holds token.
bool has_token(std::string_view list, std::string_view token);

// The text below n, white space collapsed and trimmed.
std::string text_of(const xmlNode* n);

// Collapses runs of white space to one blank and trims both ends.
std::string collapse_spaces(std::string_view s);

#endif
