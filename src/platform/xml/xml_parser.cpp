/*
 * Wraps expat's parser set-up. create makes a namespace-aware parser and hands it to an owning
 * XmlParser, and set_handlers installs the user data and every callback of an XmlHandlers on that
 * parser, so it is called after create on a parser that has not been moved from.
 */
#include "platform/xml/xml_parser.hpp"

namespace qv::xml {

Result<XmlParser> XmlParser::create(const XML_Char* encoding, XML_Char namespace_separator) {
  XML_Parser parser = XML_ParserCreateNS(encoding, namespace_separator);
  if (parser == nullptr) return fail("cannot create an XML parser");
  return XmlParser(parser);
}

void XmlParser::set_handlers(void* user_data, const XmlHandlers& handlers) {
  XML_Parser parser = parser_.get();
  // A moved-from parser holds null, so returning here keeps the expat set-up calls from being
  // given no parser.
  if (parser == nullptr) return;
  XML_SetUserData(parser, user_data);
  // Expat treats a null handler as none installed, so each null member of XmlHandlers leaves its
  // event unreported.
  XML_SetElementHandler(parser, handlers.start_element, handlers.end_element);
  XML_SetCharacterDataHandler(parser, handlers.character_data);
  XML_SetStartCdataSectionHandler(parser, handlers.start_cdata);
  XML_SetCommentHandler(parser, handlers.comment);
  XML_SetProcessingInstructionHandler(parser, handlers.processing_instruction);
  XML_SetStartDoctypeDeclHandler(parser, handlers.start_doctype);
}

}  // namespace qv::xml
