#pragma once
// The owner of expat parsers. The XML-RPC replies (odoo) and the XLSX package parts (xlsx)
// both read through expat, and neither layer may include the other, so the parser's owner
// and its set-up live below both, once.

#include <expat.h>

#include <memory>

#include "platform/error/error.hpp"

namespace qv::xml {

struct XmlParserDeleter {
  void operator()(XML_Parser parser) const noexcept { XML_ParserFree(parser); }
};

// The callbacks a parser reports to, each given the user data passed with them; a null one
// is not installed, so that event is not reported.
struct XmlHandlers {
  XML_StartElementHandler start_element = nullptr;
  XML_EndElementHandler end_element = nullptr;
  XML_CharacterDataHandler character_data = nullptr;
  XML_StartCdataSectionHandler start_cdata = nullptr;
  XML_CommentHandler comment = nullptr;
  XML_ProcessingInstructionHandler processing_instruction = nullptr;
  XML_StartDoctypeDeclHandler start_doctype = nullptr;
};

// One namespace-aware expat parser. Move-only; a moved-from parser owns none: get() is null
// and set_handlers does nothing. A parser is used by one thread at a time; separate parsers
// may run on any number of threads at once.
class XmlParser {
 public:
  // Names arrive as namespace + `namespace_separator` + local name, or the local name alone
  // outside any namespace. `encoding` is the one the bytes are read in whatever the document
  // declares; null lets the declaration or a byte-order mark decide. Fails only when expat
  // cannot allocate a parser.
  [[nodiscard]] static Result<XmlParser> create(const XML_Char* encoding, XML_Char namespace_separator);

  void set_handlers(void* user_data, const XmlHandlers& handlers);

  [[nodiscard]] XML_Parser get() const { return parser_.get(); }

 private:
  explicit XmlParser(XML_Parser parser) : parser_(parser) {}

  std::unique_ptr<XML_ParserStruct, XmlParserDeleter> parser_;
};

}  // namespace qv::xml
