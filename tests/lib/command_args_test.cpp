/*
 * Checks how CommandArgs reads one named key from a command's JSON arguments and how it words
 * failures. Each reader returns an expected-like result that tests true on success and otherwise
 * carries an error message. That message starts with the key and the command name, then gives a
 * reason that tells apart a missing key, a wrong JSON type and an out-of-range value. Table-driven
 * cases build a fresh CommandArgs per input, so nothing carries over between cases.
 */
#include "lib/command_args.hpp"

#include <gtest/gtest.h>

#include "test_json.hpp"

namespace qv {
namespace {

using test::json;

TEST(CommandArgs, RequiredString) {
  struct Case {
    const char* name;
    const char* args;
    const char* error;  // null: accepted
  };
  // An argument value that is not an object, such as null, reads as a missing key rather than a
  // type error, and key lookup is case-sensitive, so Path does not match path.
  const Case cases[] = {
      {"present", R"({"path":"a.csv"})", nullptr},
      {"empty text", R"({"path":""})", nullptr},
      {"absent", R"({})",
       "invalid args `path` for command `count_file_rows`: command count_file_rows missing required key path"},
      {"not an object", R"(null)",
       "invalid args `path` for command `count_file_rows`: command count_file_rows missing required key path"},
      {"null", R"({"path":null})",
       "invalid args `path` for command `count_file_rows`: invalid type: null, expected a string"},
      {"number", R"({"path":5})",
       "invalid args `path` for command `count_file_rows`: invalid type: integer `5`, expected a string"},
      {"key case counts", R"({"Path":"a"})",
       "invalid args `path` for command `count_file_rows`: command count_file_rows missing required key path"},
  };
  for (const auto& c : cases) {
    const Value args = json(c.args);
    auto path = CommandArgs("count_file_rows", args).string("path");
    if (c.error == nullptr) {
      EXPECT_TRUE(path) << c.name;
    } else {
      ASSERT_FALSE(path) << c.name;
      // The message is compared only after ASSERT_FALSE has stopped the case, so error() is never
      // read from a successful result.
      EXPECT_EQ(path.error().message, c.error) << c.name;
    }
  }
}

TEST(CommandArgs, OptionalString) {
  const Value args = json(R"({"a":null,"b":"Sheet1","c":5})");
  const CommandArgs in("get_file_headers", args);
  // For optional_string a JSON null and an absent key both give an empty optional, whereas string
  // treats null as a type error.
  EXPECT_EQ(in.optional_string("a").value(), std::nullopt);
  EXPECT_EQ(in.optional_string("absent").value(), std::nullopt);
  EXPECT_EQ(in.optional_string("b").value(), std::optional<std::string>("Sheet1"));
  auto bad = in.optional_string("c");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message,
            "invalid args `c` for command `get_file_headers`: invalid type: integer `5`, expected a string");
}

TEST(CommandArgs, BatchSizeIsU64) {
  struct Case {
    const char* name;
    const char* args;
    std::optional<std::uint64_t> value;
    const char* error;
  };
  // 18446744073709551615 is 2^64−1, the largest u64, and must come back exactly; -1 fails as an
  // invalid value, while 1.5 and "1000" fail as invalid types, and the two message forms keep
  // these apart.
  const Case cases[] = {
      {"zero", R"({"batchSize":0})", 0, nullptr},
      {"largest", R"({"batchSize":18446744073709551615})", 18446744073709551615ull, nullptr},
      {"negative", R"({"batchSize":-1})", std::nullopt,
       "invalid args `batchSize` for command `start_import`: invalid value: integer `-1`, expected u64"},
      {"fraction", R"({"batchSize":1.5})", std::nullopt,
       "invalid args `batchSize` for command `start_import`: invalid type: floating point `1.5`, expected u64"},
      {"text", R"({"batchSize":"1000"})", std::nullopt,
       "invalid args `batchSize` for command `start_import`: invalid type: string \"1000\", expected u64"},
      {"absent", R"({})", std::nullopt,
       "invalid args `batchSize` for command `start_import`: command start_import missing required key batchSize"},
  };
  for (const auto& c : cases) {
    const Value args = json(c.args);
    auto size = CommandArgs("start_import", args).u64("batchSize");
    if (c.value) {
      // The streamed message is built only when the assertion fails, so error() is read only from
      // an unsuccessful result.
      ASSERT_TRUE(size) << c.name << ": " << size.error().message;
      EXPECT_EQ(*size, *c.value) << c.name;
    } else {
      ASSERT_FALSE(size) << c.name;
      EXPECT_EQ(size.error().message, c.error) << c.name;
    }
  }
}

TEST(CommandArgs, OdooConfigReasonsAreWrapped) {
  // The config object lacks password, while ok is a four-string array that the parser accepts by
  // position, so password comes from its fourth element.
  const Value args = json(R"({"config":{"url":"u","db":"d","username":"x"},"ok":["u","d","n","p"]})");
  const CommandArgs in("authenticate", args);
  auto bad = in.odoo_config("config");
  ASSERT_FALSE(bad);
  // The parser's own reason is kept after the shared prefix in place of the missing-required-key
  // wording.
  EXPECT_EQ(bad.error().message, "invalid args `config` for command `authenticate`: missing field `password`");
  auto good = in.odoo_config("ok");
  ASSERT_TRUE(good);
  EXPECT_EQ(good->password, "p");
}

}  // namespace
}  // namespace qv
