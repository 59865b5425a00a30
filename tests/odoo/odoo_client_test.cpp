/*
 * Tests the Odoo connection setup in four parts. It reads a config from JSON given either as an
 * object or as a four-element array, and checks the exact error text that reader gives for each
 * kind of bad input. It also checks how the common and object XML-RPC endpoints are built from a
 * base URL, and that make_client copies its config unchanged. Each table-driven test loops over
 * its cases and streams the case's name with any failure, so one bad case does not hide the
 * others.
 */
#include "odoo/odoo_client.hpp"

#include <gtest/gtest.h>

#include "odoo/http_transport.hpp"
#include "test_json.hpp"

namespace qv::odoo {
namespace {

using qv::test::json;

// Every expected text equals its input exactly as JSON decodes it: no trimming, no case folding
// and no Unicode changes. Keys other than the four lower-case names are skipped whatever their
// value's type. When a key appears twice, the later value wins.
TEST(ReadOdooConfig, AcceptsObjectsAndArraysAndHoldsTextsExactly) {
  struct Case {
    const char* name;
    const char* json;
    OdooConfig expected;
  };
  const Case cases[] = {
      {"object", R"({"url":"http://h","db":"d","username":"u","password":"p"})", {"http://h", "d", "u", "p"}},
      {"extra keys of any kind are skipped",
       R"({"url":"a","db":"b","username":"c","password":"d","extra":{"nested":[1,null]},"URL":5,"zz":true})",
       {"a", "b", "c", "d"}},
      {"array in field order", R"(["http://h","d","u","p"])", {"http://h", "d", "u", "p"}},
      {"empty texts", R"({"url":"","db":"","username":"","password":""})", {"", "", "", ""}},
      {"blanks, escapes and non-ASCII kept",
       R"({"url":" http://h/ ","db":"d\n","username":"Ünï 😀","password":"a\"b\\"})",
       {" http://h/ ", "d\n", "Ünï 😀", "a\"b\\"}},
      {"a repeated key keeps its last value",
       R"({"url":"first","url":"last","db":"d","username":"u","password":"p"})",
       {"last", "d", "u", "p"}},
  };
  for (const Case& c : cases) {
    const Result<OdooConfig> config = read_odoo_config(json(c.json));
    // The ASSERT stops the test at the first case that fails to parse, because the checks below
    // dereference config. The streamed error() is only evaluated when has_value() is false.
    ASSERT_TRUE(config.has_value()) << c.name << ": " << config.error().message;
    EXPECT_EQ(config->url, c.expected.url) << c.name;
    EXPECT_EQ(config->db, c.expected.db) << c.name;
    EXPECT_EQ(config->username, c.expected.username) << c.name;
    EXPECT_EQ(config->password, c.expected.password) << c.name;
  }
}

// Messages must match the reader's wording byte for byte, and the cases pin the order of its
// checks. An ill-typed value is reported as soon as its key is met, before any missing field is
// looked for. Missing fields are named in field order (url, db, username, password) whatever the
// key order. An array shorter than four names the struct's 4 elements, while a longer one says it
// expected fewer elements.
TEST(ReadOdooConfig, RefusesWithTheReadersTexts) {
  struct Case {
    const char* name;
    const char* json;
    const char* error;
  };
  const Case cases[] = {
      {"empty object", "{}", "missing field `url`"},
      {"no password", R"({"url":"a","db":"b","username":"c"})", "missing field `password`"},
      {"no db", R"({"url":"a","username":"c","password":"d"})", "missing field `db`"},
      {"no username", R"({"url":"a","db":"b","password":"d"})", "missing field `username`"},
      {"missing fields are named in field order", R"({"password":"d","username":"c"})", "missing field `url`"},
      {"null url", R"({"url":null,"db":"b","username":"c","password":"d"})", "invalid type: null, expected a string"},
      {"an ill-typed field wins over a missing one", R"({"db":5})", "invalid type: integer `5`, expected a string"},
      {"key order decides which ill-typed field is named", R"({"url":1,"db":2,"username":"c","password":"d"})",
       "invalid type: integer `2`, expected a string"},
      {"negative integer", R"({"username":-3})", "invalid type: integer `-3`, expected a string"},
      {"boolean", R"({"password":true})", "invalid type: boolean `true`, expected a string"},
      {"floating point", R"({"url":1.5})", "invalid type: floating point `1.5`, expected a string"},
      {"array value", R"({"url":[]})", "invalid type: sequence, expected a string"},
      {"object value", R"({"url":{}})", "invalid type: map, expected a string"},
      {"other capitals are not the field names", R"({"URL":"a","Db":"b","Username":"c","Password":"d"})",
       "missing field `url`"},
      {"three elements", R"(["a","b","c"])", "invalid length 3, expected struct OdooConfig with 4 elements"},
      {"empty array", "[]", "invalid length 0, expected struct OdooConfig with 4 elements"},
      {"five elements", R"(["a","b","c","d","e"])", "invalid length 5, expected fewer elements in array"},
      {"an ill-typed element before the end", R"(["a",2])", "invalid type: integer `2`, expected a string"},
      {"an ill-typed element among five", R"(["a","b","c",null,"e"])", "invalid type: null, expected a string"},
      {"string", R"("http://h")", "invalid type: string \"http://h\", expected struct OdooConfig"},
      {"string with escapes", R"("a\"b")", "invalid type: string \"a\\\"b\", expected struct OdooConfig"},
      {"number", "7", "invalid type: integer `7`, expected struct OdooConfig"},
      {"null", "null", "invalid type: null, expected struct OdooConfig"},
      {"boolean", "false", "invalid type: boolean `false`, expected struct OdooConfig"},
  };
  for (const Case& c : cases) {
    const Result<OdooConfig> config = read_odoo_config(json(c.json));
    ASSERT_FALSE(config.has_value()) << c.name;
    EXPECT_EQ(config.error().message, c.error) << c.name;
  }
}

TEST(Endpoints, CutOnlyTrailingSlashesThenAppendThePath) {
  struct Case {
    const char* url;
    const char* common;
    const char* object;
  };
  const Case cases[] = {
      {"http://h:8069", "http://h:8069/xmlrpc/2/common", "http://h:8069/xmlrpc/2/object"},
      {"http://h:8069///", "http://h:8069/xmlrpc/2/common", "http://h:8069/xmlrpc/2/object"},
      {"http://h/ ", "http://h/ /xmlrpc/2/common", "http://h/ /xmlrpc/2/object"},
      {"http://h/\\", "http://h/\\/xmlrpc/2/common", "http://h/\\/xmlrpc/2/object"},
      {"http://h/odoo/", "http://h/odoo/xmlrpc/2/common", "http://h/odoo/xmlrpc/2/object"},
      {" http://h//x/", " http://h//x/xmlrpc/2/common", " http://h//x/xmlrpc/2/object"},
      {"///", "/xmlrpc/2/common", "/xmlrpc/2/object"},
      {"", "/xmlrpc/2/common", "/xmlrpc/2/object"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(common_endpoint(c.url), c.common) << c.url;
    EXPECT_EQ(object_endpoint(c.url), c.object) << c.url;
  }
}

// make_client keeps the URL's trailing slashes and the db's surrounding blanks as given. Each
// client gets a non-null http member of its own, which is shown by comparing two clients'
// pointers.
TEST(MakeClient, MovesTheTextsOverUnchangedWithItsOwnPool) {
  const auto first = make_client({"http://h///", " d ", "u", "p"});
  const auto second = make_client({"x", "y", "z", "w"});
  EXPECT_EQ(first->url, "http://h///");
  EXPECT_EQ(first->db, " d ");
  EXPECT_EQ(first->username, "u");
  EXPECT_EQ(first->password, "p");
  ASSERT_NE(first->http, nullptr);
  EXPECT_NE(first->http, second->http);
}

}  // namespace
}  // namespace qv::odoo
