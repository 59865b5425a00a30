/*
 * Checks how fill_lookup_table turns a JSON array of records into a table from key text to id, and
 * how find_lookup reads a LookupCache keyed by column name.
 */
#include "lib/lookup_cache.hpp"

#include <gtest/gtest.h>

#include <map>

#include "test_json.hpp"

namespace qv {
namespace {

using test::json;

// Copies the filled table into a std::map, so cases compare by content whatever order the table
// iterates in.
std::map<std::string, std::int64_t> table_of(const char* records, std::string_view key_field) {
  LookupTable table;
  fill_lookup_table(table, json(records).get<Array>(), key_field);
  return {table.begin(), table.end()};
}

TEST(LookupTable, RecordRules) {
  struct Case {
    const char* name;
    const char* records;
    const char* key_field;
    std::map<std::string, std::int64_t> table;
  };
  const Case cases[] = {
      {"last of a repeated key wins",
       R"([{"id":7,"name":"Widget"},{"id":9,"name":"Widget"}])",
       "name",
       {{"Widget", 9}}},
      {"false name skipped", R"([{"id":1,"name":false},{"id":2,"name":"B"}])", "name", {{"B", 2}}},
      {"absent key field skipped", R"([{"id":1},{"id":2,"name":"B"}])", "name", {{"B", 2}}},
      {"fractional id skipped", R"([{"id":3.0,"name":"A"}])", "name", {}},
      {"id as text skipped", R"([{"id":"3","name":"A"},{"id":false,"name":"B"},{"name":"C"}])", "name", {}},
      {"negative id kept", R"([{"id":-4,"default_code":"X"}])", "default_code", {{"X", -4}}},
      {"integer key", R"([{"id":1,"code":12},{"id":2,"code":-7}])", "code", {{"12", 1}, {"-7", 2}}},
      {"fractional key keeps its point",
       R"([{"id":1,"code":12.0},{"id":2,"code":2.5}])",
       "code",
       {{"12.0", 1}, {"2.5", 2}}},
      {"blanks kept", R"([{"id":1,"name":" Widget "}])", "name", {{" Widget ", 1}}},
      {"id as key field", R"([{"id":7}])", "id", {{"7", 7}}},
      {"other kinds skipped",
       R"([{"id":1,"name":true},{"id":2,"name":null},{"id":3,"name":[5,"P"]},{"id":4,"name":{}},5,"x",null])",
       "name",
       {}},
      {"empty text is a key", R"([{"id":1,"name":""}])", "name", {{"", 1}}},
      {"no records", R"([])", "name", {}},
      {"id beyond the signed range skipped",
       R"([{"id":9223372036854775808,"name":"big"},{"id":9223372036854775807,"name":"max"}])",
       "name",
       {{"max", 9223372036854775807}}},
  };
  // A later record with the same key replaces the earlier id, so Widget ends at 9. The id must be
  // a JSON integer within the signed 64-bit range: 3.0, "3", false and 9223372036854775808 are
  // dropped, while -4 and 9223372036854775807 stay. A text key is kept byte for byte, and a number
  // key is rendered as written, so 12 becomes "12" and 12.0 becomes "12.0". Any other key kind,
  // and any record that is not an object, is skipped.
  for (const auto& c : cases) EXPECT_EQ(table_of(c.records, c.key_field), c.table) << c.name;
}

TEST(LookupCache, FindNeedsColumnAndExactText) {
  LookupCache cache;
  LookupTable table;
  table.emplace("Widget", 9);
  table.emplace("", 3);
  cache.emplace("Product", std::move(table));
  // Matching is exact on both the column and the text, with no trimming and no case folding, and
  // an empty text is an ordinary key.
  EXPECT_EQ(find_lookup(cache, "Product", "Widget"), 9);
  EXPECT_EQ(find_lookup(cache, "Product", ""), 3);
  EXPECT_EQ(find_lookup(cache, "Product", "Widget "), std::nullopt);
  EXPECT_EQ(find_lookup(cache, "Product", "widget"), std::nullopt);
  EXPECT_EQ(find_lookup(cache, "product", "Widget"), std::nullopt);
  EXPECT_EQ(find_lookup(LookupCache{}, "Product", "Widget"), std::nullopt);
}

}  // namespace
}  // namespace qv
