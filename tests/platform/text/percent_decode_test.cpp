/*
 * Checks percent_decode against a table: a percent sign followed by two hex digits of either case
 * becomes that byte, and anything else stays as written, including a sequence cut short at the end
 * or one with a sign. The output is not decoded a second time, so %2541 yields %41.
 */
#include "platform/text/percent_decode.hpp"

#include <gtest/gtest.h>

namespace qv::text {
namespace {

TEST(PercentDecode, DecodesTwoHexDigitsAndLeavesTheRest) {
  struct Case {
    const char* name;
    std::string_view text;
    std::string_view decoded;
  };
  const Case cases[] = {
      {"plain", "xl/worksheets/sheet1.xml", "xl/worksheets/sheet1.xml"},
      {"space", "sheet%201.xml", "sheet 1.xml"},
      {"either case", "%c3%A9", "\xC3\xA9"},
      {"at the very end", "a%41", "aA"},
      {"one digit at the end", "a%4", "a%4"},
      {"lone percent", "100%", "100%"},
      {"not hex", "%zz%4g", "%zz%4g"},
      {"no sign taken", "%+1%-1", "%+1%-1"},
      {"percent decoded once", "%2541", "%41"},
      {"a zero byte", "%00", std::string_view("\0", 1)},
  };
  for (const Case& c : cases) EXPECT_EQ(percent_decode(c.text), c.decoded) << c.name;
}

}  // namespace
}  // namespace qv::text
