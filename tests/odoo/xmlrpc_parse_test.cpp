/*
 * Checks the XML-RPC reply readers against fixed and generated bodies. parse_xmlrpc_response turns
 * a reply into a Value or a Result error, and parse_xmlrpc_response_tree must read every accepted
 * reply the same way. read_plain_xmlrpc_response and read_plain_load_response are fast paths that
 * give a value only for replies of a plain shape. Most tests are tables of cases built by small
 * string helpers and compared through typed_text or load_text, which print values in the JSON
 * writer's form so ints, doubles and texts stay distinct. The last groups feed deeply nested,
 * entity-laden, random and very large bodies, checking that nesting is bounded, document types are
 * refused, one parse error text is reported and big texts stay whole.
 */
#include "odoo/xmlrpc_parse.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <random>

#include "platform/value/json_write.hpp"
#include "reply_texts.hpp"
#include "test_json.hpp"

namespace qv::odoo {
namespace {

using test::reply;

// Wraps the given content, inserted verbatim, as the single value of a fault in a full reply with
// a declaration. An empty content leaves an empty value element, which the reader refuses with
// "Empty value node".
std::string fault_reply(std::string_view value_content) {
  return "<?xml version='1.0'?>\n<methodResponse>\n<fault>\n<value>" + std::string(value_content) +
         "</value>\n</fault>\n</methodResponse>\n";
}

// Builds a fault struct with faultCode 1 and a faultString member whose value element holds the
// given text verbatim. A caller can therefore pass a typed element such as <string>, or bare text,
// which the reader takes as a string too.
std::string fault_struct(std::string_view fault_string_element) {
  return "<struct><member><name>faultCode</name><value><int>1</int></value></member>"
         "<member><name>faultString</name><value>" +
         std::string(fault_string_element) + "</value></member></struct>";
}

// The text is not escaped, so callers write entities such as &lt; or &#13; themselves, and the
// expected messages show them decoded.
std::string fault_with_text(std::string_view text) {
  return fault_reply(fault_struct("<string>" + std::string(text) + "</string>"));
}

using qv::test::json;
using test::general_load_reading;
using test::load_text;
using test::typed_text;

// Every accepted case is read twice, by the general reader and by the tree reader, and both must
// print the same text. The expected texts use the JSON writer's form: a whole double prints as
// "7.0" and an int as "7", so a wrong type shows up even when the number is right.
TEST(ParseXmlrpcResponse, ReadsValuesByTheirTypeElements) {
  // One row of the table: a label used in failure messages, the full reply body, and the printed
  // value expected from both readers.
  struct Case {
    const char* name;
    std::string body;
    std::string expected;  // in the JSON writer's form
  };
  // Rules pinned by the rows below: an int that is out of range or not strictly
  // sign-and-ASCII-digits reads as 0. A double that overflows or names infinity or NaN reads as
  // null, and one that does not parse reads as 0.0. Any type element with an unknown or
  // differently cased name keeps its raw text as a string. An empty item value inside an array is
  // dropped, while an empty member value becomes the empty string.
  const Case cases[] = {
      // where the value is found
      {"any root element", "<anything><params><param><value><int>5</int></value></param></params></anything>", "5"},
      {"prefixed names match by local part",
       "<m:methodResponse xmlns:m='urn:x'><m:params><m:param><m:value><m:int>5</m:int></m:value></m:param>"
       "</m:params></m:methodResponse>",
       "5"},
      {"default namespace",
       "<methodResponse xmlns='urn:x'><params><param><value><i4>6</i4></value></param></params>"
       "</methodResponse>",
       "6"},
      {"plain text in the param value is null", reply("12"), "null"},
      {"empty param value is null", reply(""), "null"},
      {"blanks and comments around the type element", reply("\n  <!-- c --> <int>5</int>\n"), "5"},
      {"later params are ignored",
       "<methodResponse><params><param><value><int>1</int></value></param><param><value><int>2</int></value>"
       "</param></params></methodResponse>",
       "1"},
      {"other elements before the wanted ones",
       "<methodResponse><x/><params><y/><param><z/><value><int>3</int></value></param></params></methodResponse>", "3"},
      {"a declared encoding does not reinterpret the text",
       "<?xml version='1.0' encoding='ISO-8859-1'?><methodResponse><params><param><value><string>é</string>"
       "</value></param></params></methodResponse>",
       "\"é\""},
      // int and i4
      {"int", reply("<int>42</int>"), "42"},
      {"i4", reply("<i4>7</i4>"), "7"},
      {"plus sign", reply("<int>+5</int>"), "5"},
      {"minus zero", reply("<int>-0</int>"), "0"},
      {"leading zeros", reply("<int>007</int>"), "7"},
      {"largest", reply("<int>9223372036854775807</int>"), "9223372036854775807"},
      {"smallest", reply("<int>-9223372036854775808</int>"), "-9223372036854775808"},
      {"one above the range", reply("<int>9223372036854775808</int>"), "0"},
      {"one below the range", reply("<int>-9223372036854775809</int>"), "0"},
      {"blank before the digits", reply("<int> 5</int>"), "0"},
      {"blank after the digits", reply("<int>5 </int>"), "0"},
      {"decimal point", reply("<int>1.0</int>"), "0"},
      {"sign alone", reply("<int>-</int>"), "0"},
      {"two signs", reply("<int>+-5</int>"), "0"},
      {"hexadecimal", reply("<int>0x10</int>"), "0"},
      {"non-ASCII digit", reply("<int>\xD9\xA5</int>"), "0"},
      {"empty int", reply("<int></int>"), "0"},
      {"self-closed int", reply("<int/>"), "0"},
      {"int text after a comment is not its text", reply("<int><!--x-->5</int>"), "0"},
      {"i8 keeps its text", reply("<i8>5</i8>"), "\"5\""},
      // boolean
      {"boolean 1", reply("<boolean>1</boolean>"), "true"},
      {"boolean 0", reply("<boolean>0</boolean>"), "false"},
      {"boolean word", reply("<boolean>true</boolean>"), "false"},
      {"boolean blank then 1", reply("<boolean> 1</boolean>"), "false"},
      {"empty boolean", reply("<boolean/>"), "false"},
      // double
      {"double", reply("<double>1.5</double>"), "1.5"},
      {"whole double", reply("<double>7</double>"), "7.0"},
      {"leading point", reply("<double>.5</double>"), "0.5"},
      {"trailing point", reply("<double>5.</double>"), "5.0"},
      {"exponent", reply("<double>1.5E+3</double>"), "1500.0"},
      {"plus sign double", reply("<double>+2</double>"), "2.0"},
      {"negative double", reply("<double>-2.25e-2</double>"), "-0.0225"},
      {"smallest subnormal", reply("<double>5e-324</double>"), "5e-324"},
      {"underflow is zero", reply("<double>1e-400</double>"), "0.0"},
      {"negative underflow", reply("<double>-1e-400</double>"), "-0.0"},
      {"tiny by many zeros", reply("<double>0." + std::string(400, '0') + "1</double>"), "0.0"},
      {"overflow is null", reply("<double>1e400</double>"), "null"},
      {"overflow by many digits", reply("<double>" + std::string(400, '9') + "</double>"), "null"},
      {"huge exponent", reply("<double>1e99999999999999999999</double>"), "null"},
      {"inf", reply("<double>inf</double>"), "null"},
      {"signed infinity", reply("<double>-Infinity</double>"), "null"},
      {"nan", reply("<double>NaN</double>"), "null"},
      {"signed nan", reply("<double>+nan</double>"), "null"},
      {"word", reply("<double>abc</double>"), "0.0"},
      {"point alone", reply("<double>.</double>"), "0.0"},
      {"exponent without digits", reply("<double>1e</double>"), "0.0"},
      {"exponent alone", reply("<double>e5</double>"), "0.0"},
      {"blank", reply("<double> 1</double>"), "0.0"},
      {"comma", reply("<double>1,5</double>"), "0.0"},
      {"hexadecimal double", reply("<double>0x1p3</double>"), "0.0"},
      {"infinity with more", reply("<double>infinityx</double>"), "0.0"},
      {"empty double", reply("<double></double>"), "0.0"},
      // texts
      {"string", reply("<string>hello</string>"), "\"hello\""},
      {"entities decoded", reply("<string>a&amp;b&lt;&gt;&quot;&apos;</string>"), "\"a&b<>\\\"'\""},
      {"character references", reply("<string>&#x1F600;&#233;</string>"), "\"😀é\""},
      {"white space kept", reply("<string>  a \t b  </string>"), "\"  a \\t b  \""},
      {"line ends normalised", reply("<string>a\r\nb\rc</string>"), "\"a\\nb\\nc\""},
      {"text stops at a comment", reply("<string>a<!-- c -->b</string>"), "\"a\""},
      {"text stops at a child element", reply("<string>a<b/>c</string>"), "\"a\""},
      {"comment first means no text", reply("<string><!-- c -->b</string>"), "\"\""},
      {"processing instruction first means no text", reply("<string><?pi x?>b</string>"), "\"\""},
      {"CDATA", reply("<string><![CDATA[<x>&amp;]]></string>"), "\"<x>&amp;\""},
      {"CDATA merges with text", reply("<string>a<![CDATA[b]]>c</string>"), "\"abc\""},
      {"empty string", reply("<string></string>"), "\"\""},
      {"self-closed string", reply("<string/>"), "\"\""},
      {"unknown type keeps its text", reply("<dateTime.iso8601>20240101T10:00:00</dateTime.iso8601>"),
       "\"20240101T10:00:00\""},
      {"base64 is not decoded", reply("<base64>aGk=</base64>"), "\"aGk=\""},
      {"names are case-sensitive", reply("<Int>5</Int>"), "\"5\""},
      {"nil", reply("<nil/>"), "null"},
      {"nil content is not read", reply("<nil>5</nil>"), "null"},
      // arrays
      {"array items", reply("<array><data><value><int>1</int></value><value></value><value>x</value></data></array>"),
       "[1,\"x\"]"},
      {"array without data", reply("<array/>"), "[]"},
      {"empty data", reply("<array><data/></array>"), "[]"},
      {"other data children are skipped",
       reply("<array><data><foo><int>9</int></foo><value><int>1</int></value></data></array>"), "[1]"},
      {"only the first data counts",
       reply("<array><data><value><int>1</int></value></data><data><value><int>2</int></value></data></array>"), "[1]"},
      {"blank item text is kept", reply("<array><data><value> </value></data></array>"), "[\" \"]"},
      {"nested arrays",
       reply("<array><data><value><array><data><value><i4>1</i4></value></data></array></value>"
             "<value><array><data/></array></value></data></array>"),
       "[[1],[]]"},
      // structs
      {"struct",
       reply("<struct><member><name>b</name><value><int>2</int></value></member>"
             "<member><name>a</name><value><string>x</string></value></member></struct>"),
       "{\"a\":\"x\",\"b\":2}"},
      {"later member wins",
       reply("<struct><member><name>a</name><value><int>1</int></value></member>"
             "<member><name>a</name><value><int>2</int></value></member></struct>"),
       "{\"a\":2}"},
      {"empty member value is empty text", reply("<struct><member><name>a</name><value/></member></struct>"),
       "{\"a\":\"\"}"},
      {"member value text", reply("<struct><member><name>a</name><value>plain</value></member></struct>"),
       "{\"a\":\"plain\"}"},
      {"empty name is the empty key", reply("<struct><member><name/><value><int>1</int></value></member></struct>"),
       "{\"\":1}"},
      {"names are not trimmed", reply("<struct><member><name> a </name><value><int>1</int></value></member></struct>"),
       "{\" a \":1}"},
      {"value before name", reply("<struct><member><value><int>1</int></value><name>a</name></member></struct>"),
       "{\"a\":1}"},
      {"other struct children are skipped",
       reply("<struct><x/><member><name>a</name><value><int>1</int></value></member>text</struct>"), "{\"a\":1}"},
      {"empty struct", reply("<struct/>"), "{}"},
      {"records",
       reply("<array><data><value><struct><member><name>id</name><value><int>3</int></value></member>"
             "<member><name>name</name><value><string>Ünï 😀</string></value></member></struct></value>"
             "<value><struct><member><name>id</name><value><int>4</int></value></member>"
             "<member><name>active</name><value><boolean>0</boolean></value></member></struct></value>"
             "</data></array>"),
       "[{\"id\":3,\"name\":\"Ünï 😀\"},{\"active\":false,\"id\":4}]"},
  };
  // ASSERT ends the test at the first case whose reader fails, so later rows go unchecked until
  // that one passes.
  for (const Case& c : cases) {
    const Result<Value> value = parse_xmlrpc_response(c.body);
    // The case name and the reader's message are streamed, so a failure shows which row failed and
    // why.
    ASSERT_TRUE(value.has_value()) << c.name << ": " << value.error().message;
    // typed_text prints the value so that int 7, double 7.0 and string "7" differ.
    EXPECT_EQ(typed_text(*value), c.expected) << c.name;
    // Whichever way the reply was read, the tree reads it alike.
    const Result<Value> tree = parse_xmlrpc_response_tree(c.body);
    ASSERT_TRUE(tree.has_value()) << c.name << ": " << tree.error().message;
    EXPECT_EQ(typed_text(*tree), c.expected) << c.name;
  }
}

// Each body must fail with exactly the given message. The plain fast path must also decline it, so
// the fast path never accepts a reply the general reader refuses.
TEST(ParseXmlrpcResponse, RefusesWhatIsNotAnXmlrpcReply) {
  struct Case {
    const char* name;
    std::string body;
    const char* error;
  };
  // XML-level problems all report the one text "XML Parse Error", including any document type, an
  // undefined entity, bad UTF-8 or a control character. Missing params, param or value elements, a
  // member without a name or value, and empty fault values each get their own text. A member error
  // anywhere, even nested or inside a fault, ends the whole reply.
  const Case cases[] = {
      {"empty body", "", "XML Parse Error"},
      {"not XML", "Internal error", "XML Parse Error"},
      {"HTML", "<html><body><p>Hi<br></body></html>", "XML Parse Error"},
      {"unclosed", "<methodResponse><params>", "XML Parse Error"},
      {"two roots", "<a/><b/>", "XML Parse Error"},
      {"declaration only", "<?xml version='1.0'?>", "XML Parse Error"},
      {"document type", "<!DOCTYPE methodResponse><methodResponse/>", "XML Parse Error"},
      {"document type with entity",
       "<!DOCTYPE r [<!ENTITY e 'x'>]><methodResponse><params><param><value><string>&e;</string></value></param>"
       "</params></methodResponse>",
       "XML Parse Error"},
      {"undeclared prefix", "<x:methodResponse><params/></x:methodResponse>", "XML Parse Error"},
      {"undefined entity", reply("<string>&nbsp;</string>"), "XML Parse Error"},
      {"invalid UTF-8", reply("<string>\xFF\xFE</string>"), "XML Parse Error"},
      {"control character", reply("<string>\x01</string>"), "XML Parse Error"},
      {"no params", "<methodResponse/>", "No params in response"},
      {"other children only", "<methodResponse><result/></methodResponse>", "No params in response"},
      {"no param", "<methodResponse><params/></methodResponse>", "No param in params"},
      {"no param, other children", "<methodResponse><params><value/></params></methodResponse>", "No param in params"},
      {"no value", "<methodResponse><params><param/></params></methodResponse>", "No value in param"},
      {"member without name", reply("<struct><member><value><int>1</int></value></member></struct>"),
       "Member missing name"},
      {"member without value", reply("<struct><member><name>a</name></member></struct>"), "Member missing value"},
      {"a nested member error ends the whole reply",
       reply("<array><data><value><int>1</int></value><value><struct><member><name>a</name></member></struct>"
             "</value></data></array>"),
       "Member missing value"},
      {"the first member error in document order",
       reply("<struct><member><name>a</name></member><member><value/></member></struct>"), "Member missing value"},
      {"fault without value", "<methodResponse><fault/></methodResponse>", "Fault has no value"},
      {"fault value empty", fault_reply(""), "Empty value node"},
      {"fault value text only", fault_reply("boom"), "Empty value node"},
      {"a member error inside a fault", fault_reply("<struct><member><value/></member></struct>"),
       "Member missing name"},
  };
  for (const Case& c : cases) {
    const Result<Value> value = parse_xmlrpc_response(c.body);
    // GoogleTest builds the streamed text only when the assertion fails, that is when a value
    // exists, so *value is read only in that case.
    ASSERT_FALSE(value.has_value()) << c.name << " gave " << typed_text(*value);
    EXPECT_EQ(value.error().message, c.error) << c.name;
    // The fast path returns an optional with no error text, so only its emptiness is checked here.
    EXPECT_FALSE(read_plain_xmlrpc_response(c.body).has_value()) << c.name;
  }
}

// The replies read straight from their text are exactly those of the plain shape; every
// other one goes to the tree. Both give the same value, or the tree's error.
TEST(PlainReplies, AreReadAsTheTreeReadsThem) {
  // Two ids with line feeds between the items, the layout the plain reader is meant to take.
  const std::string ids =
      "<value><array><data>\n<value><int>1</int></value>\n<value><int>2</int></value>\n"
      "</data></array></value>";
  // A load answer: a struct with the ids array above and an empty messages array, with line feeds
  // between the tags.
  const std::string load_answer = "<struct>\n<member>\n<name>ids</name>\n" + ids +
                                  "\n</member>\n<member>\n<name>messages</name>\n<value><array><data>\n"
                                  "</data></array></value>\n</member>\n</struct>";
  // The same two members with no blanks; the ids member gets whatever typed element is passed, so
  // the plain reader's handling of each ids form can be tried.
  const auto members = [](std::string_view ids_value) {
    return "<struct><member><name>ids</name><value>" + std::string(ids_value) +
           "</value></member><member><name>messages</name><value><array><data></data></array></value>"
           "</member></struct>";
  };
  // Wraps an int in depth arrays, each level being array, data, value. The table shows that 32
  // levels are still read plainly and 33 go to the tree.
  const auto nested = [](int depth) {
    std::string value = "<int>1</int>";
    for (int i = 0; i < depth; ++i) value = "<array><data><value>" + value + "</value></data></array>";
    return value;
  };
  struct Case {
    const char* name;
    std::string body;
    bool plain;
    std::string expected;  // the value in the JSON writer's form, or the error text
  };
  // Rows marked plain must be taken by read_plain_xmlrpc_response; the others must be declined and
  // left to the tree. Blanks inside a tag, attributes, a declared encoding, self-closed data,
  // references, doubles, nil and fault replies all leave the plain path. A blank before the
  // declaration or text after the root is an XML parse error for every reader, since the
  // declaration must come first.
  const Case cases[] = {
      // the answers of load as Python's marshaller writes them
      {"load answer", reply(load_answer), true, R"({"ids":[1,2],"messages":[]})"},
      {"load answer without blanks",
       "<?xml version='1.0'?><methodResponse><params><param><value>" +
           members("<array><data><value><int>1</int>"
                   "</value></data></array>") +
           "</value></param></params></methodResponse>",
       true, R"({"ids":[1],"messages":[]})"},
      {"every kind of blank",
       "<?xml version=\"1.0\"?>\r\n\t <methodResponse> \r\n<params>\t<param>\n<value> \t<int>3</int>\r\n"
       "</value></param></params></methodResponse>\r\n\t ",
       true, "3"},
      {"no declaration",
       " \n<methodResponse><params><param><value><int>3</int></value></param></params>"
       "</methodResponse>",
       true, "3"},
      {"i4 ids", reply(members("<array><data><value><i4>7</i4></value></data></array>")), true,
       R"({"ids":[7],"messages":[]})"},
      {"negative and signed ids",
       reply(members("<array><data><value><int>-5</int></value><value><int>+6</int></value></data></array>")), true,
       R"({"ids":[-5,6],"messages":[]})"},
      {"ids at the ends of the range",
       reply(members("<array><data><value><int>9223372036854775807</int></value>"
                     "<value><int>-9223372036854775808</int></value></data></array>")),
       true, R"({"ids":[9223372036854775807,-9223372036854775808],"messages":[]})"},
      {"an id beyond the range is 0",
       reply(members("<array><data><value><int>99999999999999999999</int></value></data></array>")), true,
       R"({"ids":[0],"messages":[]})"},
      {"signs without digits are 0", reply("<int>+-</int>"), true, "0"},
      {"empty ids", reply(members("<array><data></data></array>")), true, R"({"ids":[],"messages":[]})"},
      {"ids false", reply(members("<boolean>0</boolean>")), true, R"({"ids":false,"messages":[]})"},
      {"ids not an array", reply(members("<int>4</int>")), true, R"({"ids":4,"messages":[]})"},
      {"boolean other than 1", reply("<boolean>2</boolean>"), true, "false"},
      {"a member twice: the last wins",
       reply("<struct><member><name>a</name><value><int>1</int></value></member><member><name>a</name><value>"
             "<int>2</int></value></member></struct>"),
       true, R"({"a":2})"},
      {"empty name", reply("<struct><member><name></name><value><int>1</int></value></member></struct>"), true,
       R"({"":1})"},
      {"32 arrays deep", reply(nested(32)), true, std::string(32, '[') + "1" + std::string(32, ']')},
      // everything else goes to the tree
      {"33 arrays deep", reply(nested(33)), false, std::string(33, '[') + "1" + std::string(33, ']')},
      {"nil id", reply(members("<array><data><value><nil/></value></data></array>")), false,
       R"({"ids":[null],"messages":[]})"},
      {"blank inside an int", reply("<int> 5</int>"), false, "0"},
      {"reference inside an int", reply("<int>&#49;</int>"), false, "1"},
      {"digits after a comment", reply("<int><!---->5</int>"), false, "0"},
      {"self-closed int", reply("<int/>"), false, "0"},
      {"self-closed data", reply("<array><data/></array>"), false, "[]"},
      {"blank inside a tag", reply("<int >5</int>"), false, "5"},
      {"attribute", reply("<array a='1'><data></data></array>"), false, "[]"},
      {"name with a blank", reply("<struct><member><name> a</name><value><int>1</int></value></member></struct>"),
       false, R"({" a":1})"},
      {"name with a dot", reply("<struct><member><name>a.b</name><value><int>1</int></value></member></struct>"), false,
       R"({"a.b":1})"},
      {"messages with a text",
       reply("<struct><member><name>messages</name><value><array><data><value><struct><member><name>message</name>"
             "<value><string>bad</string></value></member></struct></value></data></array></value></member>"
             "</struct>"),
       false, R"({"messages":[{"message":"bad"}]})"},
      {"double", reply("<double>1.5</double>"), false, "1.5"},
      {"value without a type", reply("<array><data><value>x</value></data></array>"), false, R"(["x"])"},
      {"two params",
       "<methodResponse><params><param><value><int>1</int></value></param><param><value><int>2</int></value>"
       "</param></params></methodResponse>",
       false, "1"},
      {"another root", "<answer><params><param><value><int>1</int></value></param></params></answer>", false, "1"},
      {"declared encoding",
       "<?xml version='1.0' encoding='utf-8'?><methodResponse><params><param><value><int>1</int></value></param>"
       "</params></methodResponse>",
       false, "1"},
      {"comment after the root", reply("<int>1</int>") + "<!-- -->", false, "1"},
      {"fault", fault_with_text("Access Denied"), false, "Akses Ditolak: Cek Username dan Password Anda."},
      {"blank before the declaration", " " + reply("<int>1</int>"), false, "XML Parse Error"},
      {"text after the root", reply("<int>1</int>") + "x", false, "XML Parse Error"},
      {"cut short", reply("<int>1</int>").substr(0, 60), false, "XML Parse Error"},
      {"control character in a blank", reply("\x01<int>1</int>"), false, "XML Parse Error"},
  };
  // Each row is checked three ways: the fast path's yes or no, its value if any, and the result of
  // both full readers.
  for (const Case& c : cases) {
    const std::optional<Value> plain = read_plain_xmlrpc_response(c.body);
    // The flag must match exactly, so the fast path takes neither more nor fewer replies than the
    // table lists.
    EXPECT_EQ(plain.has_value(), c.plain) << c.name;
    if (plain) {
      // When the fast path takes a reply, its value must print as the full readers print it.
      EXPECT_EQ(typed_text(*plain), c.expected) << c.name;
    }
    // Both full readers run in a braced list. An error is compared by its message, in the same
    // expected field that holds the JSON text for successes.
    for (const Result<Value>& value : {parse_xmlrpc_response(c.body), parse_xmlrpc_response_tree(c.body)}) {
      EXPECT_EQ(value ? typed_text(*value) : value.error().message, c.expected) << c.name;
    }
  }
}

// A load answer is read without building its ids, yet it fails where the general reader
// fails, with the same text, and otherwise gives what the general reader's value gives. The
// plain ones are read straight from the text: exactly those the general plain reader takes.
TEST(LoadAnswers, AreReadAsTheGeneralReaderReadsThem) {
  // Wraps one typed element in a value element.
  const auto value = [](std::string_view typed) { return "<value>" + std::string(typed) + "</value>"; };
  // Builds an array whose data holds each given typed element in its own value; an empty list
  // gives an empty data element, not a self-closed one.
  const auto array = [&](std::initializer_list<std::string_view> items) {
    std::string out = "<array><data>";
    for (const std::string_view item : items) out += value(item);
    return out + "</data></array>";
  };
  // A struct of the members given, in their order, names and type elements alternating.
  const auto members = [&](std::initializer_list<std::string_view> names_and_values) {
    std::string out = "<struct>";
    // Steps two at a time, taking a member name and then its typed value; every call here passes
    // them in pairs.
    for (auto it = names_and_values.begin(); it != names_and_values.end(); it += 2) {
      out += "<member><name>" + std::string(it[0]) + "</name>" + value(it[1]) + "</member>";
    }
    return out + "</struct>";
  };
  // Nests the typed element inside depth arrays; depth 0 returns it unchanged. With the enclosing
  // struct, 31 arrays make 32 nested containers, the depth nested(32) shows is still plain. 32
  // arrays make 33, which goes to the tree.
  const auto arrays_around = [&](std::size_t depth, std::string_view typed) {
    std::string out(typed);
    for (std::size_t i = 0; i < depth; ++i) out = array({out});
    return out;
  };
  // An empty ids or messages array.
  const std::string none = array({});
  const std::string one_two = array({"<int>1</int>", "<int>2</int>"});
  // A messages array holding one struct with type warning; the rows show any such message sends
  // the reply to the tree.
  const std::string warning =
      array({members({"type", "<string>warning</string>", "message", "<string>W</string>", "record", "<int>1</int>"})});
  // The same with type error and no record member.
  const std::string error = array({members({"type", "<string>error</string>", "message", "<string>E</string>"})});
  struct Case {
    const char* name;
    std::string body;
    bool plain;
    std::string expected;  // load_text of the reading
  };
  // load_text prints "N ids, messages X": N counts the items of the last ids member when it is an
  // array and is 0 for any other kind. X prints the last messages member, or null when none
  // exists. Top-level ids items count whatever they hold, even ones the reader reads as 0. A
  // failure prints its message, with " (with a cause)" added when the error keeps a hidden cause.
  // An empty value in the ids array adds no item, as in the general reader's arrays.
  const Case cases[] = {
      // stored batches, as Python's marshaller writes them: read plainly
      {"ids and no messages",
       "<?xml version='1.0'?>\n<methodResponse>\n<params>\n<param>\n<value><struct>\n<member>\n<name>ids</name>\n"
       "<value><array><data>\n<value><int>1</int></value>\n<value><int>2</int></value>\n</data></array></value>\n"
       "</member>\n<member>\n<name>messages</name>\n<value><array><data>\n</data></array></value>\n</member>\n"
       "</struct></value>\n</param>\n</params>\n</methodResponse>\n",
       true, "2 ids, messages []"},
      {"no messages member", reply(members({"ids", one_two})), true, "2 ids, messages null"},
      {"messages before ids", reply(members({"messages", none, "ids", one_two})), true, "2 ids, messages []"},
      {"other members are read and left out",
       reply(members({"ids", one_two, "nextrow", "<int>0</int>", "odd", members({"a", arrays_around(3, "<i4>1</i4>")}),
                      "messages", none})),
       true, "2 ids, messages []"},
      {"messages without texts",
       reply(members(
           {"ids", one_two, "messages", array({members({"record", "<int>3</int>", "ok", "<boolean>1</boolean>"})})})),
       true, R"(2 ids, messages [{"ok":true,"record":3}])"},
      // the members the fate is told by, in every plain form
      {"ids twice: the last counts", reply(members({"ids", one_two, "ids", none, "messages", none})), true,
       "0 ids, messages []"},
      {"ids, then ids false", reply(members({"ids", one_two, "ids", "<boolean>0</boolean>"})), true,
       "0 ids, messages null"},
      {"empty ids, then ids", reply(members({"ids", none, "ids", array({"<int>7</int>"})})), true,
       "1 ids, messages null"},
      {"messages twice: the last is kept",
       reply(members({"messages", array({"<int>1</int>"}), "messages", array({"<int>2</int>", "<int>3</int>"})})), true,
       "0 ids, messages [2,3]"},
      {"ids false", reply(members({"ids", "<boolean>0</boolean>", "messages", none})), true, "0 ids, messages []"},
      {"ids a number", reply(members({"ids", "<int>4</int>"})), true, "0 ids, messages null"},
      {"ids a struct", reply(members({"ids", members({"a", "<int>1</int>"})})), true, "0 ids, messages null"},
      {"ids of arrays count their items", reply(members({"ids", array({one_two, array({"<int>3</int>"})})})), true,
       "2 ids, messages null"},
      {"ids of any plain value",
       reply(members({"ids", array({"<boolean>1</boolean>", "<i4>7</i4>", none, "<struct></struct>"})})), true,
       "4 ids, messages null"},
      {"ids the reader takes as 0 still count",
       reply(members({"ids", array({"<int>99999999999999999999</int>", "<int>+-</int>", "<int></int>", "<int>1-2</int>",
                                    "<i4>-9223372036854775809</i4>"})})),
       true, "5 ids, messages null"},
      {"ids as deep as plain replies go", reply(members({"ids", arrays_around(31, "<int>1</int>")})), true,
       "1 ids, messages null"},
      {"no struct", reply("<int>5</int>"), true, "0 ids, messages null"},
      {"an array of ids alone", reply(one_two), true, "0 ids, messages null"},
      {"true", reply("<boolean>1</boolean>"), true, "0 ids, messages null"},
      {"empty struct", reply("<struct></struct>"), true, "0 ids, messages null"},
      // everything else is read through the tree
      {"ids one array deeper", reply(members({"ids", arrays_around(32, "<int>1</int>")})), false,
       "1 ids, messages null"},
      {"warnings with ids", reply(members({"ids", one_two, "messages", warning})), false,
       R"(2 ids, messages [{"message":"W","record":1,"type":"warning"}])"},
      {"an error with ids false", reply(members({"ids", "<boolean>0</boolean>", "messages", error})), false,
       R"(0 ids, messages [{"message":"E","type":"error"}])"},
      {"an error with empty ids", reply(members({"messages", error, "ids", none})), false,
       R"(0 ids, messages [{"message":"E","type":"error"}])"},
      {"an id with a letter", reply(members({"ids", array({"<int>1</int>", "<int>12a</int>"})})), false,
       "2 ids, messages null"},
      {"an id with a blank", reply(members({"ids", array({"<int> 5</int>"})})), false, "1 ids, messages null"},
      {"an id by reference", reply(members({"ids", array({"<int>&#49;</int>"})})), false, "1 ids, messages null"},
      {"nil, double and text ids",
       reply(members({"ids", array({"<nil/>", "<double>1.5</double>", "<string>x</string>"})})), false,
       "3 ids, messages null"},
      {"an empty value in ids is no item",
       reply(members({"ids",
                      "<array><data><value></value><value>7</value>"
                      "<value><int>1</int></value></data></array>"})),
       false, "2 ids, messages null"},
      {"a member name with a dot", reply(members({"ids", one_two, "a.b", "<int>1</int>", "messages", none})), false,
       "2 ids, messages []"},
      {"a blank inside a tag", reply("<struct ><member><name>ids</name>" + value(one_two) + "</member></struct>"),
       false, "2 ids, messages null"},
      {"a declared encoding",
       "<?xml version='1.0' encoding='utf-8'?><methodResponse><params><param>" + value(members({"ids", one_two})) +
           "</param></params></methodResponse>",
       false, "2 ids, messages null"},
      // failures, with the general reader's texts
      {"fault", fault_with_text("ValueError: bad"), false, "ValueError: bad\n\n📝 DETAIL LOG:\nValueError: bad"},
      {"access denied", fault_with_text("Access Denied"), false, "Akses Ditolak: Cek Username dan Password Anda."},
      {"fault value not a struct", fault_reply("<int>3</int>"), false, "Odoo Error: 3"},
      {"cut short", reply(members({"ids", one_two})).substr(0, 120), false, "XML Parse Error (with a cause)"},
      {"text after the answer", reply(members({"ids", one_two})) + "x", false, "XML Parse Error (with a cause)"},
      {"document type", "<!DOCTYPE methodResponse>" + reply(members({"ids", one_two})), false,
       "XML Parse Error (with a cause)"},
      {"an id that is no element", reply(members({"ids", array({"<int>1<</int>"})})), false,
       "XML Parse Error (with a cause)"},
      {"a member without a name in ids",
       reply(members({"ids", array({"<struct><member><value><int>1</int></value></member></struct>"})})), false,
       "Member missing name"},
      {"ids nested deeper than any reply", reply(members({"ids", arrays_around(1000, "<int>1</int>")})), false,
       "XML Parse Error (with a cause)"},
      {"no params", "<methodResponse/>", false, "No params in response"},
  };
  // The two plain readers must agree on which replies they take. The load reader must also give
  // the same text as the general reader's reading, so skipping the ids never changes the outcome.
  for (const Case& c : cases) {
    EXPECT_EQ(read_plain_load_response(c.body).has_value(), c.plain) << c.name;
    EXPECT_EQ(read_plain_xmlrpc_response(c.body).has_value(), c.plain) << c.name;
    EXPECT_EQ(load_text(parse_load_response(c.body)), c.expected) << c.name;
    EXPECT_EQ(load_text(general_load_reading(c.body)), c.expected) << c.name;
  }
}

// A malformed document keeps the underlying parser error as a cause; a well-formed reply missing
// its params reports only the message, with a null cause.
TEST(ParseXmlrpcResponse, OnlyTheParseErrorKeepsAHiddenCause) {
  const Result<Value> malformed = parse_xmlrpc_response("<a>");
  ASSERT_FALSE(malformed.has_value());
  EXPECT_NE(malformed.error().cause, nullptr);
  const Result<Value> no_params = parse_xmlrpc_response("<a/>");
  ASSERT_FALSE(no_params.has_value());
  EXPECT_EQ(no_params.error().cause, nullptr);
}

// Rules pinned by the rows below: "database" together with "does not exist" anywhere in the fault
// text gives a fixed text, even over Access Denied. Otherwise "Access Denied" on the last
// non-blank line gives another fixed text. Otherwise the message is the last trimmed line, a blank
// line, the detail marker, and the whole untouched fault text. Both matches are case-sensitive. A
// faultString that is not text, or its absence, gives a fixed prefix and the JSON form of the
// whole fault value.
TEST(ParseXmlrpcResponse, TurnsFaultsIntoUserTexts) {
  struct Case {
    const char* name;
    std::string body;
    std::string error;
  };
  // Access Denied sits on an inner line, and the last line is the ValueError, so only the general
  // summary and detail form applies.
  const std::string traceback =
      "Traceback (most recent call last):\n  File \"x.py\", line 1\nAccess Denied\nValueError: bad";
  const Case cases[] = {
      {"access denied", fault_with_text("Access Denied"), "Akses Ditolak: Cek Username dan Password Anda."},
      {"access denied on the last line",
       fault_with_text("Traceback (most recent call last):\nodoo.exceptions.AccessDenied: Access Denied\n"),
       "Akses Ditolak: Cek Username dan Password Anda."},
      {"an earlier line does not count", fault_with_text(traceback), "ValueError: bad\n\n📝 DETAIL LOG:\n" + traceback},
      {"missing database", fault_with_text("psycopg2.OperationalError: FATAL:  database \"x\" does not exist"),
       "Database yang Anda isi tidak ditemukan (does not exist)."},
      {"words in either order", fault_with_text("does not exist: the database"),
       "Database yang Anda isi tidak ditemukan (does not exist)."},
      {"database before access denied", fault_with_text("Access Denied: database does not exist"),
       "Database yang Anda isi tidak ditemukan (does not exist)."},
      {"capital Database", fault_with_text("Database x does not exist"),
       "Database x does not exist\n\n📝 DETAIL LOG:\nDatabase x does not exist"},
      {"lower-case access denied", fault_with_text("access denied"), "access denied\n\n📝 DETAIL LOG:\naccess denied"},
      {"last line trimmed of Unicode white space", fault_with_text("x\n\xC2\xA0 Access Denied\xE3\x80\x80\n\n"),
       "Akses Ditolak: Cek Username dan Password Anda."},
      {"detail keeps the whole text", fault_with_text("  first\n\tsecond  \n"),
       "second\n\n📝 DETAIL LOG:\n  first\n\tsecond  \n"},
      {"carriage returns do not split", fault_with_text("a&#13;b&#13;\nc&#13;"), "c\n\n📝 DETAIL LOG:\na\rb\r\nc\r"},
      {"a carriage return alone is no line", fault_with_text("a\n&#13;"), "a\n\n📝 DETAIL LOG:\na\n\r"},
      {"only blanks and line feeds", fault_with_text("  \n \n"), "  \n \n\n\n📝 DETAIL LOG:\n  \n \n"},
      {"empty fault text", fault_with_text(""), "\n\n📝 DETAIL LOG:\n"},
      {"escaped fault text", fault_with_text("a &lt;b&gt; &amp; c"), "a <b> & c\n\n📝 DETAIL LOG:\na <b> & c"},
      {"fault wins over params",
       "<methodResponse><params><param><value><int>1</int></value></param></params><fault><value>" +
           fault_struct("<string>Access Denied</string>") + "</value></fault></methodResponse>",
       "Akses Ditolak: Cek Username dan Password Anda."},
      {"faultString as bare text", fault_reply(fault_struct("Access Denied")),
       "Akses Ditolak: Cek Username dan Password Anda."},
      {"faultString a number", fault_reply(fault_struct("<int>5</int>")),
       "Odoo Error: {\"faultCode\":1,\"faultString\":5}"},
      {"no faultString",
       fault_reply("<struct><member><name>code</name><value><int>2</int></value></member>"
                   "<member><name>b</name><value><string>\"q\"\n</string></value></member></struct>"),
       "Odoo Error: {\"b\":\"\\\"q\\\"\\n\",\"code\":2}"},
      {"fault value a string", fault_reply("<string>boom</string>"), "Odoo Error: \"boom\""},
      {"fault value an array", fault_reply("<array><data><value><double>1.0</double></value></data></array>"),
       "Odoo Error: [1.0]"},
      {"fault value nil", fault_reply("<nil/>"), "Odoo Error: null"},
  };
  // Every row is a fault, so every reply must fail, whatever params it also holds.
  for (const Case& c : cases) {
    const Result<Value> value = parse_xmlrpc_response(c.body);
    ASSERT_FALSE(value.has_value()) << c.name;
    EXPECT_EQ(value.error().message, c.error) << c.name;
  }
}

// fault_lines gives views into the text, so the text must outlive the returned vector.
TEST(FaultLines, SplitsAtLineFeedsTrimsAndDropsEmptyLines) {
  struct Case {
    const char* name;
    const char* text;
    std::vector<std::string_view> lines;
  };
  // Lines split only at line feeds. Each is trimmed of blanks, including the Unicode spaces the
  // case names, and lines left empty are dropped. A carriage return is trimmed at a line's ends
  // but kept inside one, so "a\rb" stays one line.
  const Case cases[] = {
      {"empty", "", {}},
      {"blanks only", " \t\n\r\n", {}},
      {"plain", "a\nb", {"a", "b"}},
      {"trimmed", "  a  \n\tb\r\n", {"a", "b"}},
      {"Unicode spaces", "\xC2\x85x\xE2\x80\xA8\n\xE2\x80\xAFy\xE3\x80\x80", {"x", "y"}},
      {"inner blanks kept", "a  b\n", {"a  b"}},
      {"carriage return does not split", "a\rb", {"a\rb"}},
  };
  for (const Case& c : cases) EXPECT_EQ(fault_lines(c.text), c.lines) << c.name;
}

// Builds a whole reply with the int 1 inside depth nested arrays. Each level adds 20 bytes opening
// and 23 closing, 43 in all, and the fixed wrapper is 92 bytes. Reserving 45 per level plus 100
// therefore covers the body in one allocation.
std::string nested_arrays(std::size_t depth) {
  std::string body = "<methodResponse><params><param><value>";
  body.reserve(depth * 45 + 100);
  for (std::size_t i = 0; i < depth; ++i) body += "<array><data><value>";
  body += "<int>1</int>";
  for (std::size_t i = 0; i < depth; ++i) body += "</value></data></array>";
  body += "</value></param></params></methodResponse>";
  return body;
}

// 1000 nested arrays are the deepest accepted; 1001 and a million are refused with the plain parse
// error text instead of recursing until the stack runs out.
TEST(HostileReplies, NestingIsBoundedWithoutExhaustingTheStack) {
  const Result<Value> deepest_allowed = parse_xmlrpc_response(nested_arrays(1000));
  ASSERT_TRUE(deepest_allowed.has_value()) << deepest_allowed.error().message;
  // Walks down the accepted value one array at a time; each level must hold exactly one item.
  const Value* inner = &*deepest_allowed;
  std::size_t depth = 0;
  while (inner->is_array()) {
    ASSERT_EQ(inner->size(), 1U);
    inner = &(*inner)[0];
    ++depth;
  }
  EXPECT_EQ(depth, 1000U);
  // The innermost value is the int 1, reached after exactly 1000 arrays.
  EXPECT_EQ(*inner, 1);

  // One level past the bound gets the generic parse error text, not a separate depth message.
  const Result<Value> too_deep = parse_xmlrpc_response(nested_arrays(1001));
  ASSERT_FALSE(too_deep.has_value());
  EXPECT_EQ(too_deep.error().message, "XML Parse Error");

  const Result<Value> million = parse_xmlrpc_response(nested_arrays(1'000'000));
  ASSERT_FALSE(million.has_value());
  EXPECT_EQ(million.error().message, "XML Parse Error");
}

// A fault value at the deepest allowed nesting must still be printed in full into the message: the
// prefix, then 1000 opening brackets, 1, and 1000 closing ones.
TEST(HostileReplies, TheDeepestAllowedFaultIsStillWritten) {
  std::string body = "<methodResponse><fault><value>";
  for (int i = 0; i < 1000; ++i) body += "<array><data><value>";
  body += "<int>1</int>";
  for (int i = 0; i < 1000; ++i) body += "</value></data></array>";
  body += "</value></fault></methodResponse>";
  const Result<Value> value = parse_xmlrpc_response(body);
  ASSERT_FALSE(value.has_value());
  EXPECT_EQ(value.error().message, "Odoo Error: " + std::string(1000, '[') + "1" + std::string(1000, ']'));
}

// The nesting bound does not stop elements with no XML-RPC meaning inside a string: the million
// nested a elements are read. Since a string's text stops at its first child element, the value is
// the empty string.
TEST(HostileReplies, AMillionNestedElementsOfNoTypeAreReadAndDropped) {
  std::string body = "<methodResponse><params><param><value><string>";
  for (int i = 0; i < 1'000'000; ++i) body += "<a>";
  body += "deep";
  for (int i = 0; i < 1'000'000; ++i) body += "</a>";
  body += "</string></value></param></params></methodResponse>";
  const Result<Value> value = parse_xmlrpc_response(body);
  ASSERT_TRUE(value.has_value()) << value.error().message;
  EXPECT_EQ(*value, "");

  // A million nested struct members, each a failure only at the bottom.
  std::string members = "<methodResponse><params><param><value>";
  // Each of the million levels opens a struct, a member with name k and a value; the depth bound
  // ends the read as a parse error long before the bottom.
  for (int i = 0; i < 1'000'000; ++i) members += "<struct><member><name>k</name><value>";
  for (int i = 0; i < 1'000'000; ++i) members += "</value></member></struct>";
  members += "</value></param></params></methodResponse>";
  const Result<Value> structs = parse_xmlrpc_response(members);
  ASSERT_FALSE(structs.has_value());
  EXPECT_EQ(structs.error().message, "XML Parse Error");
}

// Nine entity levels each repeat the one below ten times, so &lol9; would expand to 10^9 copies of
// "lol", about three billion bytes. The reply is refused as a whole because it has a document
// type.
TEST(HostileReplies, EntityExpansionIsRefused) {
  std::string body = "<?xml version='1.0'?><!DOCTYPE lolz [<!ENTITY lol 'lol'>";
  body += "<!ENTITY lol1 '&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;'>";
  for (int i = 2; i <= 9; ++i) {
    body += "<!ENTITY lol" + std::to_string(i) + " '";
    for (int k = 0; k < 10; ++k) body += "&lol" + std::to_string(i - 1) + ";";
    body += "'>";
  }
  // The body already begins with its own declaration, so the one reply adds is cut off to keep the
  // document type directly after a single declaration.
  body += "]>" + reply("<string>&lol9;</string>").substr(std::string_view("<?xml version='1.0'?>\n").size());
  const Result<Value> value = parse_xmlrpc_response(body);
  ASSERT_FALSE(value.has_value());
  EXPECT_EQ(value.error().message, "XML Parse Error");

  // A document type naming an external file is refused with the same parse error text.
  const Result<Value> external = parse_xmlrpc_response("<!DOCTYPE r SYSTEM 'file:///etc/passwd'><methodResponse/>");
  ASSERT_FALSE(external.has_value());
  EXPECT_EQ(external.error().message, "XML Parse Error");
}

// A fixed seed makes the 200 rounds repeat the same bytes on every run. Lengths run from 0 to
// 4095, and an empty body is itself the empty-body parse error.
TEST(HostileReplies, BinaryGarbageIsAParseError) {
  std::mt19937 random(20240611);
  for (int round = 0; round < 200; ++round) {
    std::string garbage(static_cast<std::size_t>(random() % 4096), '\0');
    for (char& c : garbage) c = static_cast<char>(random() & 0xFF);
    if (round % 2 == 1) garbage = reply("<string>") + garbage;  // garbage after a sound start
    const Result<Value> value = parse_xmlrpc_response(garbage);
    ASSERT_FALSE(value.has_value()) << "round " << round;
    EXPECT_EQ(value.error().message, "XML Parse Error") << "round " << round;
  }
}

TEST(LargeReplies, TwoHundredMegabytesOfTextAreRead) {
  // 200 shifted left by 20 is 209,715,200 bytes, 200 MiB.
  constexpr std::size_t kSize = std::size_t{200} << 20;
  // 50 bytes, doubled 22 times: exactly 200 MiB.
  constexpr std::string_view kLine = "\xC3\x9Cn\xC3\xAF \xF0\x9F\x98\x80 one line of a long text, and some more\n";
  std::string filler(kLine);
  filler.reserve(kSize);
  while (filler.size() < kSize) filler += filler;
  ASSERT_EQ(filler.size(), kSize);
  const std::string head = reply("<string>&amp;");
  const std::string tail = reply("</string>");
  // cut is the offset just past "<string>&amp;" in head, so the body keeps the reply's opening
  // through the entity, then the filler, then tail from "</string>" on.
  const std::size_t cut = head.find("<string>&amp;") + std::string_view("<string>&amp;").size();
  std::string body;
  body.reserve(kSize + head.size() + tail.size());
  // The result is one string element whose text is the decoded entity followed by 200 MiB of
  // multi-byte UTF-8 text.
  body.append(head, 0, cut).append(filler).append(tail, tail.find("</string>"));
  const Result<Value> value = parse_xmlrpc_response(body);
  ASSERT_TRUE(value.has_value()) << value.error().message;
  ASSERT_TRUE(value->is_string());
  const std::string& text = value->get_ref<const std::string&>();
  // The entity &amp; decodes to the single byte '&', so the text is exactly one byte longer than
  // the filler.
  ASSERT_EQ(text.size(), filler.size() + 1);
  EXPECT_EQ(text[0], '&');
  // Compared as a view, so the 200 MiB text is checked without making another copy.
  EXPECT_TRUE(std::string_view(text).substr(1) == filler);
}

// 100,000 records of an id and a name, with line feeds between the tags, must come back as an
// array of the same length.
TEST(LargeReplies, ManyRecordsKeepTheirOrderAndFields) {
  constexpr int kRecords = 100'000;
  std::string body = "<?xml version='1.0'?>\n<methodResponse>\n<params>\n<param>\n<value><array><data>\n";
  for (int i = 0; i < kRecords; ++i) {
    body += "<value><struct>\n<member>\n<name>id</name>\n<value><int>" + std::to_string(i) +
            "</int></value>\n</member>\n<member>\n<name>name</name>\n<value><string>R" + std::to_string(i) +
            "</string></value>\n</member>\n</struct></value>\n";
  }
  body += "</data></array></value>\n</param>\n</params>\n</methodResponse>\n";
  const Result<Value> value = parse_xmlrpc_response(body);
  ASSERT_TRUE(value.has_value()) << value.error().message;
  ASSERT_EQ(value->size(), static_cast<std::size_t>(kRecords));
  // Spot-checks the first two records, one in the middle and the last, so a lost, reordered or
  // merged record in any of these places is caught.
  for (int i : {0, 1, 4242, kRecords - 1}) {
    // Each record must equal the JSON object with both fields, the name built as R followed by the
    // same number as the id.
    EXPECT_EQ((*value)[i], json("{\"id\":" + std::to_string(i) + ",\"name\":\"R" + std::to_string(i) + "\"}")) << i;
  }
}

}  // namespace
}  // namespace qv::odoo
