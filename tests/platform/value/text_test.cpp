/*
 * Tests the text helpers of the value layer. debug_quoted quotes a string and escapes quotes,
 * backslashes and characters that are not printable, and plain_double_text writes doubles without
 * an exponent. trim_white_space and to_lower follow Unicode properties rather than ASCII ones, and
 * the UTF-8 checks report the valid prefix or replace bad bytes with U+FFFD.
 */
#include "platform/value/text.hpp"

#include <gtest/gtest.h>

namespace qv::text {
namespace {

TEST(DebugQuoted, EscapesWhatIsNotPrintable) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"plain 'text'", R"("plain 'text'")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\t\r\n", R"("\t\r\n")"},
      {"\x1B\x7F", R"("\u{1b}\u{7f}")"},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xF0\x9F\x98\x80\""},
      {"\xC2\xA0", R"("\u{a0}")"},        // no-break space is a space separator
      {"\xE2\x80\x8B", R"("\u{200b}")"},  // zero width space is a format character
      {"e\xCC\x81", R"("e\u{301}")"},     // combining marks are escaped
  };
  for (const auto& c : cases) EXPECT_EQ(debug_quoted(c.in), c.out) << c.in;
  std::string with_nul("a\0b", 3);
  EXPECT_EQ(debug_quoted(with_nul), R"("a\0b")");
  EXPECT_EQ(debug_list({}), "[]");
  EXPECT_EQ(debug_list({"Name", "", "a\"b"}), R"(["Name", "", "a\"b"])");
}

TEST(PlainDoubleText, NeverUsesAnExponent) {
  EXPECT_EQ(plain_double_text(1.0), "1");
  EXPECT_EQ(plain_double_text(1.5), "1.5");
  EXPECT_EQ(plain_double_text(0.1), "0.1");
  EXPECT_EQ(plain_double_text(2024.0), "2024");
  EXPECT_EQ(plain_double_text(45292.5), "45292.5");
  EXPECT_EQ(plain_double_text(1e21), "1000000000000000000000");
  EXPECT_EQ(plain_double_text(1.5e-7), "0.00000015");
  EXPECT_EQ(plain_double_text(-3.25), "-3.25");
}

TEST(TrimWhiteSpace, RemovesUnicodeWhiteSpaceAtBothEnds) {
  EXPECT_EQ(trim_white_space("  Widget \t"), "Widget");
  EXPECT_EQ(trim_white_space("\xC2\xA0\xE3\x80\x80Widget\xE2\x80\xA8\xC2\x85"), "Widget");
  EXPECT_EQ(trim_white_space(" a b "), "a b");
  EXPECT_EQ(trim_white_space(" \n\v\f\r "), "");
  EXPECT_EQ(trim_white_space("\xE2\x80\x8BWidget"), "\xE2\x80\x8BWidget");  // zero width space is not white space
}

TEST(ToLower, FullUnicodeLowerCasing) {
  EXPECT_EQ(to_lower("DATA.CSV"), "data.csv");
  EXPECT_EQ(to_lower("\xC3\x84.CSV"), "\xC3\xA4.csv");
  EXPECT_EQ(to_lower("\xC4\xB0"), "i\xCC\x87");  // capital I with dot grows to two characters
}

TEST(Utf8, ValidPrefixPointsAtTheFirstBadSequence) {
  struct Case {
    std::string bytes;
    bool valid;
    std::size_t prefix;
  };
  const Case cases[] = {
      {"", true, 0},
      {"plain ascii text longer than eight", true, 34},
      {"caf\xC3\xA9", true, 5},
      {"ab\xFF", false, 2},
      {"abcdefghij\xC3", false, 10},
      {"\xED\xA0\x80", false, 0},      // surrogate
      {"\xC0\xAF", false, 0},          // overlong
      {"\xF4\x90\x80\x80", false, 0},  // above U+10FFFF
      {"x\xF0\x9F\x98\x80y", true, 6},
  };
  for (const auto& c : cases) {
    // 99 matches no expected prefix, so a call that leaves the prefix unwritten fails.
    std::size_t prefix = 99;
    EXPECT_EQ(is_valid_utf8(c.bytes, &prefix), c.valid) << c.bytes;
    EXPECT_EQ(prefix, c.prefix) << c.bytes;
  }
}

TEST(Utf8, EveryBadByteBecomesAReplacementCharacter) {
  struct Case {
    std::string bytes;
    std::string valid;
  };
  const Case cases[] = {
      {"", ""},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"caf\xE9", "caf\uFFFD"},
      {"/home/\xE9t\xE9/a.csv", "/home/\uFFFDt\uFFFD/a.csv"},
      {"\xFF\xFE", "\uFFFD\uFFFD"},
      {"ab\xE2\x82", "ab\uFFFD\uFFFD"},          // cut short
      {"\xED\xA0\x80z", "\uFFFD\uFFFD\uFFFDz"},  // surrogate
      {"x\xF0\x9F\x98\x80\x80", "x\xF0\x9F\x98\x80\uFFFD"},
  };
  // In the surrogate row each of the three bytes becomes its own U+FFFD, and a cut-short sequence
  // also yields one per byte rather than one for the whole sequence.
  for (const auto& c : cases) EXPECT_EQ(replace_invalid_utf8(c.bytes), c.valid) << c.bytes;
}

}  // namespace
}  // namespace qv::text
