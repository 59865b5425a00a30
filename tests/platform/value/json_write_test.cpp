/*
 * Tests the JSON writer. double_text picks a plain decimal layout or an exponent form by the
 * value's decimal exponent, and non-finite doubles are written as null. write emits compact text
 * with object keys sorted by bytes and control characters escaped, and number_text writes integers
 * without a decimal point and doubles with one.
 */
#include "platform/value/json_write.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qv::json {
namespace {

TEST(DoubleText, LayoutFollowsTheDecimalExponent) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {2.0, "2.0"},
      {5.0, "5.0"},
      {-1.5, "-1.5"},
      {0.05, "0.05"},
      {0.2, "0.2"},
      {1.0, "1.0"},
      {0.6000000000000001, "0.6000000000000001"},
      {0.00001, "0.00001"},
      {0.000001, "1e-6"},
      {0.001234, "0.001234"},
      {12.34, "12.34"},
      {123456789.25, "123456789.25"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e+16"},
      {1.5e-7, "1.5e-7"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {5e-324, "5e-324"},
      {9223372036854775808.0, "9.223372036854776e+18"},
      {0.1 + 0.2, "0.30000000000000004"},
  };
  for (const auto& c : cases) EXPECT_EQ(double_text(c.value), c.text) << c.text;
}

TEST(DoubleText, NonFiniteIsWrittenAsNull) {
  std::string out;
  append_double(out, std::numeric_limits<double>::infinity());
  append_double(out, std::nan(""));
  EXPECT_EQ(out, "nullnull");
}

TEST(JsonWriter, CompactWithKeysInByteOrderAndEscapes) {
  Value v = Value::object();
  v["b"] = 1;
  v["a"] = Value::array({nullptr, true, false, -3, 18446744073709551615ULL, 2.0, "x"});
  v["\xC3\xA9"] = "q\"\\\n\r\t\b\f\x01\x7F \xF0\x9F\x98\x80";
  // Keys come out as a, b, then the two-byte UTF-8 key, since byte order puts ASCII before any
  // byte of 0x80 or more. Bytes below 0x20 are escaped, while 0x7F, the space and the four-byte
  // character pass through as they are.
  EXPECT_EQ(write(v),
            "{\"a\":[null,true,false,-3,18446744073709551615,2.0,\"x\"],\"b\":1,"
            "\"\xC3\xA9\":\"q\\\"\\\\\\n\\r\\t\\b\\f\\u0001\x7F \xF0\x9F\x98\x80\"}");
  EXPECT_EQ(write(Value::array()), "[]");
  EXPECT_EQ(write(Value::object()), "{}");
}

TEST(NumberText, IntegersPlainDoublesKeepTheirPoint) {
  EXPECT_EQ(number_text(Value(42)), "42");
  EXPECT_EQ(number_text(Value(-7)), "-7");
  EXPECT_EQ(number_text(Value(12.0)), "12.0");
  EXPECT_EQ(number_text(Value(1001.0)), "1001.0");
  EXPECT_EQ(number_text(Value("12")), "");
  EXPECT_EQ(number_text(Value(true)), "");
}

}  // namespace
}  // namespace qv::json
