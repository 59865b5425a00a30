/*
 * Tests the XmlParser wrapper over Expat by turning every callback into text. Recorder appends one
 * short token per event. The parse helpers create a parser with the '|' separator and hand it the
 * handlers, with the recorder as user data. They feed the whole document in one final XML_Parse
 * call and return either the recorded text or Expat's error string. The first test checks a table
 * of documents against the text each should produce; the second checks that a moved parser keeps
 * its handlers and user data.
 */
#include "platform/xml/xml_parser.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>

namespace qv::xml {
namespace {

// Namespaced names reach the handlers as URI, this character, then the local name: x:r under
// xmlns:x="urn:x" arrives as "urn:x|r".
constexpr XML_Char kSeparator = '|';

// Writes each event it is given as text, so that a case can name the events it expects.
struct Recorder {
  std::string events;

  // Expat passes attributes as name, value pairs ending in a null pointer, so the loop steps by
  // two; <r k="v"/> records "<r k=v>".
  static void start(void* self, const XML_Char* name, const XML_Char** attributes) {
    auto& events = static_cast<Recorder*>(self)->events;
    events += "<" + std::string(name);
    for (const XML_Char** a = attributes; *a != nullptr; a += 2) events += " " + std::string(a[0]) + "=" + a[1];
    events += ">";
  }
  static void end(void* self, const XML_Char*) { static_cast<Recorder*>(self)->events += "</>"; }
  // The text is not null-terminated, so exactly length bytes are copied; each call gets its own
  // brackets, so text delivered in pieces would show as several bracketed runs.
  static void text(void* self, const XML_Char* text, int length) {
    static_cast<Recorder*>(self)->events += "[" + std::string(text, static_cast<std::size_t>(length)) + "]";
  }
  static void cdata(void* self) { static_cast<Recorder*>(self)->events += "(cdata)"; }
  static void comment(void* self, const XML_Char* text) {
    static_cast<Recorder*>(self)->events += "(comment" + std::string(text) + ")";
  }
  static void processing_instruction(void* self, const XML_Char* target, const XML_Char*) {
    static_cast<Recorder*>(self)->events += "(pi " + std::string(target) + ")";
  }
  static void doctype(void* self, const XML_Char* name, const XML_Char*, const XML_Char*, int) {
    static_cast<Recorder*>(self)->events += "(doctype " + std::string(name) + ")";
  }
};

constexpr XmlHandlers kEveryHandler{.start_element = Recorder::start,
                                    .end_element = Recorder::end,
                                    .character_data = Recorder::text,
                                    .start_cdata = Recorder::cdata,
                                    .comment = Recorder::comment,
                                    .processing_instruction = Recorder::processing_instruction,
                                    .start_doctype = Recorder::doctype};

// XML_TRUE marks this as the last chunk, so an unfinished document fails here instead of waiting
// for more input. The recorder must already be the parser's user data; its text is copied out on
// success.
Result<std::string> parse(XmlParser& parser, Recorder& recorder, std::string_view document) {
  if (XML_Parse(parser.get(), document.data(), static_cast<int>(document.size()), XML_TRUE) != XML_STATUS_OK)
    return fail(XML_ErrorString(XML_GetErrorCode(parser.get())));
  return recorder.events;
}

// A fresh parser per call keeps cases from sharing state; the recorder lives on this frame for the
// whole parse, since the parser holds only its address.
Result<std::string> parse(const XML_Char* encoding, const XmlHandlers& handlers, std::string_view document) {
  auto parser = XmlParser::create(encoding, kSeparator);
  if (!parser) return std::unexpected(parser.error());
  Recorder recorder;
  parser->set_handlers(&recorder, handlers);
  return parse(*parser, recorder, document);
}

// Each handler reaches the event it is named for, names arrive split by the separator, and
// the encoding given wins over the one the document declares.
TEST(XmlParser, ReportsEachEventToItsHandler) {
  struct Case {
    const char* name;
    const XML_Char* encoding;
    XmlHandlers handlers;
    std::string_view document;
    std::string_view events;  // or the error
    bool parses = true;
  };
  // CDATA content still arrives as character data after the (cdata) event; xmlns attributes are
  // consumed by namespace processing, not reported; an unprefixed attribute keeps its bare name
  // under a default namespace; with character_data null, "t" leaves no trace.
  const Case cases[] = {
      {"every kind of event", nullptr, kEveryHandler, "<!DOCTYPE r><r><a>t</a><![CDATA[c]]><!--n--><?p d?></r>",
       "(doctype r)<r><a>[t]</>(cdata)[c](commentn)(pi p)</>"},
      {"namespaced element and attribute", nullptr, kEveryHandler, R"(<x:r xmlns:x="urn:x" x:k="v" k="w"/>)",
       "<urn:x|r urn:x|k=v k=w></>"},
      {"a default namespace names elements, not attributes", nullptr, kEveryHandler, R"(<r xmlns="urn:d" k="v"/>)",
       "<urn:d|r k=v></>"},
      {"handlers left out report nothing",
       nullptr,
       {.start_element = Recorder::start, .end_element = Recorder::end},
       "<!DOCTYPE r><r>t<![CDATA[c]]><!--n--><?p d?></r>",
       "<r></>"},
      {"the declared encoding, when none is given", nullptr, kEveryHandler,
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>\xE9</r>", "<r>[\xC3\xA9]</>"},
      {"the given encoding over the declared one", "UTF-8", kEveryHandler,
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>\xC3\xA9</r>", "<r>[\xC3\xA9]</>"},
      {"bytes that are not the given encoding", "UTF-8", kEveryHandler,
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>\xE9</r>", "not well-formed (invalid token)", false},
  };
  for (const Case& c : cases) {
    const auto events = parse(c.encoding, c.handlers, c.document);
    if (c.parses) {
      // The streamed message is evaluated only when the assertion fails, so events.error() is read
      // only when there is no value, and *events below only when there is one.
      ASSERT_TRUE(events.has_value()) << c.name << ": " << events.error().message;
      EXPECT_EQ(*events, c.events) << c.name;
    } else {
      ASSERT_FALSE(events.has_value()) << c.name << ": " << *events;
      EXPECT_EQ(events.error().message, c.events) << c.name;
    }
  }
}

// The parser and the handlers set on it move together; the source owns nothing after the
// move, and setting handlers on it is harmless.
TEST(XmlParser, MovesWithItsHandlers) {
  auto created = XmlParser::create(nullptr, kSeparator);
  ASSERT_TRUE(created.has_value()) << created.error().message;
  Recorder recorder;
  created->set_handlers(&recorder, kEveryHandler);
  // The raw handle, compared after the moves to show that this very Expat parser, with this
  // recorder as user data, ended up in assigned.
  const XML_Parser underlying = created->get();

  XmlParser constructed(std::move(*created));
  auto other = XmlParser::create(nullptr, kSeparator);
  ASSERT_TRUE(other.has_value()) << other.error().message;
  XmlParser assigned = std::move(*other);
  // Assigning over a parser that already holds one, taken from other, must give that one up and
  // take constructed's.
  assigned = std::move(constructed);
  EXPECT_EQ(assigned.get(), underlying);

  Recorder stray;
  for (XmlParser* moved : {&*created, &*other, &constructed}) {
    EXPECT_EQ(moved->get(), nullptr);
    // Setting handlers on a moved-from object must neither crash nor reach the parser now owned by
    // assigned; stray.events checks the latter below.
    moved->set_handlers(&stray, kEveryHandler);
  }
  const auto events = parse(assigned, recorder, "<r>t</r>");
  ASSERT_TRUE(events.has_value()) << events.error().message;
  EXPECT_EQ(*events, "<r>[t]</>");
  EXPECT_EQ(stray.events, "");
}

}  // namespace
}  // namespace qv::xml
