/*
 * Checks read_mapping, which turns a JSON object from column header to field mapping into a
 * mapping container, or into an error whose message names the offending type, field or length. It
 * also checks the helpers built on that container. active_mappings drops entries with an empty
 * odoo_field, field_list and model_field_names derive the names sent onward, and load_field_name
 * rewrites a mapped field when a lookup is attached. The container's iteration order is stable
 * within one mapping but not across reads.
 */
#include "lib/mapping.hpp"

#include <gtest/gtest.h>

#include <set>

#include "test_json.hpp"

namespace qv {
namespace {

using test::json;

TEST(MappingRead, GoodForms) {
  struct Case {
    const char* name;
    const char* json;
    const char* header;
    const char* odoo_field;
    std::optional<LookupConfig> lookup;
  };
  // An entry is either an object with odoo_field and an optional lookup, or a two-element array of
  // the same. The lookup may be absent, null, an object with model and key_field, or a two-element
  // array of those. Unknown members are ignored, and texts, even blank or empty ones, are kept
  // unchanged.
  const Case cases[] = {
      {"object without lookup", R"({"Name":{"odoo_field":"name"}})", "Name", "name", std::nullopt},
      {"object with null lookup", R"({"Name":{"odoo_field":"name","lookup":null}})", "Name", "name", std::nullopt},
      {"object with lookup object",
       R"({"P":{"odoo_field":"product_id","lookup":{"model":"product.product","key_field":"name"}}})", "P",
       "product_id", LookupConfig{"product.product", "name"}},
      {"lookup as array", R"({"P":{"odoo_field":"x","lookup":["res.partner","ref"]}})", "P", "x",
       LookupConfig{"res.partner", "ref"}},
      {"array form, null lookup", R"({"Name":["name",null]})", "Name", "name", std::nullopt},
      {"array form with lookup", R"({"P":["p",{"model":"m","key_field":"k"}]})", "P", "p", LookupConfig{"m", "k"}},
      {"other members ignored",
       R"({"Name":{"odoo_field":"name","extra":[1,{"a":2}],"lookup":{"model":"m","key_field":"k","z":1}}})", "Name",
       "name", LookupConfig{"m", "k"}},
      {"texts kept as they are", R"({" ":{"odoo_field":" ","lookup":{"model":"","key_field":""}}})", " ", " ",
       LookupConfig{"", ""}},
      {"empty header", R"({"":{"odoo_field":""}})", "", "", std::nullopt},
  };
  for (const auto& c : cases) {
    auto mapping = read_mapping(json(c.json));
    ASSERT_TRUE(mapping) << c.name << ": " << mapping.error().message;
    ASSERT_EQ(mapping->size(), 1u) << c.name;
    const auto it = mapping->find(std::string_view(c.header));
    ASSERT_NE(it, mapping->end()) << c.name;
    EXPECT_EQ(it->second.odoo_field, c.odoo_field) << c.name;
    ASSERT_EQ(it->second.lookup.has_value(), c.lookup.has_value()) << c.name;
    if (c.lookup) {
      EXPECT_EQ(it->second.lookup->model, c.lookup->model) << c.name;
      EXPECT_EQ(it->second.lookup->key_field, c.lookup->key_field) << c.name;
    }
  }
}

TEST(MappingRead, EmptyObjectIsValid) {
  auto mapping = read_mapping(json("{}"));
  ASSERT_TRUE(mapping);
  EXPECT_TRUE(mapping->empty());
  // An empty object is a valid mapping rather than an error, and it yields no fields to send.
  EXPECT_TRUE(field_list(active_mappings(*mapping)).empty());
}

TEST(MappingRead, Errors) {
  struct Case {
    const char* name;
    const char* json;
    const char* reason;
  };
  // The cases fix the order of the checks as well as their texts. Inside an entry object the
  // lookup member is judged before odoo_field, so a bad lookup hides a bad or missing odoo_field.
  // Inside a lookup object key_field is type-checked before model, and missing members are
  // reported only after the present ones pass. In arrays each element is checked in turn before
  // the length, so ["a",5,1] fails on the 5.
  const Case cases[] = {
      {"null", "null", "invalid type: null, expected a map"},
      {"array", "[]", "invalid type: sequence, expected a map"},
      {"string", R"("x")", "invalid type: string \"x\", expected a map"},
      {"entry a number", R"({"A":5})", "invalid type: integer `5`, expected struct FieldMapping"},
      {"entry null", R"({"A":null})", "invalid type: null, expected struct FieldMapping"},
      {"entry string", R"({"A":"name"})", "invalid type: string \"name\", expected struct FieldMapping"},
      {"odoo_field absent", R"({"A":{"lookup":null}})", "missing field `odoo_field`"},
      {"odoo_field not a string", R"({"A":{"odoo_field":1.5}})",
       "invalid type: floating point `1.5`, expected a string"},
      {"odoo_field null", R"({"A":{"odoo_field":null}})", "invalid type: null, expected a string"},
      {"lookup a string", R"({"A":{"odoo_field":"a","lookup":"m"}})",
       "invalid type: string \"m\", expected struct LookupConfig"},
      {"lookup true", R"({"A":{"odoo_field":"a","lookup":true}})",
       "invalid type: boolean `true`, expected struct LookupConfig"},
      {"lookup read before odoo_field", R"({"A":{"odoo_field":5,"lookup":7}})",
       "invalid type: integer `7`, expected struct LookupConfig"},
      {"lookup error before missing odoo_field", R"({"A":{"lookup":{}}})", "missing field `model`"},
      {"empty lookup object", R"({"A":{"odoo_field":"a","lookup":{}}})", "missing field `model`"},
      {"key_field absent", R"({"A":{"odoo_field":"a","lookup":{"model":"m"}}})", "missing field `key_field`"},
      {"model absent", R"({"A":{"odoo_field":"a","lookup":{"key_field":"k"}}})", "missing field `model`"},
      {"key_field met before model", R"({"A":{"odoo_field":"a","lookup":{"model":1,"key_field":2}}})",
       "invalid type: integer `2`, expected a string"},
      {"key_field wrong, model absent", R"({"A":{"odoo_field":"a","lookup":{"key_field":false}}})",
       "invalid type: boolean `false`, expected a string"},
      {"array of one", R"({"A":["name"]})", "invalid length 1, expected struct FieldMapping with 2 elements"},
      {"empty array", R"({"A":[]})", "invalid length 0, expected struct FieldMapping with 2 elements"},
      {"array of three", R"({"A":["name",null,1]})", "invalid length 3, expected fewer elements in array"},
      {"array first element checked first", R"({"A":[1]})", "invalid type: integer `1`, expected a string"},
      {"array bad lookup before length", R"({"A":["a",5,1]})",
       "invalid type: integer `5`, expected struct LookupConfig"},
      {"lookup array of one", R"({"A":["a",["m"]]})", "invalid length 1, expected struct LookupConfig with 2 elements"},
      {"lookup empty array", R"({"A":["a",[]]})", "invalid length 0, expected struct LookupConfig with 2 elements"},
      {"lookup array of three", R"({"A":["a",["m","k","x"]]})", "invalid length 3, expected fewer elements in array"},
      {"lookup array element type", R"({"A":["a",["m",3]]})", "invalid type: integer `3`, expected a string"},
      {"headers met in byte order", R"({"b":5,"B":null,"a":{}})", "invalid type: null, expected struct FieldMapping"},
      {"lower case after upper", R"({"b":5,"a":{}})", "missing field `odoo_field`"},
  };
  // Headers are visited in byte order. With "b", "B" and "a", the upper-case "B" comes first, so
  // its null entry is the one reported.
  for (const auto& c : cases) {
    auto mapping = read_mapping(json(c.json));
    ASSERT_FALSE(mapping) << c.name;
    EXPECT_EQ(mapping.error().message, c.reason) << c.name;
  }
}

TEST(MappingActive, EmptyFieldIsInactiveBlankIsActive) {
  auto mapping = read_mapping(json(
      R"({"A":{"odoo_field":"a"},"B":{"odoo_field":"","lookup":{"model":"res.partner","key_field":"name"}},"C":{"odoo_field":" "}})"));
  ASSERT_TRUE(mapping);
  // The empty odoo_field drops B even though it has a lookup, while a single space keeps C;
  // collecting headers in a set keeps the check independent of iteration order.
  const auto active = active_mappings(*mapping);
  std::set<std::string> headers;
  for (const auto& entry : active) headers.insert(entry.header);
  EXPECT_EQ(headers, (std::set<std::string>{"A", "C"}));
  const auto fields = field_list(active);
  ASSERT_EQ(fields.size(), active.size());
  // field_list is index-aligned with its input, giving one name per active entry.
  for (std::size_t i = 0; i < active.size(); ++i) EXPECT_EQ(fields[i], active[i].mapping.odoo_field);
}

TEST(MappingFields, LookupsAreSentAsDatabaseIdsAndTheProbeAsksForBaseNames) {
  const LookupConfig country{"res.country", "name"};
  struct Case {
    const char* name;
    FieldMapping mapping;
    std::string load_field;
  };
  const Case cases[] = {
      {"plain field", {"email", std::nullopt}, "email"},
      {"plain relational field without a lookup", {"country_id", std::nullopt}, "country_id"},
      {"external id field without a lookup", {"country_id/id", std::nullopt}, "country_id/id"},
      {"lookup on a plain name", {"country_id", country}, "country_id/.id"},
      {"lookup on a database id field", {"country_id/.id", country}, "country_id/.id"},
      {"lookup on an external id field", {"country_id/id", country}, "country_id/.id"},
      {"lookup on a subfield", {"parent_id/name", country}, "parent_id/name/.id"},
  };
  // Without a lookup the field passes unchanged. With one, a trailing /id or /.id becomes /.id and
  // any other name gets /.id appended, so country_id/id becomes country_id/.id and parent_id/name
  // becomes parent_id/name/.id.
  for (const auto& c : cases) EXPECT_EQ(load_field_name(c.mapping), c.load_field) << c.name;

  const std::vector<ActiveMapping> active = {{"Country", {"country_id/.id", country}},
                                             {"Name", {"name", std::nullopt}},
                                             {"Parent", {"parent_id/id", std::nullopt}},
                                             {"Again", {"name", std::nullopt}},
                                             {"Id", {"id", std::nullopt}}};
  // field_list keeps every entry in input order, duplicates included.
  EXPECT_EQ(field_list(active), (std::vector<std::string>{"country_id/.id", "name", "parent_id/id", "name", "id"}));
  // model_field_names reduces each field to the part before its first slash and lists each base
  // once; here it puts id first even though the Id entry comes last.
  EXPECT_EQ(model_field_names(active), (std::vector<std::string>{"id", "country_id", "name", "parent_id"}));
}

// The order of a map is its own: maps with the same entries are visited in different
// orders, so no caller can lean on the page's or the file's order.
TEST(MappingOrder, DiffersBetweenMapsAndIsStableWithinOne) {
  std::string text = "{";
  // Builds an object of twelve columns, col0 to col11, mapped to f0 to f11, with a comma before
  // every member but the first.
  for (int i = 0; i < 12; ++i)
    text += (i ? ",\"col" : "\"col") + std::to_string(i) + "\":{\"odoo_field\":\"f" + std::to_string(i) + "\"}";
  text += "}";
  const Value value = json(text);
  std::set<std::vector<std::string>> orders;
  // Twenty reads of the same Value follow. Each mapping must list its fields identically twice,
  // and the collected orders must include at least two different ones.
  for (int run = 0; run < 20; ++run) {
    auto mapping = read_mapping(value);
    ASSERT_TRUE(mapping);
    const auto first = field_list(active_mappings(*mapping));
    EXPECT_EQ(first, field_list(active_mappings(*mapping)));
    orders.insert(first);
  }
  EXPECT_GT(orders.size(), 1u);
}

}  // namespace
}  // namespace qv
