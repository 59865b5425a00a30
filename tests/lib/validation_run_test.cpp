/*
 * Runs the validate_import command end to end against a fake server. A run logs in, then probes
 * the target model with a search_read for id 0 over "id" and every mapped field. It then reads
 * each lookup model once and scans the file, checking each active lookup cell against the table it
 * read. A resolved answer is {"total_rows", "errors"}. Server failures become findings, leave
 * total_rows at 0 and skip the scan. Bad arguments and failed log-ins reject. The message helpers
 * rebuild expected texts whose row numbers are file rows, with the header as row 1.
 */
#include "lib/validation_run.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "engine_test_helpers.hpp"
#include "temp_files.hpp"

namespace qv {
namespace {

using test::json;

struct Answer {
  bool resolved = false;
  std::string body;
  std::uint64_t total_rows = 0;
  std::vector<std::string> errors;
};

// Sheet defaults to "CSV Data"; a failed outcome leaves total_rows 0 and errors empty, and only
// body then matters.
Answer validate(const test::FakeOdooServer& server, const std::string& path, const Value& mapping,
                Value sheet = "CSV Data") {
  const Value args = test::import_args(server, path, mapping, -1, std::move(sheet));
  const auto outcome = test::dispatch_and_wait("validate_import", args);
  EXPECT_TRUE(outcome.handled && outcome.answered);
  // Body is kept either way: on rejection it carries the rejection text, on resolution the raw
  // JSON.
  Answer answer{outcome.resolved, outcome.body, 0, {}};
  if (outcome.resolved) {
    const Value result = json(outcome.body);
    answer.total_rows = result["total_rows"].get<std::uint64_t>();
    answer.errors = result["errors"].get<std::vector<std::string>>();
  }
  return answer;
}

std::string unreadable(std::uint64_t row, const std::string& error) {
  return "[Baris " + std::to_string(row) + "] Baris tidak dapat dibaca: " + error;
}

// Model and key field default to the lookup in kProductLookup.
std::string not_found(std::uint64_t row, const std::string& value, const std::string& model = "product.product",
                      const std::string& key_field = "name") {
  return "[Baris " + std::to_string(row) + "] Nilai '" + value + "' tidak ditemukan di database Odoo (Model '" + model +
         "', Field '" + key_field + "')";
}

// One lookup column (Product) and one plain column (Name), both active.
const char* const kProductLookup =
    R"({"Product":{"odoo_field":"product_id","lookup":{"model":"product.product","key_field":"name"}},"Name":{"odoo_field":"name"}})";

class ValidationRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Record 2 has an empty name. The blank-cell cases below show that blank cells are never
    // checked against it.
    server_.set_records("product.product", {test::record(1, "name", "Widget"), test::record(2, "name", "")});
  }
  test::FakeOdooServer server_;
  test::TempDir dir_;
};

TEST_F(ValidationRunTest, ProbesTheTargetModelReadsLookupsAndChecksCells) {
  const std::string path = dir_.write("a.csv", "Name,Product\na,Widget\nb,Gizmo\n");
  const auto answer = validate(server_, path, json(kProductLookup));
  ASSERT_TRUE(answer.resolved) << answer.body;
  // The header is row 1, so "Gizmo" on the third file line is reported as row 3, and "Widget"
  // matches record 1.
  EXPECT_EQ(answer.body, R"({"total_rows":2,"errors":[")" + not_found(3, "Gizmo") + R"("]})");
  const auto reads = server_.search_read_calls();
  ASSERT_EQ(reads.size(), 2u);
  EXPECT_EQ(reads[0].model, "res.partner");
  // A domain matching id 0 lets the probe test the model and its fields without needing any record
  // to exist.
  EXPECT_EQ(reads[0].domain, json(R"([["id","=",0]])"));
  // "id" and every field the mapping writes, so a misspelt field fails the probe.
  ASSERT_FALSE(reads[0].fields.empty());
  EXPECT_EQ(reads[0].fields[0], "id");
  EXPECT_EQ(std::set<std::string>(reads[0].fields.begin(), reads[0].fields.end()),
            (std::set<std::string>{"id", "name", "product_id"}));
  EXPECT_EQ(reads[0].fields.size(), 3u);
  EXPECT_EQ(reads[1].model, "product.product");
  // The lookup read has no filter and asks only for id and the key field, so the whole table is
  // cached once.
  EXPECT_EQ(reads[1].domain, Value::array());
  EXPECT_EQ(reads[1].fields, (std::vector<std::string>{"id", "name"}));
}

TEST_F(ValidationRunTest, ServerFailuresAreFindingsAndStopTheScan) {
  const std::string bad = "Respon tidak sesuai format array.";
  struct Case {
    const char* name;
    std::function<void(test::FakeOdooServer&)> script;
    const char* mapping;
    std::set<std::string> errors;  // a set: lookup messages follow the map's order
    std::size_t reads;
  };
  // reads counts search_read calls: the probe plus one per lookup. Both lookups are still read
  // after the first fails, and a lookup on an inactive entry (empty odoo_field) is read and
  // reported too.
  const std::vector<Case> cases = {
      {"wrong target model, good lookup",
       [](test::FakeOdooServer& s) { s.on_search_read("res.partner", test::Reply::value(false)); },
       kProductLookup,
       {"Model target Odoo 'res.partner' gagal divalidasi. Cek penulisan, detail: " + bad},
       2},
      {"two failing lookups",
       [](test::FakeOdooServer& s) {
         // A number and an object both count as non-array replies, giving the same detail text as
         // false or null.
         s.on_search_read("x.one", test::Reply::value(1));
         s.on_search_read("x.two", test::Reply::value(Value::object()));
       },
       R"({"A":{"odoo_field":"a","lookup":{"model":"x.one","key_field":"k"}},"B":{"odoo_field":"b","lookup":{"model":"x.two","key_field":"k"}}})",
       {"Lookup Model 'x.one' (untuk kolom 'A') gagal diakses. Detail: " + bad,
        "Lookup Model 'x.two' (untuk kolom 'B') gagal diakses. Detail: " + bad},
       3},
      {"an inactive entry's missing lookup model",
       [](test::FakeOdooServer& s) { s.on_search_read("no.such", test::Reply::value(nullptr)); },
       R"({"Product":{"odoo_field":"","lookup":{"model":"no.such","key_field":"name"}}})",
       {"Lookup Model 'no.such' (untuk kolom 'Product') gagal diakses. Detail: " + bad},
       2},
  };
  // Every cell of this file would be reported if it were scanned.
  const std::string path = dir_.write("unknown.csv", "Name,Product,A,B\na,Gizmo,q,q\n");
  for (const auto& c : cases) {
    test::FakeOdooServer server;
    c.script(server);
    const auto answer = validate(server, path, json(c.mapping));
    ASSERT_TRUE(answer.resolved) << c.name << ": " << answer.body;
    // total_rows 0 shows that the scan never ran, even though every cell of the file would fail.
    EXPECT_EQ(answer.total_rows, 0u) << c.name;
    EXPECT_EQ(answer.errors.size(), c.errors.size()) << c.name;
    EXPECT_EQ(std::set<std::string>(answer.errors.begin(), answer.errors.end()), c.errors) << c.name;
    EXPECT_EQ(server.search_read_calls().size(), c.reads) << c.name;
  }
}

TEST_F(ValidationRunTest, TargetModelMessageComesFirst) {
  server_.on_search_read("res.partner", test::Reply::value(false));
  server_.on_search_read("product.product", test::Reply::value(false));
  // The file does not exist, yet both server findings are returned, with the target model finding
  // placed first.
  const auto answer = validate(server_, dir_.file("none.csv"), json(kProductLookup));
  ASSERT_EQ(answer.errors.size(), 2u);
  EXPECT_TRUE(answer.errors[0].starts_with("Model target Odoo 'res.partner'"));
  EXPECT_TRUE(answer.errors[1].starts_with("Lookup Model 'product.product' (untuk kolom 'Product')"));
}

TEST_F(ValidationRunTest, LogInFailureRejects) {
  server_.on_authenticate(test::Reply::value(false));
  const auto answer = validate(server_, dir_.file("none.csv"), json(kProductLookup));
  EXPECT_FALSE(answer.resolved);
  EXPECT_EQ(answer.body, "Akses Ditolak: Cek Username dan Password Anda.");
  // A failed log-in stops everything after authenticate; no probe or lookup read is made.
  EXPECT_EQ(server_.methods(), std::vector<std::string>{"authenticate"});
}

TEST_F(ValidationRunTest, CsvScans) {
  struct Case {
    const char* name;
    std::string text;
    const char* mapping;
    std::uint64_t total_rows;
    std::vector<std::string> errors;
  };
  // Row counts include unreadable records, and blank lines add no row: in the first case, three
  // records give total_rows 3.
  const std::vector<Case> cases = {
      {"no lookups: rows counted, failing records too",
       "Name,Product\na,b\nc,d,e\n\n\nf,g\n",
       R"({"Name":{"odoo_field":"name"}})",
       3,
       {unreadable(3,
                   "CSV error: record 2 (line: 3, byte: 17): found record with 3 fields, but the previous "
                   "record has 2 fields")}},
      {"a record with a field too many is counted, reported and not tested",
       "Name,Product\na,Gizmo1\nb,Gizmo2\nc,Gizmo3,extra\nd,Gizmo4\n",
       kProductLookup,
       4,
       {not_found(2, "Gizmo1"), not_found(3, "Gizmo2"),
        unreadable(4,
                   "CSV error: record 3 (line: 4, byte: 31): found record with 3 fields, but the previous "
                   "record has 2 fields"),
        not_found(5, "Gizmo4")}},
      {"invalid UTF-8 record is counted, reported and not tested",
       "Name,Product\na,\xFF\nb,Gizmo\n",
       kProductLookup,
       2,
       {unreadable(2,
                   "CSV parse error: record 1 (line 2, field: 1, byte: 13): invalid utf-8: invalid UTF-8 in field "
                   "1 near byte index 0"),
        not_found(3, "Gizmo")}},
      {"blanks trimmed, blank cells never reported",
       "Name,Product\na,   \nb, Widget \nc,\" Gizmo \"\nd,\xC2\xA0Gizmo\xE3\x80\x80\ne,\n",
       kProductLookup,
       5,
       {not_found(4, "Gizmo"), not_found(5, "Gizmo")}},
      {"the first of two equal headers is tested",
       "Product,Product\nWidget,Gizmo\nGizmo,Widget\n",
       R"({"Product":{"odoo_field":"p","lookup":{"model":"product.product","key_field":"name"}}})",
       2,
       {not_found(3, "Gizmo")}},
      {"an inactive entry is not tested",
       "Product\nGizmo\n",
       R"({"Product":{"odoo_field":"","lookup":{"model":"product.product","key_field":"name"}}})",
       1,
       {}},
      {"a column the file lacks is skipped",
       "Name\na\n",
       R"({"Product":{"odoo_field":"p","lookup":{"model":"product.product","key_field":"name"}}})",
       1,
       {}},
      {"empty file", "", kProductLookup, 0, {}},
  };
  // The same scan.csv is overwritten for each case while the SetUp records stay in place.
  for (const auto& c : cases) {
    const auto answer = validate(server_, dir_.write("scan.csv", c.text), json(c.mapping));
    ASSERT_TRUE(answer.resolved) << c.name << ": " << answer.body;
    EXPECT_EQ(answer.total_rows, c.total_rows) << c.name;
    EXPECT_EQ(answer.errors, c.errors) << c.name;
  }
}

TEST_F(ValidationRunTest, VanishedFileGivesNothing) {
  const auto answer = validate(server_, dir_.file("vanished.csv"), json(kProductLookup));
  // A missing file resolves with zero rows and no findings instead of rejecting.
  ASSERT_TRUE(answer.resolved);
  EXPECT_EQ(answer.body, R"({"total_rows":0,"errors":[]})");
}

TEST_F(ValidationRunTest, AtMostOneHundredNotFoundMessages) {
  const std::string path = dir_.write(
      "many.csv", test::csv_text("Product", 150, [](std::size_t i) { return "missing" + std::to_string(i); }));
  const auto answer = validate(server_, path, json(kProductLookup));
  ASSERT_TRUE(answer.resolved);
  EXPECT_EQ(answer.total_rows, 150u);
  // Scanning goes on after the cap, so total_rows is still 150; only the first 100 messages, for
  // rows 2 to 101, are kept.
  ASSERT_EQ(answer.errors.size(), kMaxValidationMessages);
  EXPECT_EQ(answer.errors.front(), not_found(2, "missing0"));
  EXPECT_EQ(answer.errors.back(), not_found(101, "missing99"));
}

// Unreadable records and missing values share the cap, in row order.
TEST_F(ValidationRunTest, UnreadableRecordsCountTowardsTheCap) {
  std::string text = "Product,Name\n";
  // Rows 2–61 are not-found values. Rows 62–121 are one-field records against a two-field header,
  // so each is unreadable.
  for (int i = 0; i < 60; ++i) text += "missing" + std::to_string(i) + ",n\n";
  for (int i = 0; i < 60; ++i) text += "short\n";
  const auto answer = validate(server_, dir_.write("mixed.csv", text), json(kProductLookup));
  ASSERT_TRUE(answer.resolved);
  EXPECT_EQ(answer.total_rows, 120u);
  ASSERT_EQ(answer.errors.size(), kMaxValidationMessages);
  // errors[59] is row 61, the last missing value; entries 60–99 then cover unreadable rows 62–101
  // before the cap is reached.
  EXPECT_EQ(answer.errors[59], not_found(61, "missing59"));
  EXPECT_TRUE(answer.errors[60].starts_with("[Baris 62] Baris tidak dapat dibaca: CSV error: record 61 "))
      << answer.errors[60];
  EXPECT_TRUE(answer.errors.back().starts_with("[Baris 101] Baris tidak dapat dibaca: ")) << answer.errors.back();
}

TEST_F(ValidationRunTest, WorkbookCellsAsText) {
  // Key 12 is stored as an integer on the server; "A1" is stored as text.
  server_.set_records("product.product", {test::record(1, "code", 12), test::record(2, "code", "A1")});
  const char* mapping =
      R"({"Code":{"odoo_field":"product_id","lookup":{"model":"product.product","key_field":"code"}}})";
  const std::string path = dir_.file("codes.xlsx");
  ASSERT_TRUE(test::write_workbook(
      path, json(R"([{"title":"First","rows":[["Code","Other"],[12,1],[true,2],["12",3],["A1",4],[null,5],[" B2 ",6],)"
                 R"([12.5,7],[13,8]]}])")));
  // A null sheet name still reads the workbook's only sheet, as the eight counted rows show.
  const auto answer = validate(server_, path, json(mapping), nullptr);
  ASSERT_TRUE(answer.resolved) << answer.body;
  EXPECT_EQ(answer.total_rows, 8u);
  // The workbook's 12 is the text 12, as the import sends it, so it matches the integer key.
  EXPECT_EQ(answer.errors, (std::vector<std::string>{not_found(7, "B2", "product.product", "code"),
                                                     not_found(8, "12.5", "product.product", "code"),
                                                     not_found(9, "13", "product.product", "code")}));
  // An unknown sheet resolves empty instead of producing a finding or a rejection.
  const auto unreadable = validate(server_, path, json(mapping), "Missing");
  EXPECT_EQ(unreadable.body, R"({"total_rows":0,"errors":[]})");
}

TEST_F(ValidationRunTest, ArgumentErrors) {
  const Value good = test::import_args(server_, "a.csv", json(kProductLookup), -1);
  struct Case {
    const char* key;
    Value value;
    bool remove;
    const char* text;
  };
  // Each case either removes one key or replaces its value in an otherwise valid argument object,
  // and expects that exact rejection text.
  const Case cases[] = {
      {"odooConfig", nullptr, true,
       "invalid args `odooConfig` for command `validate_import`: command validate_import missing required key "
       "odooConfig"},
      {"odooConfig", json(R"(["u","d","n"])"), false,
       "invalid args `odooConfig` for command `validate_import`: invalid length 3, expected struct OdooConfig with 4 "
       "elements"},
      {"filePath", nullptr, true,
       "invalid args `filePath` for command `validate_import`: command validate_import missing required key filePath"},
      {"sheetName", json("[]"), false,
       "invalid args `sheetName` for command `validate_import`: invalid type: sequence, expected a string"},
      {"model", 1.5, false,
       "invalid args `model` for command `validate_import`: invalid type: floating point `1.5`, expected a string"},
      {"mapping", nullptr, false,
       "invalid args `mapping` for command `validate_import`: invalid type: null, expected a map"},
      {"mapping", nullptr, true,
       "invalid args `mapping` for command `validate_import`: command validate_import missing required key mapping"},
  };
  for (const auto& c : cases) {
    Value args = good;
    if (c.remove) {
      args.erase(c.key);
    } else {
      args[c.key] = c.value;
    }
    const auto outcome = test::dispatch_and_wait("validate_import", args);
    EXPECT_FALSE(outcome.resolved) << c.key;
    EXPECT_EQ(outcome.body, c.text) << c.key;
  }
  Value no_sheet = good;
  no_sheet.erase("sheetName");
  // sheetName is optional; dropping it still resolves.
  EXPECT_TRUE(test::dispatch_and_wait("validate_import", no_sheet).resolved);
  // Every malformed call is rejected before any server contact, so the three recorded methods all
  // come from the final call.
  EXPECT_EQ(server_.methods().size(), 3u) << "only the last call reached the server";
}

// Called directly with an empty table for column "C", so any value is not found.
TEST(CheckLookupValue, StopsAddingAtOneHundred) {
  LookupCache cache;
  cache.emplace("C", LookupTable{});
  const LookupConfig lookup{"m", "k"};
  std::vector<std::string> errors(99, "earlier");
  // With 99 messages already present, one more fits and brings the list to 100.
  check_lookup_value(7, "C", "x", lookup, cache, errors);
  ASSERT_EQ(errors.size(), 100u);
  EXPECT_EQ(errors.back(), "[Baris 7] Nilai 'x' tidak ditemukan di database Odoo (Model 'm', Field 'k')");
  check_lookup_value(8, "C", "y", lookup, cache, errors);
  // At 100 the new finding is dropped; the list does not grow.
  EXPECT_EQ(errors.size(), 100u);
}

}  // namespace
}  // namespace qv
