/*
 * Tests the UTF-8 helpers. append_utf8 and read_utf8 round-trip a code point at each boundary
 * between the one-, two-, three- and four-byte forms. is_valid_utf8 reports validity along with
 * the length of the longest valid prefix.
 */
#include "platform/text/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

namespace qv::text {
namespace {

TEST(Utf8, EncodesEveryLength) {
  struct Case {
    char32_t code_point;
    std::string_view bytes;
  };
  const Case cases[] = {
      {U'\0', std::string_view("\0", 1)},
      {U'A', "A"},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0xFFFD, "\xEF\xBF\xBD"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const Case& c : cases) {
    // Starting from a non-empty string shows that append_utf8 appends rather than overwrites.
    std::string out = "x";
    append_utf8(out, c.code_point);
    EXPECT_EQ(out, "x" + std::string(c.bytes)) << static_cast<unsigned>(c.code_point);
    char32_t read = 0;
    // read_utf8 returns the number of bytes it consumed from the given offset, so the whole
    // encoding must be read in one step.
    EXPECT_EQ(read_utf8(c.bytes, 0, read), c.bytes.size()) << static_cast<unsigned>(c.code_point);
    EXPECT_EQ(read, c.code_point);
  }
}

TEST(Utf8, ValidatesWithTheLongestValidPrefix) {
  struct Case {
    const char* name;
    std::string_view bytes;
    bool valid;
    std::size_t prefix;
  };
  const Case cases[] = {
      {"empty", "", true, 0},
      {"ASCII longer than a word", "0123456789abcdef", true, 16},
      {"two-byte", "caf\xC3\xA9", true, 5},
      {"four-byte", "\xF0\x9F\x98\x80!", true, 5},
      {"stray continuation", "abc\x80", false, 3},
      {"overlong", "\xC0\xAF", false, 0},
      {"overlong three-byte", "a\xE0\x80\xAF", false, 1},
      {"surrogate", "\xED\xA0\x80", false, 0},
      {"above U+10FFFF", "\xF4\x90\x80\x80", false, 0},
      {"truncated", "0123456789\xE2\x82", false, 10},
      {"lead then ASCII", "\xC3(", false, 0},
  };
  for (const Case& c : cases) {
    // 99 matches no expected prefix, so a call that never writes the prefix fails.
    std::size_t prefix = 99;
    EXPECT_EQ(is_valid_utf8(c.bytes, &prefix), c.valid) << c.name;
    EXPECT_EQ(prefix, c.prefix) << c.name;
  }
}

}  // namespace
}  // namespace qv::text
