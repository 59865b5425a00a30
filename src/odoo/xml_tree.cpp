#include "odoo/xml_tree.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "platform/xml/xml_parser.hpp"

namespace qv::odoo {
namespace {

// Keeps a namespace URI apart from the local name in the names expat reports. It cannot
// occur in a URI, because XML 1.0 forbids the character altogether.
constexpr char kNamespaceSeparator = '\x01';

// The first child node of an element decides whether it has text: a text node opens it,
// anything else (an element, a comment, a processing instruction) settles it for good.
enum class FirstChild : std::uint8_t { none_yet, text, other };

struct OpenElement {
  XmlNode* node;
  XmlNode* last_child;
  FirstChild first_child;
};

struct Builder {
  XML_Parser parser;
  XmlDocument* document;
  std::vector<OpenElement> open;
  bool doctype_refused = false;
  bool pool_overflow = false;

  void settle_first_child() {
    if (!open.empty()) open.back().first_child = FirstChild::other;
  }
};

void XMLCALL on_start_element(void* data, const XML_Char* name, const XML_Char** /*attributes*/) {
  auto& builder = *static_cast<Builder*>(data);
  XmlNode* node = builder.document->new_node(name);
  if (builder.open.empty()) {
    builder.document->root = node;
  } else {
    OpenElement& parent = builder.open.back();
    parent.first_child = FirstChild::other;
    if (parent.last_child == nullptr) {
      parent.node->first_child = node;
    } else {
      parent.last_child->next_sibling = node;
    }
    parent.last_child = node;
  }
  builder.open.push_back({node, nullptr, FirstChild::none_yet});
}

void XMLCALL on_end_element(void* data, const XML_Char* /*name*/) { static_cast<Builder*>(data)->open.pop_back(); }

void XMLCALL on_character_data(void* data, const XML_Char* text, int length) {
  auto& builder = *static_cast<Builder*>(data);
  if (builder.open.empty()) return;
  OpenElement& element = builder.open.back();
  if (element.first_child == FirstChild::other) return;
  element.first_child = FirstChild::text;
  if (!builder.document->append_text(*element.node, std::string_view(text, static_cast<std::size_t>(length)))) {
    builder.pool_overflow = true;
    XML_StopParser(builder.parser, XML_FALSE);
  }
}

// An empty CDATA section is still a text node.
void XMLCALL on_start_cdata(void* data) {
  auto& builder = *static_cast<Builder*>(data);
  if (builder.open.empty()) return;
  OpenElement& element = builder.open.back();
  if (element.first_child != FirstChild::none_yet) return;
  element.first_child = FirstChild::text;
  builder.document->append_text(*element.node, {});
}

void XMLCALL on_comment(void* data, const XML_Char* /*text*/) { static_cast<Builder*>(data)->settle_first_child(); }

void XMLCALL on_processing_instruction(void* data, const XML_Char* /*target*/, const XML_Char* /*content*/) {
  static_cast<Builder*>(data)->settle_first_child();
}

// A document type declaration could declare entities that expand without bound; replies
// never carry one, so any is refused.
void XMLCALL on_doctype(void* data, const XML_Char* /*name*/, const XML_Char* /*sysid*/, const XML_Char* /*pubid*/,
                        int /*has_internal_subset*/) {
  auto& builder = *static_cast<Builder*>(data);
  builder.doctype_refused = true;
  XML_StopParser(builder.parser, XML_FALSE);
}

}  // namespace

XmlNode* XmlDocument::new_node(std::string_view qualified_name) {
  if (blocks_.empty() || used_ == kBlockSize) {
    blocks_.push_back(std::make_unique<XmlNode[]>(kBlockSize));
    used_ = 0;
  }
  XmlNode* node = &blocks_.back()[used_++];
  const std::size_t cut = qualified_name.rfind(kNamespaceSeparator);
  if (cut != std::string_view::npos) qualified_name.remove_prefix(cut + 1);
  auto known = names_.find(qualified_name);
  if (known == names_.end()) known = names_.emplace(qualified_name).first;
  node->name = *known;
  return node;
}

bool XmlDocument::append_text(XmlNode& node, std::string_view piece) {
  if (pool_.capacity() - pool_.size() < piece.size()) return false;
  const char* start = node.has_text() ? node.text.data() : pool_.data() + pool_.size();
  pool_.append(piece);
  node.text = std::string_view(start, node.text.size() + piece.size());
  return true;
}

Result<std::unique_ptr<XmlDocument>> parse_xml(std::string_view body) {
  // The body is already text; a declared encoding must not reinterpret its bytes.
  Result<xml::XmlParser> created = xml::XmlParser::create("UTF-8", kNamespaceSeparator);
  if (!created) return fail(std::string(kXmlParseError), std::move(created.error()));
  xml::XmlParser& parser = *created;
  auto document = std::make_unique<XmlDocument>(body.size());
  Builder builder{parser.get(), document.get(), {}, false, false};
  parser.set_handlers(&builder, {.start_element = on_start_element,
                                 .end_element = on_end_element,
                                 .character_data = on_character_data,
                                 .start_cdata = on_start_cdata,
                                 .comment = on_comment,
                                 .processing_instruction = on_processing_instruction,
                                 .start_doctype = on_doctype});

  // expat takes an int length, so a large body goes in slices.
  constexpr std::size_t kSlice = std::size_t{1} << 26;
  std::size_t offset = 0;
  do {
    const std::size_t length = std::min(kSlice, body.size() - offset);
    const bool last = offset + length == body.size();
    if (XML_Parse(parser.get(), body.data() + offset, static_cast<int>(length), last ? XML_TRUE : XML_FALSE) !=
        XML_STATUS_OK) {
      std::string cause = builder.doctype_refused ? "document type declaration refused"
                          : builder.pool_overflow ? "text larger than the document"
                                                  : XML_ErrorString(XML_GetErrorCode(parser.get()));
      cause += " at line " + std::to_string(XML_GetCurrentLineNumber(parser.get())) + ", column " +
               std::to_string(XML_GetCurrentColumnNumber(parser.get()));
      return fail(std::string(kXmlParseError), Error(std::move(cause)));
    }
    offset += length;
  } while (offset < body.size());
  if (document->root == nullptr) return fail(std::string(kXmlParseError), Error("no root element"));
  return document;
}

}  // namespace qv::odoo
