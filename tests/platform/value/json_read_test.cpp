/*
 * Tests the JSON reader's error texts. found_text describes a parsed value the way the messages
 * do. The typed reads return either a value or an error whose message names what was found and
 * what was expected. parse_json rejects malformed text and invalid UTF-8, and a repeated key keeps
 * its last value.
 */
#include "platform/value/json_read.hpp"

#include <gtest/gtest.h>

namespace qv::json {
namespace {

// Parses text the test expects to be valid. On failure it records a nonfatal failure and returns a
// default Value, so the caller's own check still runs and fails.
Value parsed(std::string_view text) {
  auto v = parse_json(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v ? *v : Value();
}

TEST(FoundText, NamesEachKindInTheReadersWords) {
  struct Case {
    const char* json;
    const char* found;
  };
  const Case cases[] = {
      {"null", "null"},
      {"true", "boolean `true`"},
      {"false", "boolean `false`"},
      {"5", "integer `5`"},
      {"-5", "integer `-5`"},
      {"18446744073709551615", "integer `18446744073709551615`"},
      {"1.5", "floating point `1.5`"},
      {"5.0", "floating point `5.0`"},
      {"1e5", "floating point `100000.0`"},
      {"1e21", "floating point `1000000000000000000000.0`"},
      {"0.000001", "floating point `0.000001`"},
      {R"("a\"b\\c\nd\u0001")", R"(string "a\"b\\c\nd\u{1}")"},
      {R"("Ünï 😀")", "string \"Ünï 😀\""},
      {"[1]", "sequence"},
      {"{}", "map"},
  };
  for (const auto& c : cases) EXPECT_EQ(found_text(parsed(c.json)), c.found) << c.json;
}

TEST(TypedReads, ErrorsCarryTheReadersTexts) {
  EXPECT_EQ(read_string(parsed("null")).error().message, "invalid type: null, expected a string");
  EXPECT_EQ(read_string(parsed("5")).error().message, "invalid type: integer `5`, expected a string");
  EXPECT_EQ(*read_string(parsed(R"("x")")), "x");

  EXPECT_FALSE(read_optional_string(parsed("null"))->has_value());
  EXPECT_EQ(read_optional_string(parsed("5")).error().message, "invalid type: integer `5`, expected a string");

  EXPECT_EQ(*read_u64(parsed("18446744073709551615")), 18446744073709551615ULL);
  EXPECT_EQ(*read_u64(parsed("0")), 0U);
  // -1 is an integer outside the range, so its message says invalid value; 1.5 and a string are
  // the wrong kind and say invalid type.
  EXPECT_EQ(read_u64(parsed("-1")).error().message, "invalid value: integer `-1`, expected u64");
  EXPECT_EQ(read_u64(parsed("1.5")).error().message, "invalid type: floating point `1.5`, expected u64");
  EXPECT_EQ(read_u64(parsed("\"10\"")).error().message, "invalid type: string \"10\", expected u64");

  EXPECT_EQ(missing_field("url").message, "missing field `url`");
  EXPECT_EQ(invalid_length(3, "struct OdooConfig with 4 elements").message,
            "invalid length 3, expected struct OdooConfig with 4 elements");
}

TEST(ParseJson, RepeatedKeyKeepsTheLastAndBadTextFails) {
  EXPECT_EQ(parsed(R"({"a":1,"a":2})")["a"], 2);
  EXPECT_FALSE(parse_json("{").has_value());
  EXPECT_FALSE(parse_json("\"\xFF\"").has_value());
}

}  // namespace
}  // namespace qv::json
