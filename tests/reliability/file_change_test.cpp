// Files that change under a running import: the run counts the rows, then opens the file
// again to send them. Whatever happens in between, every row the second read delivers goes
// to the server exactly once, and a file that can no longer be read ends the run with its
// fixed text before any row is sent. Also workbooks whose sheet part is damaged only at
// its end: no command may act on the rows before the damage.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "fake_odoo_server.hpp"
#include "recording_app.hpp"
#include "temp_files.hpp"
#include "test_workbook.hpp"

namespace qv {
namespace {

namespace tw = test_workbook;

// Records events like RecordingApp and runs `on_counted` once, when the run announces the
// number of rows it found: between the counting read and the sending read.
class ChangingApp final : public shell::AppHandle {
 public:
  explicit ChangingApp(std::function<void()> on_counted) : on_counted_(std::move(on_counted)) {}
  bool emit(std::string_view name, std::string payload_json) override {
    if (on_counted_ && payload_json.find("\"Found ") != std::string::npos) std::exchange(on_counted_, nullptr)();
    return recorder_.emit(name, std::move(payload_json));
  }
  [[nodiscard]] std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const auto& e : recorder_.events()) out.push_back(e.value["message"].get<std::string>());
    return out;
  }
  [[nodiscard]] Value last_payload() const {
    const auto events = recorder_.events();
    return events.empty() ? Value() : events.back().value;
  }

 private:
  std::function<void()> on_counted_;
  test::RecordingApp recorder_;
};

std::string csv_rows(std::size_t from, std::size_t to) {
  std::string text = "Name,Ref\n";
  for (std::size_t i = from; i < to; ++i) text += "n" + std::to_string(i) + ",r" + std::to_string(i) + "\n";
  return text;
}

// <row>s of a sheet: a header row (Name, Ref) and `rows` data rows.
std::string sheet_rows(std::size_t rows) {
  std::string xml =
      R"(<row r="1"><c r="A1" t="inlineStr"><is><t>Name</t></is></c><c r="B1" t="inlineStr"><is><t>Ref</t></is></c></row>)";
  for (std::size_t i = 0; i < rows; ++i) {
    const std::string r = std::to_string(i + 2);
    xml += "<row r=\"" + r + "\"><c r=\"A" + r + "\" t=\"inlineStr\"><is><t>n" + std::to_string(i) +
           "</t></is></c><c r=\"B" + r + "\" t=\"inlineStr\"><is><t>r" + std::to_string(i) + "</t></is></c></row>";
  }
  return xml;
}

void write_sheet(const std::string& path, const std::string& sheet_xml) {
  tw::Workbook book;
  book.sheets.push_back({"Data", sheet_xml});
  book.write(path);
}

// A sheet of `rows` rows whose cells are all shared strings: Name, Ref, then n{i} and r{i}
// of each row, in that order.
std::string shared_sheet_rows(std::size_t rows) {
  const auto cell = [](char column, std::size_t row, std::size_t index) {
    return std::string("<c r=\"") + column + std::to_string(row) + "\" t=\"s\"><v>" + std::to_string(index) +
           "</v></c>";
  };
  std::string xml = "<row r=\"1\">" + cell('A', 1, 0) + cell('B', 1, 1) + "</row>";
  for (std::size_t i = 0; i < rows; ++i)
    xml += "<row r=\"" + std::to_string(i + 2) + "\">" + cell('A', i + 2, 2 + 2 * i) + cell('B', i + 2, 3 + 2 * i) +
           "</row>";
  return xml;
}

// That sheet, stored alike every time, with a table of its first `count` strings whose refs
// are numbered from `first_ref`.
void write_shared_sheet(const std::string& path, std::size_t first_ref, std::size_t count, std::size_t rows = 10) {
  std::vector<std::string> texts = {"Name", "Ref"};
  for (std::size_t i = 0; i < rows; ++i) {
    texts.push_back("n" + std::to_string(i));
    texts.push_back("r" + std::to_string(first_ref + i));
  }
  texts.resize(count);
  tw::Workbook book;
  book.sheets.push_back({"Data", tw::worksheet(shared_sheet_rows(rows))});
  book.shared_strings = tw::shared_strings(texts);
  book.write(path);
}

// The sheet of `rows` good rows whose part breaks off, not well-formed, after them.
std::string damaged_at_end(std::size_t rows) {
  return "<worksheet xmlns=\"" + std::string(tw::main_ns) + "\"><sheetData>" + sheet_rows(rows) +
         R"(<row r="999"><c r="A999"><v>1</v></c></row><row r="1000"><c r="A1000"><v>2</v></c><<<)";
}

Value args_for(const test::FakeOdooServer& server, const std::string& path) {
  return Value{{"odooConfig", server.config_json()},
               {"filePath", path},
               {"sheetName", nullptr},
               {"model", "res.partner"},
               {"mapping", Value{{"Name", {{"odoo_field", "name"}}}, {"Ref", {{"odoo_field", "ref"}}}}},
               {"batchSize", 4}};
}

TEST(FileChangedDuringImport, EveryRowOfTheSecondReadIsSentOnceOrTheRunStopsBeforeSending) {
  test::TempDir dir;
  struct Case {
    const char* name;
    const char* file;
    std::function<void(const std::string& path)> write_first;
    std::function<void(const std::string& path)> change;
    const char* rejection;  // null: the run resolves
    std::size_t first_ref;  // the refs r{first_ref}.. r{last_ref - 1} reach the server once each
    std::size_t last_ref;
  };
  const auto write_csv = [&](std::size_t from, std::size_t to) {
    return
        [=](const std::string& path) { std::ofstream(path, std::ios::binary | std::ios::trunc) << csv_rows(from, to); };
  };
  const auto remove = [](const std::string& path) { std::filesystem::remove(path); };
  const Case cases[] = {
      {"CSV deleted", "rows.csv", write_csv(0, 10), remove, "No such file or directory (os error 2)", 0, 0},
      {"CSV cut to three rows", "rows.csv", write_csv(0, 10), write_csv(0, 3), nullptr, 0, 3},
      {"CSV grown to fifteen rows", "rows.csv", write_csv(0, 10), write_csv(0, 15), nullptr, 0, 15},
      {"CSV replaced by other rows", "rows.csv", write_csv(0, 10), write_csv(20, 30), nullptr, 20, 30},
      {"CSV given a record with a missing field", "rows.csv", write_csv(0, 10),
       [](const std::string& path) {
         std::ofstream(path, std::ios::binary | std::ios::trunc) << "Name,Ref\nn0,r0\nbroken\n";
       },
       "CSV error: record 2 (line: 3, byte: 15): found record with 1 fields, but the previous record has 2 fields", 0,
       0},
      {"workbook deleted", "rows.xlsx",
       [](const std::string& path) { write_sheet(path, tw::worksheet(sheet_rows(10))); }, remove,
       "Cannot open Excel file", 0, 0},
      {"workbook damaged after its rows", "rows.xlsx",
       [](const std::string& path) { write_sheet(path, tw::worksheet(sheet_rows(10))); },
       [](const std::string& path) { write_sheet(path, damaged_at_end(10)); }, "Error reading worksheet", 0, 0},
      {"workbook cut to three rows", "rows.xlsx",
       [](const std::string& path) { write_sheet(path, tw::worksheet(sheet_rows(10))); },
       [](const std::string& path) { write_sheet(path, tw::worksheet(sheet_rows(3))); }, nullptr, 0, 3},
      {"workbook grown to fifteen rows", "rows.xlsx",
       [](const std::string& path) { write_sheet(path, tw::worksheet(sheet_rows(10))); },
       [](const std::string& path) { write_sheet(path, tw::worksheet(sheet_rows(15))); }, nullptr, 0, 15},
      // The sheet part stays as it was counted; the table its cells refer to changes.
      {"workbook given other shared strings", "rows.xlsx",
       [](const std::string& path) { write_shared_sheet(path, 0, 22); },
       [](const std::string& path) { write_shared_sheet(path, 20, 22); }, nullptr, 20, 30},
      {"workbook turned into text", "rows.xlsx",
       [](const std::string& path) { write_sheet(path, tw::worksheet(sheet_rows(10))); }, write_csv(0, 10),
       "Cannot open Excel file", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::FakeOdooServer server;
    const std::string path = dir.file(c.file);
    c.write_first(path);
    auto app = std::make_shared<ChangingApp>([&] { c.change(path); });

    const auto outcome = test::dispatch_and_wait("start_import", args_for(server, path), app);
    ASSERT_TRUE(outcome.answered);
    const auto messages = app->messages();
    ASSERT_GE(messages.size(), 2u);
    EXPECT_EQ(messages[1], "Found 10 records. Starting streaming import...");
    if (c.rejection) {
      EXPECT_FALSE(outcome.resolved);
      EXPECT_EQ(outcome.body, c.rejection);
      // The last thing the user saw stays the count.
      EXPECT_EQ(messages.back(), "Found 10 records. Starting streaming import...");
      EXPECT_TRUE(server.load_calls().empty());
      continue;
    }
    EXPECT_TRUE(outcome.resolved) << outcome.body;
    std::map<std::string, int> expected;
    for (std::size_t i = c.first_ref; i < c.last_ref; ++i) expected["r" + std::to_string(i)] = 1;
    EXPECT_EQ(server.load_values("ref"), expected);
    const Value summary = app->last_payload();
    EXPECT_EQ(summary["progress"], 1.0);
    EXPECT_TRUE(summary["errors"].empty());
  }
}

// A sheet stored as it was counted whose table no longer holds the strings of its later
// rows: the run stops before any row is sent, although the rows before the first missing
// string could be read. With batches of four and three in flight, rows read past the
// twelfth would have reached the server.
TEST(FileChangedDuringImport, ASheetWhoseTableWasCutSendsNothing) {
  test::TempDir dir;
  test::FakeOdooServer server;
  const std::string path = dir.file("rows.xlsx");
  write_shared_sheet(path, 0, 82, 40);
  auto app = std::make_shared<ChangingApp>([&] { write_shared_sheet(path, 0, 62, 40); });
  const auto outcome = test::dispatch_and_wait("start_import", args_for(server, path), app);
  ASSERT_TRUE(outcome.answered);
  EXPECT_FALSE(outcome.resolved);
  EXPECT_EQ(outcome.body, "Error reading worksheet");
  EXPECT_EQ(app->messages().back(), "Found 40 records. Starting streaming import...");
  EXPECT_TRUE(server.load_calls().empty());
}

// Damage that only the end of the sheet part shows: the rows before it are never acted on.
TEST(SheetDamagedAtItsEnd, EveryCommandAnswersTheFixedTextAndNothingIsSent) {
  test::TempDir dir;
  test::FakeOdooServer server;
  const std::string path = dir.file("late.xlsx");
  write_sheet(path, damaged_at_end(50));
  const Value sheet = "Data";
  struct Case {
    const char* command;
    Value args;
    bool resolved;
    const char* body;
  };
  const Case cases[] = {
      {"get_file_sheets", Value{{"path", path}}, true, R"(["Data"])"},
      {"get_file_headers", Value{{"path", path}, {"sheetName", sheet}}, false, "Error reading worksheet"},
      {"count_file_rows", Value{{"path", path}, {"sheetName", sheet}}, false, "Error reading worksheet"},
      {"validate_import",
       Value{
           {"odooConfig", server.config_json()},
           {"filePath", path},
           {"sheetName", sheet},
           {"model", "res.partner"},
           {"mapping",
            Value{{"Name", {{"odoo_field", "name"}, {"lookup", {{"model", "res.partner"}, {"key_field", "name"}}}}}}}},
       true, R"({"total_rows":0,"errors":[]})"},
      {"start_import", args_for(server, path), false, "Error reading worksheet"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    auto app = std::make_shared<test::RecordingApp>();
    const auto outcome = test::dispatch_and_wait(c.command, c.args, app);
    ASSERT_TRUE(outcome.answered);
    EXPECT_EQ(outcome.resolved, c.resolved);
    EXPECT_EQ(outcome.body, c.body);
  }
  EXPECT_TRUE(server.load_calls().empty());
}

}  // namespace
}  // namespace qv
