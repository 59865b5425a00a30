/*
 * Tests the XML-RPC encoder: text escaping, the element written for each Value kind, deep nesting,
 * and the list encoders that wrap items, cells, rows and field names. Escaping results are held to
 * test::escaped_byte_by_byte over markup_sweep's texts, so whatever quick search the encoder uses
 * must find markup at any offset. Tables packed by test::PackedTable must give the same bytes as
 * the Rows they were built from.
 */
#include "odoo/xmlrpc_encode.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "packed_table.hpp"

namespace qv::odoo {
namespace {

using test::escaped_byte_by_byte;

// Texts with a markup byte, or a byte that differs from one in a single bit, at every
// place of the first three eight-byte words, and runs of markup.
std::vector<std::string> markup_sweep() {
  // The fixed texts cover empty input, a run of 17 ampersands, markup after 40 plain bytes,
  // multibyte UTF-8, text that already looks escaped, and adjacent repeated markup.
  std::vector<std::string> texts = {
      "", "&", "<>", std::string(17, '&'), std::string(40, 'x') + ">", "Ünï 😀 &amp; <b>", "a&b<c>d&&e<<f>>g"};
  // Each mark goes at each of 24 offsets in two ways: as the last byte of a prefix and inside a
  // full 24-byte text. This puts it at every position of three eight-byte words, both at a text's
  // end and away from it.
  for (const char mark : std::string("&<>\xA6\xBC\xBE\x27\x3D\x3F\x3A\x06\x1C")) {
    for (std::size_t at = 0; at < 24; ++at) {
      std::string text(24, 'a');
      text[at] = mark;
      texts.push_back(text.substr(0, at + 1));
      texts.push_back(std::move(text));
    }
  }
  return texts;
}

using test::PackedTable;

// Only &, < and > change. Quotes, tabs, control bytes and non-ASCII pass through, and existing
// entities are escaped again. The appending form must give the same text after whatever the output
// already held.
TEST(EscapeXmlText, ReplacesOnlyTheThreeMarkupCharacters) {
  struct Case {
    const char* text;
    const char* escaped;
  };
  const Case cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"a&b<c>d", "a&amp;b&lt;c&gt;d"},
      {"&amp;", "&amp;amp;"},
      {"&lt;", "&amp;lt;"},
      {"<<>>&&", "&lt;&lt;&gt;&gt;&amp;&amp;"},
      {"\"quotes\" 'apostrophes'\ttab\nline\rreturn\x01", "\"quotes\" 'apostrophes'\ttab\nline\rreturn\x01"},
      {"Ünï 😀 &", "Ünï 😀 &amp;"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(escape_xml_text(c.text), c.escaped) << c.text;
    std::string appended = "x";
    append_escaped_xml_text(appended, c.text);
    EXPECT_EQ(appended, std::string("x") + c.escaped) << c.text;
  }
}

TEST(EscapeXmlText, FindsMarkupWhereverItStands) {
  for (const std::string& text : markup_sweep()) {
    EXPECT_EQ(escape_xml_text(text), escaped_byte_by_byte(text)) << text;
  }
}

// Each kind maps to one element. Null and false both give <boolean>0</boolean>. Integers that fit
// int64 are written as <int>, even beyond 32 bits, while unsigned values above that range become
// <double> written in full. Doubles keep ".0" when whole, keep the sign of -0.0, and use exponent
// form at 1e-6 and 1e16 but not at 0.00001. Struct members come out in key order, not insertion
// order.
TEST(ValueToXmlrpc, WritesOneTypeElementPerKind) {
  Object inserted_b_then_a;
  inserted_b_then_a.emplace("b", 1);
  inserted_b_then_a.emplace("a", "x");
  struct Case {
    const char* name;
    Value value;
    const char* xml;
  };
  const Case cases[] = {
      {"null", Value(nullptr), "<boolean>0</boolean>"},
      {"false", Value(false), "<boolean>0</boolean>"},
      {"true", Value(true), "<boolean>1</boolean>"},
      {"zero", Value(0), "<int>0</int>"},
      {"negative", Value(-1), "<int>-1</int>"},
      {"beyond 32 bits", Value(std::int64_t{5000000000}), "<int>5000000000</int>"},
      {"most negative", Value(std::numeric_limits<std::int64_t>::min()), "<int>-9223372036854775808</int>"},
      {"largest signed as unsigned", Value(std::uint64_t{9223372036854775807ULL}), "<int>9223372036854775807</int>"},
      {"above signed range", Value(std::uint64_t{9223372036854775808ULL}), "<double>9223372036854775808</double>"},
      {"largest unsigned", Value(std::numeric_limits<std::uint64_t>::max()), "<double>18446744073709551615</double>"},
      {"whole double", Value(2.0), "<double>2.0</double>"},
      {"negative zero", Value(-0.0), "<double>-0.0</double>"},
      {"small plain", Value(0.00001), "<double>0.00001</double>"},
      {"small exponent", Value(0.000001), "<double>1e-6</double>"},
      {"large exponent", Value(1e16), "<double>1e+16</double>"},
      {"fraction", Value(123456789.25), "<double>123456789.25</double>"},
      {"empty string", Value(""), "<string></string>"},
      {"escaped string", Value("a&b<c>d"), "<string>a&amp;b&lt;c&gt;d</string>"},
      {"empty array", Value(Array{}), "<array><data></data></array>"},
      {"empty object", Value(Value::value_t::object), "<struct></struct>"},
      {"members in key order", Value(inserted_b_then_a),
       "<struct><member><name>a</name><value><string>x</string></value></member>"
       "<member><name>b</name><value><int>1</int></value></member></struct>"},
      {"escaped key", Value(Object{{"<&>", nullptr}}),
       "<struct><member><name>&lt;&amp;&gt;</name><value><boolean>0</boolean></value></member></struct>"},
      {"the example filter", Value(Array{Value(Array{Value("id"), Value("="), Value(0)})}),
       "<array><data><value><array><data><value><string>id</string></value><value><string>=</string></value>"
       "<value><int>0</int></value></data></array></value></data></array>"},
      {"nested", Value(Array{Value(Object{{"k", Value(Array{Value(1.5), Value(true)})}})}),
       "<array><data><value><struct><member><name>k</name><value><array><data><value><double>1.5</double></value>"
       "<value><boolean>1</boolean></value></data></array></value></member></struct></value></data></array>"},
  };
  for (const Case& c : cases) EXPECT_EQ(value_to_xmlrpc(c.value), c.xml) << c.name;
}

// Wraps one int in 2000 nested arrays; the output must be exactly 2000 opening wrappers, the int,
// then 2000 closing wrappers.
TEST(ValueToXmlrpc, EncodesAnyDepth) {
  constexpr int kDepth = 2000;
  Value value = 7;
  for (int i = 0; i < kDepth; ++i) value = Value(Array{std::move(value)});
  std::string expected;
  for (int i = 0; i < kDepth; ++i) expected += "<array><data><value>";
  expected += "<int>7</int>";
  for (int i = 0; i < kDepth; ++i) expected += "</value></data></array>";
  EXPECT_EQ(value_to_xmlrpc(std::move(value)), expected);
}

// Every list encoder gives an empty text for no items, while a row with no cells still yields its
// empty array wrapper.
TEST(ListEncoders, WrapEachItemAndGiveEmptyTextForNoItems) {
  EXPECT_EQ(encode_array_items({}), "");
  EXPECT_EQ(encode_array_items({Value(1), Value("a")}), "<value><int>1</int></value><value><string>a</string></value>");

  EXPECT_EQ(encode_row_cells({}), "");
  EXPECT_EQ(encode_row_cells({""}), "<value><string></string></value>");
  EXPECT_EQ(encode_row_cells({"5", "a&b"}), "<value><string>5</string></value><value><string>a&amp;b</string></value>");

  EXPECT_EQ(encode_rows({}), "");
  EXPECT_EQ(encode_rows({{}}), "<value><array><data></data></array></value>");
  EXPECT_EQ(encode_rows({{"1", "x"}, {"<2>"}}),
            "<value><array><data><value><string>1</string></value><value><string>x</string></value></data></array>"
            "</value><value><array><data><value><string>&lt;2&gt;</string></value></data></array></value>");

  EXPECT_EQ(encode_field_names({}), "");
  EXPECT_EQ(encode_field_names({"name", "partner_id/id", "a&b"}),
            "<value><string>name</string></value><value><string>partner_id/id</string></value>"
            "<value><string>a&amp;b</string></value>");
}

// Checks both append_rows overloads, the packed view and plain Rows, against the byte-by-byte
// expectation. The rows are built from the sweep texts, with empty rows at both ends. A "head|"
// prefix must survive untouched.
TEST(ListEncoders, APackedTableIsWrittenAsItsRows) {
  const std::vector<std::string> texts = markup_sweep();
  Rows rows = {{}, {""}, {"", ""}};
  // Rows of one to seven cells, so that cells of every sort meet at row ends and within rows.
  for (std::size_t i = 0, width = 1; i < texts.size(); i += width, width = width % 7 + 1) {
    // Width cycles 1, 2, …, 7, 1, … as i advances. For example, the first row takes text 0 and the
    // next takes texts 1–2. The min lets the last row take whatever texts remain.
    rows.emplace_back(texts.begin() + static_cast<std::ptrdiff_t>(i),
                      texts.begin() + static_cast<std::ptrdiff_t>(std::min(i + width, texts.size())));
  }
  rows.push_back({});
  std::string expected = "head|";
  for (const Row& row : rows) {
    expected += "<value><array><data>";
    for (const std::string& cell : row)
      expected += "<value><string>" + escaped_byte_by_byte(cell) + "</string></value>";
    expected += "</data></array></value>";
  }
  const PackedTable table(rows);
  std::string written = "head|";
  append_rows(written, table.view());
  EXPECT_EQ(written, expected);
  std::string from_rows = "head|";
  append_rows(from_rows, rows);
  EXPECT_EQ(from_rows, expected);

  // A table of bare markup must encode exactly as encode_rows does, and an empty table must add
  // nothing.
  const PackedTable markup_only({{"&", "<"}, {">"}});
  std::string out;
  append_rows(out, markup_only.view());
  EXPECT_EQ(out, encode_rows({{"&", "<"}, {">"}}));
  std::string none;
  append_rows(none, PackedTable({}).view());
  EXPECT_EQ(none, "");
}

// Both appenders add after existing content, so successive calls can build one body in order.
TEST(ListEncoders, AppendingLeavesWhatIsAlreadyThere) {
  std::string out = "head|";
  append_rows(out, {{"a"}});
  append_field_names(out, {"f"});
  EXPECT_EQ(out,
            "head|<value><array><data><value><string>a</string></value></data></array></value>"
            "<value><string>f</string></value>");
}

}  // namespace
}  // namespace qv::odoo
