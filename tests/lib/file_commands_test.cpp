/*
 * Calls the three file commands directly with JSON arguments and reduces each CommandAnswer to a
 * resolved flag and a body. The results are compared against tables of expected answers. A shared
 * three-sheet workbook is written once per suite into a temporary directory, and single tests add
 * small CSV files beside it. The cases fix which answers come from the file extension alone and
 * how headers and row counts are read from CSV files and workbook sheets. They also fix the exact
 * error texts for missing files, missing sheets and bad arguments.
 */
#include "lib/file_commands.hpp"

#include <gtest/gtest.h>

#include "engine_test_helpers.hpp"
#include "temp_files.hpp"

namespace qv {
namespace {

using test::json;

// Pairs the resolved flag with the body text or the error message, so success and failure compare
// through the same two checks.
struct Expect {
  bool resolved;
  std::string body;
};

class FileCommandsTest : public ::testing::Test {
 protected:
  // Runs once before the suite; the directory is heap-held in a static so it outlives every test,
  // and it is deleted in TearDownTestSuite.
  static void SetUpTestSuite() {
    dir_ = new test::TempDir;
    book_ = dir_->file("book.xlsx");
    // First has a mixed-type header with a repeated name followed by four rows, one holding only a
    // null; Offset starts its data at C3 after two empty rows; Only one holds a single cell.
    ASSERT_TRUE(test::write_workbook(book_, json(R"([
      {"title": "First", "rows": [["Name", "Qty", 2024, 1.5, 0.1, true, null, "Name"], ["a", 1], [null], ["b"], ["c"]]},
      {"title": "Offset", "rows": [[], [], [null, null, "H1", "H2"], [null, null, 1, 2]]},
      {"title": "Only one", "rows": [["solo"]]}])")));
  }
  static void TearDownTestSuite() { delete dir_; }

  static Expect run(CommandAnswer answer) {
    // An answer holding a value resolves with that text; otherwise the error message becomes the
    // body.
    return answer ? Expect{true, *answer} : Expect{false, answer.error().message};
  }

  static test::TempDir* dir_;
  static std::string book_;
};

test::TempDir* FileCommandsTest::dir_ = nullptr;
std::string FileCommandsTest::book_;

void expect_answers(const char* name, const Expect& got, const Expect& want) {
  EXPECT_EQ(got.resolved, want.resolved) << name;
  EXPECT_EQ(got.body, want.body) << name;
}

TEST_F(FileCommandsTest, GetFileSheets) {
  // A path ending in .csv, in any letter case, answers CSV Data without being opened, even when
  // its directory does not exist. An empty path is not treated as CSV, so it fails as a workbook.
  const struct {
    const char* name;
    Value args;
    Expect want;
  } cases[] = {
      {"csv path not opened", Value{{"path", dir_->file("none/DATA.CSV")}}, {true, R"(["CSV Data"])"}},
      {"workbook in order", Value{{"path", book_}}, {true, R"(["First","Offset","Only one"])"}},
      {"missing workbook", Value{{"path", dir_->file("none.xlsx")}}, {false, "Cannot open Excel file"}},
      {"empty path is no CSV path", Value{{"path", ""}}, {false, "Cannot open Excel file"}},
      {"no path",
       json("{}"),
       {false, "invalid args `path` for command `get_file_sheets`: command get_file_sheets missing required key path"}},
  };
  for (const auto& c : cases) expect_answers(c.name, run(get_file_sheets_command(c.args)), c.want);
}

TEST_F(FileCommandsTest, GetFileHeaders) {
  const std::string empty = dir_->write("empty.csv", "");
  // Only the header line is read, so the short second record causes no error.
  const std::string four = dir_->write("four.csv", "a,b,,a\n1,2\n");
  // The byte-order mark is dropped, but the spaces around x are kept.
  const std::string bom = dir_->write("bom.csv", "\xEF\xBB\xBF x ,y\n");
  const std::string bad_header = dir_->write("badhead.csv", "\xFF,b\n1,2\n");
  const std::string text_as_book = dir_->write("text.xlsx", "a,b\n");
  // Workbook headers turn numbers and booleans into text and empty cells into empty strings. A
  // null sheetName selects the first sheet, sheet names match case-sensitively, and path is
  // validated before sheetName.
  const struct {
    const char* name;
    Value args;
    Expect want;
  } cases[] = {
      {"empty CSV", Value{{"path", empty}}, {true, "[]"}},
      {"repeated and empty headers, later faults unseen",
       Value{{"path", four}, {"sheetName", "CSV Data"}},
       {true, R"(["a","b","","a"])"}},
      {"byte-order mark skipped, blanks kept", Value{{"path", bom}}, {true, R"([" x ","y"])"}},
      {"header not UTF-8",
       Value{{"path", bad_header}},
       {false,
        "CSV parse error: record 0 (line 1, field: 0, byte: 0): invalid utf-8: invalid UTF-8 in field 0 near byte "
        "index 0"}},
      {"missing CSV", Value{{"path", dir_->file("gone.csv")}}, {false, "No such file or directory (os error 2)"}},
      {"first sheet when none named",
       Value{{"path", book_}, {"sheetName", nullptr}},
       {true, R"(["Name","Qty","2024","1.5","0.1","true","","Name"])"}},
      {"sheet starting at C3", Value{{"path", book_}, {"sheetName", "Offset"}}, {true, R"(["H1","H2"])"}},
      {"sheet name case counts", Value{{"path", book_}, {"sheetName", "first"}}, {false, "Error reading worksheet"}},
      {"CSV text under another name", Value{{"path", text_as_book}}, {false, "Cannot open Excel file"}},
      {"sheetName a number",
       Value{{"path", book_}, {"sheetName", 5}},
       {false,
        "invalid args `sheetName` for command `get_file_headers`: invalid type: integer `5`, expected a string"}},
      {"path checked first",
       Value{{"path", nullptr}, {"sheetName", 5}},
       {false, "invalid args `path` for command `get_file_headers`: invalid type: null, expected a string"}},
  };
  for (const auto& c : cases) expect_answers(c.name, run(get_file_headers_command(c.args)), c.want);
}

TEST_F(FileCommandsTest, CountFileRows) {
  // Blank lines are skipped, while records with an extra field or invalid UTF-8 still count, so
  // three records follow the header.
  const std::string mixed = dir_->write("mixed.csv", "a,b\n\n1,2\n3,4,5\n\xFF,6\n\n");
  const std::string header_only = dir_->write("header.csv", "a,b\n");
  // Counting does not decode the header, so its invalid UTF-8 does not stop the two data rows from
  // being counted.
  const std::string bad_header = dir_->write("badhead.csv", "\xFF,b\n1,2\n3,4\n");
  // On the workbook, First's null-only row counts, giving four rows after the header, while a
  // sheet holding only a header cell gives 0.
  const struct {
    const char* name;
    Value args;
    Expect want;
  } cases[] = {
      {"failing records count, blank lines do not", Value{{"path", mixed}}, {true, "3"}},
      {"header only", Value{{"path", header_only}}, {true, "0"}},
      {"header not UTF-8 still counts", Value{{"path", bad_header}}, {true, "2"}},
      {"missing CSV", Value{{"path", dir_->file("gone.csv")}}, {false, "No such file or directory (os error 2)"}},
      {"workbook with an empty row inside", Value{{"path", book_}}, {true, "4"}},
      {"only a header cell", Value{{"path", book_}, {"sheetName", "Only one"}}, {true, "0"}},
      {"missing sheet", Value{{"path", book_}, {"sheetName", "Nope"}}, {false, "Error reading worksheet"}},
      {"no path",
       Value{{"sheetName", "x"}},
       {false, "invalid args `path` for command `count_file_rows`: command count_file_rows missing required key path"}},
  };
  for (const auto& c : cases) expect_answers(c.name, run(count_file_rows_command(c.args)), c.want);
}

}  // namespace
}  // namespace qv
