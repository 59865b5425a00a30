/*
 * Reads CSV files and generated workbooks through RowSource and records each pass as text lines,
 * so column selection, boolean marking, unreadable records and console output can be compared as
 * plain values. For CSV, a repeated header resolves to its leftmost column, a bad record appears
 * in place as a "! " line and reading carries on, and applies_outcomes_while_reading is true. For
 * workbooks, the rightmost header wins, boolean cells are marked, a skipped row number still
 * yields an empty row, and the detected headers are printed on counting and reading but not by
 * headers().
 */
#include "lib/row_source.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "test_workbook.hpp"

namespace qv {
namespace {

namespace tw = test_workbook;

// What one pass handed out, a line an event: a row's cells joined by "|" (a boolean cell
// marked "?"), or "! " and the text of a record that could not be read.
struct Pass {
  std::vector<std::string> lines;
  std::string error;   // the pass's own failure, if any
  std::string output;  // what it wrote to standard output
};

// Errors from read_rows land in Pass::error instead of failing the test, so callers can check the
// failure text themselves.
Pass pass_over(const RowSource& source, const std::vector<std::string>& columns) {
  Pass pass;
  RowVisitor visitor;
  visitor.row = [&](const RowCells& row) {
    std::string line;
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (i != 0) line += '|';
      line.append(row.text(i));
      if (row.is_boolean(i)) line += '?';
    }
    pass.lines.push_back(line);
  };
  // Returning success lets the pass continue past a bad record; the "unreadable records" case
  // depends on this to reach the later "3|4" row.
  visitor.unreadable = [&](const Error& error) -> Result<void> {
    pass.lines.push_back("! " + error.message);
    return {};
  };
  // Captures stdout only around read_rows, so anything printed while opening the source is not
  // counted.
  testing::internal::CaptureStdout();
  const auto read = source.read_rows(columns, visitor);
  pass.output = testing::internal::GetCapturedStdout();
  if (!read) pass.error = read.error().message;
  return pass;
}

std::string write_csv(const tw::TempDir& dir, const std::string& content) {
  const std::string path = dir.file("rows.csv");
  std::ofstream(path, std::ios::binary) << content;
  return path;
}

using tw::text_cell;

TEST(RowSource, CsvRowsByTheLeftmostHeaderWithUnreadableRecordsInPlace) {
  struct Case {
    const char* name;
    std::string content;
    std::vector<std::string> columns;
    std::vector<std::string> lines;
  };
  // For example, "a,b / 1,2" asked for {"b","z","a"} gives "2||1": the requested order is kept and
  // the absent "z" becomes an empty cell.
  const Case cases[] = {
      {"asked order, a missing header empty", "a,b\n1,2\n", {"b", "z", "a"}, {"2||1"}},
      {"a shared header feeds from its leftmost column", "a,b,a\n1,2,3\n", {"a"}, {"1"}},
      {"no columns asked", "a\n1\n2\n", {}, {"", ""}},
      {"unreadable records",
       "a,b\n1\n3,4\n",
       {"a", "b"},
       {"! CSV error: record 1 (line: 2, byte: 4): found record with 1 fields, but the previous record has 2 fields",
        "3|4"}},
  };
  for (const auto& c : cases) {
    tw::TempDir dir;
    // No sheet name is passed; the CSV cases rely on the single built-in sheet.
    const auto source = open_row_source(write_csv(dir, c.content), std::nullopt);
    const Pass pass = pass_over(*source, c.columns);
    EXPECT_EQ(pass.lines, c.lines) << c.name;
    EXPECT_EQ(pass.error, "") << c.name;
    EXPECT_EQ(pass.output, "") << c.name;
    // Every case is checked for an empty error and no console output, including the one with a bad
    // record.
    EXPECT_TRUE(source->applies_outcomes_while_reading()) << c.name;
  }
}

TEST(RowSource, CsvHeadersCountAndSheet) {
  tw::TempDir dir;
  // The sheet name "ignored" has no effect for CSV; count_rows gives 2 because the short record
  // "3" is still counted.
  const auto source = open_row_source(write_csv(dir, "a,b\n1,2\n3\n"), "ignored");
  EXPECT_EQ(source->sheet_names(), (std::vector<std::string>{"CSV Data"}));
  EXPECT_EQ(source->headers(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(source->count_rows(), 2u);

  // The upper-case .CSV extension is still opened as CSV; sheet_names succeeds before any file
  // access, while counting and reading both report the OS error.
  const auto missing = open_row_source(dir.file("missing.CSV"), std::nullopt);
  EXPECT_EQ(missing->sheet_names(), (std::vector<std::string>{"CSV Data"}));
  EXPECT_EQ(missing->count_rows().error().message, "No such file or directory (os error 2)");
  EXPECT_EQ(pass_over(*missing, {"a"}).error, "No such file or directory (os error 2)");
}

TEST(RowSource, WorkbookRowsByTheRightmostHeaderWithBooleansMarked) {
  tw::Workbook book;
  // Header a, b, a in A1:C1; row 2 holds text, a boolean true and 2.5; row 3 is absent; row 4 has
  // only C4 = 7.
  book.sheets.push_back({"Data", tw::worksheet("<row r=\"1\">" + text_cell("A1", "a") + text_cell("B1", "b") +
                                               text_cell("C1", "a") + "</row><row r=\"2\">" + text_cell("A2", "left") +
                                               "<c r=\"B2\" t=\"b\"><v>1</v></c><c r=\"C2\"><v>2.5</v></c></row>"
                                               "<row r=\"4\"><c r=\"C4\"><v>7</v></c></row>")});
  tw::TempDir dir;
  const std::string path = dir.file("book.xlsx");
  book.write(path);
  const auto source = open_row_source(path, std::nullopt);
  EXPECT_FALSE(source->applies_outcomes_while_reading());
  EXPECT_EQ(source->sheet_names(), (std::vector<std::string>{"Data"}));

  const std::string detected = "\xF0\x9F\x93\x9D Detected Headers: [\"a\", \"b\", \"a\"]\n";
  testing::internal::CaptureStdout();
  // headers() prints nothing, whereas count_rows below prints the detected-headers line once.
  EXPECT_EQ(source->headers(), (std::vector<std::string>{"a", "b", "a"}));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  testing::internal::CaptureStdout();
  // Three rows are counted: 2, 3 and 4. The missing row 3 between them still counts.
  EXPECT_EQ(source->count_rows(), 3u);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), detected);

  const Pass pass = pass_over(*source, {"a", "b", "z"});
  // "a" reads column C, giving 2.5 and 7; "b" gives "true?" as a marked boolean; "z" is empty; the
  // gap row comes out as "||".
  EXPECT_EQ(pass.lines, (std::vector<std::string>{"2.5|true?|", "||", "7||"}));
  EXPECT_EQ(pass.error, "");
  EXPECT_EQ(pass.output, detected);

  // An unknown sheet name does not fail at open; it fails only when reading starts.
  const auto unnamed = open_row_source(path, "Nope");
  EXPECT_EQ(pass_over(*unnamed, {"a"}).error, "Error reading worksheet");
  EXPECT_EQ(open_row_source(dir.file("missing.xlsx"), std::nullopt)->count_rows().error().message,
            "Cannot open Excel file");
}

}  // namespace
}  // namespace qv
