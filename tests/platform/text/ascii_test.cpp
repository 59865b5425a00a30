/*
 * Tests the ASCII-only case helpers: lowercasing a string, comparing whole strings and prefixes
 * while ignoring case, and folding a single character. Each table pairs inputs with expected
 * results, and the static_asserts require the helpers to work at compile time.
 */
#include "platform/text/ascii.hpp"

#include <gtest/gtest.h>

namespace qv::text {
namespace {

TEST(Ascii, FoldsOnlyTheLettersAToZ) {
  struct Case {
    const char* name;
    std::string_view text;
    std::string_view lower;
  };
  // "@[`{" sit right beside the letter ranges, so an off-by-one bound would fold them. UTF-8 bytes
  // must pass through untouched.
  const Case cases[] = {
      {"empty", "", ""},
      {"mixed", "Content-TYPE", "content-type"},
      {"around the letters", "@[`{", "@[`{"},
      {"non-ASCII kept", "\xC3\x89T\xC3\xA9", "\xC3\x89t\xC3\xA9"},  // "ÉTé": É is not folded
      {"digits and signs", "ISO-8859-1", "iso-8859-1"},
  };
  for (const Case& c : cases) EXPECT_EQ(lower_ascii(c.text), c.lower) << c.name;
}

TEST(Ascii, ComparesIgnoringCase) {
  struct Case {
    const char* name;
    std::string_view a;
    std::string_view b;
    bool equal;
    bool prefix;  // b is a prefix of a, case aside
  };
  // "@" and "`" differ by the same bit as "A" and "a", so a fold that only sets that bit would
  // wrongly call them equal.
  const Case cases[] = {
      {"same", "charset", "charset", true, true},
      {"either side upper", "CharSet", "cHARSET", true, true},
      {"longer", "charsets", "charset", false, true},
      {"shorter", "char", "charset", false, false},
      {"no Unicode folding", "\xC3\x89", "\xC3\xA9", false, false},
      {"at and backquote differ", "@", "`", false, false},
      {"empty", "", "", true, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(equals_ignoring_ascii_case(c.a, c.b), c.equal) << c.name;
    EXPECT_EQ(starts_with_ignoring_ascii_case(c.a, c.b), c.prefix) << c.name;
  }
  static_assert(equals_ignoring_ascii_case("HTTP", "http"));
  static_assert(to_lower_ascii('Z') == 'z' && to_lower_ascii('[') == '[');
}

}  // namespace
}  // namespace qv::text
