/*
 * Exercises the file-reading layer: the CSV path test, opening a CSV reader, the three conversions
 * of one workbook cell (header text, JSON row value, text for the server) and the sheet operations
 * that list names, read headers, read the table, count rows and stream rows. Workbook cases are
 * built as XML fragments with the cell and row helpers, wrapped by book_of or the test_workbook
 * helpers, written into a temporary directory and read back by path. run_all calls the four sheet
 * operations in a fixed order, each inside its own standard-output capture. expect_sheet then
 * checks that they agree with one another and with the expected JSON.
 */
#include "lib/file_sources.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "platform/value/json_write.hpp"
#include "platform/value/text.hpp"
#include "test_workbook.hpp"

namespace qv {
namespace {

namespace tw = test_workbook;

TEST(IsCsvPath, DecidesByTheLowerCasedEnding) {
  struct Case {
    const char* path;
    bool csv;
  };
  // The ending is compared after lower-casing, so mixed case and non-ASCII names before it pass. A
  // trailing space, an extra suffix, a missing dot or a look-alike full-width letter fails, and so
  // does an empty path.
  const Case cases[] = {
      {"/data/DATA.CSV", true},
      {"x.Csv", true},
      {".csv", true},
      {"C:\\Users\\a\\report.csv", true},
      {"\xC3\x84.CSV", true},       // Ä.CSV
      {"/tmp/\xC4\xB0.csv", true},  // İ lower-cases to two characters, one byte longer
      {"data.csv.xlsx", false},
      {"data.csvx", false},
      {"data.txt", false},
      {".csv ", false},
      {"csv", false},
      {"", false},
      {"a.cs", false},
      {"data.\xEF\xBD\x83sv", false},  // a full-width c is no "c"
  };
  // The path is streamed into the failure message so a failing case names itself.
  for (const auto& c : cases) EXPECT_EQ(is_csv_path(c.path), c.csv) << c.path;
}

// "İ" and "K" (Kelvin) change byte length when lower-cased; the rule looks at the lower-cased
// text, so the four-byte minimum counts its bytes.
TEST(IsCsvPath, CountsTheBytesOfTheLowerCasedText) {
  EXPECT_TRUE(is_csv_path(".CSV"));
  EXPECT_TRUE(is_csv_path("\xE2\x84\xAA.CSV"));  // KELVIN SIGN lower-cases to a one-byte k
  // Three bytes cannot hold the dot and the three letters, so the bare name fails. The Kelvin case
  // passes because its lower-cased text still ends in the four ASCII bytes.
  EXPECT_FALSE(is_csv_path("CSV"));
}

TEST(OpenCsvReader, ReadsTheFileAsTheCsvReaderDoes) {
  tw::TempDir dir;
  // The three bytes before "name" must not end up in the first header: the header is expected to
  // be exactly "name" and "qty".
  const std::string path = dir.write("data.csv", "\xEF\xBB\xBFname,qty\nwidget,3\n");
  auto reader = open_csv_reader(path);
  // On failure the error message is printed, so a broken open shows its cause and not only a false
  // flag.
  ASSERT_TRUE(reader.has_value()) << reader.error().message;
  auto header = reader->read_header();
  ASSERT_TRUE(header.has_value());
  EXPECT_EQ(*header, (std::vector<std::string>{"name", "qty"}));
  // After the header, only the single widget row is left to count.
  EXPECT_EQ(reader->count_remaining(), 1u);
  // A missing file gives an error value rather than throwing, and its message carries the
  // operating-system text with the error number.
  const auto missing = open_csv_reader(dir.file("missing.csv"));
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message, "No such file or directory (os error 2)");
}

// Builds a cell of the given kind with every payload field filled in, by default zero, empty or
// false. Each case passes only the field its kind is read from, e.g. make(K::integer, 0, {},
// false, 5) sets integer to 5 and leaves number at 0.
xlsx::Cell make(xlsx::CellKind kind, double number = 0, std::string_view text = {}, bool boolean = false,
                std::int64_t integer = 0) {
  xlsx::Cell cell;
  cell.kind = kind;
  cell.number = number;
  cell.text = text;
  cell.boolean = boolean;
  cell.integer = integer;
  return cell;
}

// Date-time cells carry their serial in number. The format class decides whether the serial
// becomes a date, a date with a time, or stays as the serial, and date1904 picks the epoch, as the
// tables below show.
xlsx::Cell date_cell(double serial, xlsx::FormatClass format, bool date1904 = false) {
  xlsx::Cell cell = make(xlsx::CellKind::date_time, serial);
  cell.format = format;
  cell.date1904 = date1904;
  return cell;
}

TEST(CellConversions, GiveTheHeaderTextAndTheRowValue) {
  using K = xlsx::CellKind;
  using F = xlsx::FormatClass;
  struct Case {
    const char* name;
    xlsx::Cell cell;
    // A null pointer here skips the cell_text check; only the non-finite cases use it.
    const char* text;
    const char* value;  // as JSON
  };
  const double infinity = std::numeric_limits<double>::infinity();
  // Whole doubles keep ".0" in JSON but not in text (1 gives "1" and "1.0"), and 1e21 is written
  // out in full as text but as 1e+21 in JSON. Non-finite numbers, empty text, ISO kinds, errors
  // and empty cells give null. In the 1900 system serial 60 stays as its own text, while 59 and 61
  // give 1900-02-28 and 1900-03-01. 45292.99999999 rounds up to 2024-01-02, and a date format
  // drops the time of day. Time and duration formats, and serials past 2958465, stay as serial
  // text.
  const Case cases[] = {
      {"whole double", make(K::number, 1), "1", "1.0"},
      {"fraction", make(K::number, 1.5), "1.5", "1.5"},
      {"tenth", make(K::number, 0.1), "0.1", "0.1"},
      {"ten to the 21st", make(K::number, 1e21), "1000000000000000000000", "1e+21"},
      {"negative", make(K::number, -2024), "-2024", "-2024.0"},
      {"infinite", make(K::number, infinity), nullptr, "null"},
      {"not a number", make(K::number, std::nan("")), nullptr, "null"},
      {"integer", make(K::integer, 0, {}, false, 5), "5", "5"},
      {"negative integer", make(K::integer, 0, {}, false, -5), "-5", "-5"},
      {"text", make(K::text, 0, "Name"), "Name", R"("Name")"},
      {"text zero", make(K::text, 0, "0"), "0", R"("0")"},
      {"empty text", make(K::text), "", "null"},
      {"true", make(K::boolean, 0, {}, true), "true", "true"},
      {"false", make(K::boolean, 0, {}, false), "false", "false"},
      {"date serial", date_cell(45292, F::date), "45292", R"("2024-01-01")"},
      {"date and time serial", date_cell(45292.5, F::date_time), "45292.5", R"("2024-01-01 12:00:00")"},
      {"date serial with a time of day", date_cell(45292.5, F::date), "45292.5", R"("2024-01-01")"},
      {"date serial a hair before midnight", date_cell(45292.99999999, F::date), "45292.99999999", R"("2024-01-02")"},
      {"date and time a hair before midnight", date_cell(45292.99999999, F::date_time), "45292.99999999",
       R"("2024-01-02 00:00:00")"},
      {"first serial", date_cell(1, F::date), "1", R"("1900-01-01")"},
      {"last day before the leap day", date_cell(59, F::date), "59", R"("1900-02-28")"},
      {"the leap day that never was", date_cell(60, F::date), "60", R"("60")"},
      {"noon of the leap day", date_cell(60.5, F::date_time), "60.5", R"("60.5")"},
      {"first day after the leap day", date_cell(61, F::date), "61", R"("1900-03-01")"},
      {"last day of the year 9999", date_cell(2958465, F::date), "2958465", R"("9999-12-31")"},
      {"past the year 9999", date_cell(2958466, F::date), "2958466", R"("2958466")"},
      {"1904 serial 0", date_cell(0, F::date, true), "0", R"("1904-01-01")"},
      {"1904 serial 60", date_cell(60, F::date, true), "60", R"("1904-03-01")"},
      {"1904 serial of 2024", date_cell(45292.5 - 1462, F::date_time, true), "43830.5", R"("2024-01-01 12:00:00")"},
      {"time of day", date_cell(0.5, F::time), "0.5", R"("0.5")"},
      {"time with a date in its serial", date_cell(45292.75, F::time), "45292.75", R"("45292.75")"},
      {"duration", date_cell(1.25, F::duration), "1.25", R"("1.25")"},
      {"infinite date", date_cell(infinity, F::date), nullptr, R"("inf")"},
      {"date not a number", date_cell(std::nan(""), F::date_time), nullptr, R"("NaN")"},
      {"ISO date-time", make(K::iso_date_time, 0, "2024-01-01T00:00:00"), "2024-01-01T00:00:00", "null"},
      {"ISO duration", make(K::iso_duration, 0, "PT1H"), "PT1H", "null"},
      {"error", make(K::error, 0, "#N/A"), "#N/A", "null"},
      {"empty", make(K::empty), "", "null"},
  };
  for (const auto& c : cases) {
    // Cases whose text is null are checked only for their JSON value.
    if (c.text != nullptr) {
      EXPECT_EQ(cell_text(c.cell), c.text) << c.name;
    }
    // cell_value is compared through its JSON writing, so the number form (1.0 against 1) is part
    // of what is checked.
    EXPECT_EQ(json::write(cell_value(c.cell)), c.value) << c.name;
  }
  // Beyond the written JSON, a non-negative integer cell is held as an unsigned number and a
  // negative one as a signed integer.
  EXPECT_TRUE(cell_value(make(K::integer, 0, {}, false, 5)).is_number_unsigned());
  EXPECT_TRUE(cell_value(make(K::integer, 0, {}, false, -5)).is_number_integer());
}

TEST(RowCellText, GivesTheTextSentToTheServer) {
  using K = xlsx::CellKind;
  using F = xlsx::FormatClass;
  const double infinity = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    xlsx::Cell cell;
    const char* text;
  };
  // Unlike cell_text, this text is empty for non-finite numbers, ISO kinds and errors. Text is
  // kept exactly, spaces included, -0.0 is written as "0" and 1e-7 keeps its exponent form. Date
  // and date-time serials come out as calendar text without JSON quotes. The int64 extremes come
  // out digit for digit, and a whole double such as 32470000007 loses its fraction.
  const Case cases[] = {
      {"empty", make(K::empty), ""},
      {"infinite", make(K::number, infinity), ""},
      {"not a number", make(K::number, std::nan("")), ""},
      {"text", make(K::text, 0, "Widget"), "Widget"},
      {"text kept as it is", make(K::text, 0, " 5.0 "), " 5.0 "},
      {"empty text", make(K::text), ""},
      {"largest integer", make(K::integer, 0, {}, false, std::numeric_limits<std::int64_t>::max()),
       "9223372036854775807"},
      {"smallest integer", make(K::integer, 0, {}, false, std::numeric_limits<std::int64_t>::min()),
       "-9223372036854775808"},
      {"negative integer", make(K::integer, 0, {}, false, -5), "-5"},
      {"whole double", make(K::number, 5.0), "5"},
      {"phone number", make(K::number, 32470000007.0), "32470000007"},
      {"ten to the 16th", make(K::number, 1e16), "10000000000000000"},
      {"ten to the 21st", make(K::number, 1e21), "1000000000000000000000"},
      {"negative whole double", make(K::number, -3.0), "-3"},
      {"zero", make(K::number, 0.0), "0"},
      {"negative zero", make(K::number, -0.0), "0"},
      {"half", make(K::number, 2.5), "2.5"},
      {"tenth", make(K::number, 0.1), "0.1"},
      {"negative fraction", make(K::number, -1234.5678), "-1234.5678"},
      {"small fraction", make(K::number, 1e-7), "1e-7"},
      {"large fraction", make(K::number, 123456789012.5), "123456789012.5"},
      {"true", make(K::boolean, 0, {}, true), "true"},
      {"false", make(K::boolean, 0, {}, false), "false"},
      {"date serial", date_cell(45292, F::date), "2024-01-01"},
      {"date and time serial", date_cell(45292.5, F::date_time), "2024-01-01 12:00:00"},
      {"time of day", date_cell(0.5, F::time), "0.5"},
      {"the leap day that never was", date_cell(60, F::date), "60"},
      {"infinite date", date_cell(infinity, F::date), "inf"},
      {"ISO date-time", make(K::iso_date_time, 0, "2024-01-01T00:00:00"), ""},
      {"ISO duration", make(K::iso_duration, 0, "PT1H"), ""},
      {"error", make(K::error, 0, "#N/A"), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(row_cell_text(c.cell), c.text) << c.name;
}

// Builds a <c> element from its reference, then the raw attribute text, which needs a leading
// space when not empty (e.g. " s=\"1\""), then the value inside <v>. cell("D4", "", "5") gives a
// plain numeric cell.
std::string cell(std::string_view ref, std::string_view attributes, std::string_view value) {
  return "<c r=\"" + std::string(ref) + "\"" + std::string(attributes) + "><v>" + std::string(value) + "</v></c>";
}
using tw::text_cell;
// Wraps the cells in a <row> element numbered by r. The readers go by this number and not by
// document position, as the out-of-order case shows.
std::string row(int number, const std::string& cells) {
  return "<row r=\"" + std::to_string(number) + "\">" + cells + "</row>";
}

// One-sheet workbook used by most cases. Shared string 0 is "0" and 1 is "Name", so a t="s" cell
// with value 0 reads as the text "0". Style index 1 uses built-in number format 14, which makes
// s="1" cells dates.
tw::Workbook book_of(std::string rows) {
  tw::Workbook book;
  book.sheets.push_back({"Sheet1", tw::worksheet(rows)});
  book.shared_strings = tw::shared_strings({"0", "Name"});
  book.styles = tw::styles({}, {0, 14});
  return book;
}

// The detected-headers line for header texts given as a JSON array.
std::string detected_line(const std::string& headers_json) {
  std::vector<std::string> headers;
  const auto parsed = parse_json(headers_json);
  // The expected JSON is assumed to parse and to hold only strings.
  for (const auto& h : *parsed) headers.push_back(h.get<std::string>());
  return "\xF0\x9F\x93\x9D Detected Headers: " + text::debug_list(headers) + "\n";
}

// Every workbook operation on one sheet, with what each wrote to standard output.
struct Outcome {
  std::string headers;   // JSON of the header texts, or the error text
  std::string table;     // JSON of the row objects, or the error text
  std::string count;     // the count, or the error text
  std::string streamed;  // JSON of the rows for_each_sheet_row gave, then its error text if any
  // The four *_output fields hold what each operation printed to standard output while it ran.
  std::string headers_output;
  std::string table_output;
  std::string count_output;
  std::string streamed_output;
};

// Writes the header texts as a JSON array so they compare as one string against the expected JSON.
std::string texts_json(const std::vector<std::string>& texts) {
  Value array = Value::array();
  for (const auto& t : texts) array.push_back(t);
  return json::write(array);
}

// Runs the four operations on the same path and sheet in the order headers, table, count,
// streaming. Each runs between its own CaptureStdout and GetCapturedStdout, so each printed line
// is tied to the call that printed it. A failing call stores its error message in place of its
// result.
Outcome run_all(const std::string& path, const std::optional<std::string>& sheet) {
  Outcome o;
  testing::internal::CaptureStdout();
  const auto headers = read_sheet_headers(path, sheet);
  o.headers_output = testing::internal::GetCapturedStdout();
  o.headers = headers ? texts_json(*headers) : headers.error().message;

  testing::internal::CaptureStdout();
  const auto table = read_sheet_table(path, sheet);
  o.table_output = testing::internal::GetCapturedStdout();
  o.table = table ? json::write(Value(*table)) : table.error().message;

  testing::internal::CaptureStdout();
  const auto count = count_sheet_rows(path, sheet);
  o.count_output = testing::internal::GetCapturedStdout();
  o.count = count ? std::to_string(*count) : count.error().message;

  testing::internal::CaptureStdout();
  Value rows = Value::array();
  const auto streamed = for_each_sheet_row(path, sheet, [&](const Value& r) { rows.push_back(r); });
  o.streamed_output = testing::internal::GetCapturedStdout();
  // Rows delivered before a failure stay in the JSON, followed by a space and the error message. A
  // run that fails at once reads "[] " plus the message.
  o.streamed = json::write(rows) + (streamed ? "" : " " + streamed.error().message);
  return o;
}

// All four operations agree: the table, its length as the count, the same rows streamed,
// one detected-headers line from each reading of rows and none from the headers.
void expect_sheet(const tw::Workbook& book, const char* name, const char* headers, const char* table) {
  // Each call gets its own temporary directory, and std::nullopt asks for the first sheet, here
  // the only one.
  tw::TempDir dir;
  const std::string path = dir.file("book.xlsx");
  book.write(path);
  const Outcome o = run_all(path, std::nullopt);
  EXPECT_EQ(o.headers, headers) << name;
  EXPECT_EQ(o.table, table) << name;
  EXPECT_EQ(o.streamed, table) << name;
  // The count is checked against the number of objects in the expected table, not against a
  // separate number.
  const auto parsed = parse_json(table);
  ASSERT_TRUE(parsed.has_value()) << name;
  EXPECT_EQ(o.count, std::to_string(parsed->size())) << name;
  // Reading the headers alone prints nothing.
  EXPECT_EQ(o.headers_output, "") << name;
  for (const auto* output : {&o.table_output, &o.count_output, &o.streamed_output})
    EXPECT_EQ(*output, detected_line(headers)) << name;
}

TEST(WorkbookRows, FollowTheUsedRange) {
  // headers and table are expected JSON texts compared as written, so key order and number forms
  // such as 5.0 must match exactly.
  struct Case {
    const char* name;
    std::string rows;
    const char* headers;
    const char* table;
  };
  // In the first case the used range is A3:D10, so row 3 is the header row, columns A and B get
  // empty headers, and rows 4 to 10 give seven objects. A10's "far" is not seen: both empty
  // headers share the key "", and the rightmost column, B, is empty. In the second case row 3 has
  // no B or E value, so Name and "" are null even though A3 and C3 hold text.
  const Case cases[] = {
      {"range from C3 widened by A10",
       row(3, text_cell("C3", "Name") + text_cell("D3", "Qty")) + row(4, text_cell("C4", "x") + cell("D4", "", "5")) +
           row(10, text_cell("A10", "far")),
       R"(["","","Name","Qty"])",
       R"([{"":null,"Name":"x","Qty":5.0},{"":null,"Name":null,"Qty":null},{"":null,"Name":null,"Qty":null},)"
       R"({"":null,"Name":null,"Qty":null},{"":null,"Name":null,"Qty":null},{"":null,"Name":null,"Qty":null},)"
       R"({"":null,"Name":null,"Qty":null}])"},
      {"repeated and empty headers: the rightmost column wins",
       row(1, text_cell("A1", "Name") + text_cell("B1", "Name") + text_cell("C1", "") +
                  "<c r=\"D1\" t=\"s\"><v>0</v></c>" + text_cell("E1", "")) +
           row(2, text_cell("A2", "a") + text_cell("B2", "b") + text_cell("C2", "c") + text_cell("D2", "d") +
                      text_cell("E2", "e")) +
           row(3, text_cell("A3", "only a") + text_cell("C3", "only c")),
       R"(["Name","Name","","0",""])", R"([{"":"e","0":"d","Name":"b"},{"":null,"0":null,"Name":null}])"},
      {"header cells of every kind",
       row(1, cell("A1", "", "2024") + cell("B1", "", "1.5") + cell("C1", "", "0.1") + cell("D1", " s=\"1\"", "45292") +
                  cell("E1", " t=\"b\"", "1") + cell("F1", " t=\"e\"", "#N/A") + text_cell("G1", "") +
                  "<c r=\"H1\" t=\"s\"><v>0</v></c>"),
       R"(["2024","1.5","0.1","45292","true","#N/A","","0"])", "[]"},
      {"values of every kind",
       row(1, text_cell("A1", "text") + text_cell("B1", "empty") + text_cell("C1", "date") + text_cell("D1", "number") +
                  text_cell("E1", "bool") + text_cell("F1", "error") + text_cell("G1", "iso") +
                  text_cell("H1", "zero")) +
           row(2, text_cell("A2", "x y") + text_cell("B2", "") + cell("C2", " s=\"1\"", "45292.25") +
                      cell("D2", "", "12") + cell("E2", " t=\"b\"", "0") + cell("F2", " t=\"e\"", "#REF!") +
                      cell("G2", " t=\"d\"", "2024-01-01") + "<c r=\"H2\" t=\"s\"><v>0</v></c>"),
       R"(["text","empty","date","number","bool","error","iso","zero"])",
       R"([{"bool":false,"date":"2024-01-01","empty":null,"error":null,"iso":null,"number":12.0,"text":"x y","zero":"0"}])"},
      {"a wholly empty row inside the range",
       row(1, text_cell("A1", "k")) + row(2, cell("A2", "", "1")) + row(4, cell("A4", "", "3")) +
           row(5, cell("A5", "", "4")),
       R"(["k"])", R"([{"k":1.0},{"k":null},{"k":3.0},{"k":4.0}])"},
      {"a single value", row(2, text_cell("B2", "Solo")), R"(["Solo"])", "[]"},
      {"the last cell of a sheet", row(1048576, text_cell("XFD1048576", "corner")), R"(["corner"])", "[]"},
      {"styled cells and formulas without results do not widen the range",
       row(1, text_cell("B1", "h") + "<c r=\"A1\" s=\"1\"/>") +
           row(2, cell("B2", "", "1") + "<c r=\"C2\"><f>B2</f></c>") + row(9, "<c r=\"D9\" s=\"1\"/>"),
       R"(["h"])", R"([{"h":1.0}])"},
      {"rows out of document order",
       row(3, cell("A3", "", "3") + cell("B3", "", "33")) + row(1, text_cell("A1", "a") + text_cell("B1", "b")) +
           row(2, cell("B2", "", "22") + cell("A2", "", "2")),
       R"(["a","b"])", R"([{"a":2.0,"b":22.0},{"a":3.0,"b":33.0}])"},
      {"a cell written twice: the later one stands",
       row(1, text_cell("A1", "a") + text_cell("A1", "b")) + row(2, cell("A2", "", "1") + cell("A2", "", "2")),
       R"(["b"])", R"([{"b":2.0}])"},
  };
  // Every case goes through expect_sheet, so each also checks the count, the streamed rows and the
  // printed headers line.
  for (const auto& c : cases) expect_sheet(book_of(c.rows), c.name, c.headers, c.table);
}

// A date-formatted header keeps its serial; the cells below it give calendar texts by their
// format and the workbook's date system.
TEST(WorkbookRows, GiveDateCellsByTheirFormatAndDateSystem) {
  struct Case {
    const char* name;
    std::optional<std::string> properties;
    const char* table;
  };
  // Styles: 1 built-in date (14), 2 date-time, 3 time of day, 4 built-in duration (46).
  const std::string rows = row(1, cell("A1", " s=\"1\"", "45292") + text_cell("B1", "at") + text_cell("C1", "time") +
                                      text_cell("D1", "took")) +
                           row(2, cell("A2", " s=\"1\"", "1462") + cell("B2", " s=\"2\"", "1462.5") +
                                      cell("C2", " s=\"3\"", "0.75") + cell("D2", " s=\"4\"", "1.5")) +
                           row(3, cell("A3", " s=\"1\"", "60") + cell("B3", " s=\"2\"", "-1e9"));
  // Under 1900, row 2 gives 1462 as 1904-01-01 and 1462.5 under the date-time style as noon of
  // that day. The time-of-day and duration styles keep 0.75 and 1.5 as text. In row 3, 60 stays
  // "60" and -1e9 stays as its serial text, while the missing C3 and D3 are null. Under 1904 the
  // same serials move 1462 days on: 1462 is 1908-01-02 and 60 is 1904-03-01.
  const Case cases[] = {
      {"1900 system", std::nullopt,
       R"([{"45292":"1904-01-01","at":"1904-01-01 12:00:00","time":"0.75","took":"1.5"},)"
       R"({"45292":"60","at":"-1000000000","time":null,"took":null}])"},
      {"1904 system", R"(date1904="1")",
       R"([{"45292":"1908-01-02","at":"1908-01-02 12:00:00","time":"0.75","took":"1.5"},)"
       R"({"45292":"1904-03-01","at":"-1000000000","time":null,"took":null}])"},
  };
  for (const auto& c : cases) {
    tw::Workbook book = book_of(rows);
    // Registers custom formats 164 (date with time) and 165 (time of day), and maps style indices
    // 0 to 4 onto formats 0, 14, 164, 165 and 46.
    book.styles = tw::styles({{164, "dd/mm/yyyy hh:mm:ss"}, {165, "h:mm AM/PM"}}, {0, 14, 164, 165, 46});
    // std::nullopt keeps the 1900 system; the date1904="1" attribute switches the workbook to
    // 1904.
    book.properties = c.properties;
    expect_sheet(book, c.name, R"(["45292","at","time","took"])", c.table);
  }
}

TEST(WorkbookRows, WriteTheDetectedHeadersLineInDebugNotation) {
  tw::TempDir dir;
  const std::string path = dir.file("book.xlsx");
  // Column C is absent, so its header is empty text between the others. The quotes, backslash and
  // tab in header texts are escaped in the printed list.
  book_of(row(1, text_cell("A1", "Name") + text_cell("B1", "say \"hi\"\\") + text_cell("D1", "tab\there")) +
          row(2, cell("A2", "", "1")))
      .write(path);
  testing::internal::CaptureStdout();
  // Counting rows is enough to make the detected-headers line appear.
  ASSERT_TRUE(count_sheet_rows(path, std::nullopt).has_value());
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\xF0\x9F\x93\x9D Detected Headers: [\"Name\", \"say \\\"hi\\\"\\\\\", \"\", \"tab\\there\"]\n");
}

TEST(WorkbookRows, ChooseTheSheetByItsExactName) {
  tw::Workbook book;
  // One package holds a hidden worksheet, a chart sheet, a sheet with only a styled empty cell and
  // one whose XML leaves a cell unclosed, so each failure sits behind its own name.
  book.sheets = {
      {"First", tw::worksheet(row(1, text_cell("A1", "one")) + row(2, cell("A2", "", "1")))},
      {"Hidden", tw::worksheet(row(1, text_cell("A1", "two"))), tw::worksheet_type, tw::worksheet_content, "hidden"},
      {"Chart", R"(<chartsheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"/>)",
       tw::chartsheet_type, tw::chartsheet_content},
      {"Blank", tw::worksheet(row(1, "<c r=\"A1\" s=\"0\"/>"))},
      {"Broken", tw::worksheet(row(1, text_cell("A1", "x")) + "<row r=\"2\"><c r=\"A2\"><v>1</v></row>")},
  };
  tw::TempDir dir;
  const std::string path = dir.file("book.xlsx");
  book.write(path);

  // Listing names all five sheets in workbook order, hidden and chart sheets included.
  const auto names = list_sheet_names(path);
  ASSERT_TRUE(names.has_value());
  EXPECT_EQ(*names, (std::vector<std::string>{"First", "Hidden", "Chart", "Blank", "Broken"}));

  struct Case {
    std::optional<std::string> sheet;
    const char* headers;
    const char* count;
  };
  // Names must match exactly: a different case, a trailing space or an empty name are all unknown.
  // The hidden sheet reads normally but has no row below its header. Sheets without cell values
  // give "Excel file is empty".
  const Case cases[] = {
      {std::nullopt, R"(["one"])", "1"},
      {"First", R"(["one"])", "1"},
      {"Hidden", R"(["two"])", "0"},
      {"Chart", "Excel file is empty", "Excel file is empty"},
      {"Blank", "Excel file is empty", "Excel file is empty"},
      {"Broken", "Error reading worksheet", "Error reading worksheet"},
      {"first", "Error reading worksheet", "Error reading worksheet"},
      {"First ", "Error reading worksheet", "Error reading worksheet"},
      {"", "Error reading worksheet", "Error reading worksheet"},
  };
  for (const auto& c : cases) {
    const Outcome o = run_all(path, c.sheet);
    const std::string label = c.sheet ? "[" + *c.sheet + "]" : "no name";
    EXPECT_EQ(o.headers, c.headers) << label;
    EXPECT_EQ(o.count, c.count) << label;
    // Successful cases stop here; the rest checks that a failure is reported the same way by all
    // four operations.
    if (std::string_view(c.headers).starts_with("[")) continue;
    EXPECT_EQ(o.table, c.headers) << label;
    // Streaming delivers no row before the failure, hence the empty array before the message.
    EXPECT_EQ(o.streamed, std::string("[] ") + c.headers) << label;
    for (const auto* output : {&o.headers_output, &o.table_output, &o.count_output, &o.streamed_output})
      EXPECT_EQ(*output, "") << label << ": nothing is written when the sheet cannot be read";
  }
}

TEST(WorkbookRows, AnswerTheFixedTextsWithTheReadersCauseHidden) {
  tw::TempDir dir;
  // A workbook with no sheets at all.
  tw::Workbook empty_book;
  const std::string no_sheets = dir.file("no-sheets.xlsx");
  empty_book.write(no_sheets);

  tw::Workbook macro = book_of(row(1, text_cell("A1", "a")));
  macro.sheets.push_back({"Macro1", tw::worksheet(""), tw::macrosheet_type, tw::macrosheet_content});
  const std::string with_macro = dir.file("macro.xlsm");
  macro.write(with_macro);

  // The bytes of a valid workbook are read back so the damaged copy can be cut from them.
  std::string whole;
  {
    const std::string path = dir.file("whole.xlsx");
    book_of(row(1, text_cell("A1", "a"))).write(path);
    std::ifstream in(path, std::ios::binary);
    whole.assign(std::istreambuf_iterator<char>(in), {});
  }
  // Dropping the last 30 bytes breaks the package, so opening fails before any sheet is read.
  const std::string damaged = dir.write("damaged.xlsx", whole.substr(0, whole.size() - 30));
  // Plain CSV text is not a workbook package, so every workbook operation fails to open it.
  const std::string csv_text = dir.write("data.txt", "a,b\n1,2\n");

  struct Case {
    const char* name;
    std::string path;
    std::optional<std::string> sheet;
    const char* sheets;  // list_sheet_names: JSON or error
    const char* text;    // every sheet operation
    bool has_cause;
  };
  // Each error carries a fixed message, and has_cause says whether the reader's underlying error
  // is attached. The book without sheets lists as "[]" and gives "No sheets found" with no cause
  // when no name is given. Asking it for a named sheet gives "Error reading worksheet" with a
  // cause. The macro sheet makes even listing fail.
  const Case cases[] = {
      {"no sheets, none named", no_sheets, std::nullopt, "[]", "No sheets found", false},
      {"no sheets, one named", no_sheets, "Sheet1", "[]", "Error reading worksheet", true},
      {"macro sheet", with_macro, std::nullopt, "Cannot open Excel file", "Cannot open Excel file", true},
      {"damaged package", damaged, std::nullopt, "Cannot open Excel file", "Cannot open Excel file", true},
      {"CSV text under another name", csv_text, std::nullopt, "Cannot open Excel file", "Cannot open Excel file", true},
      {"missing file", dir.file("missing.xlsx"), std::nullopt, "Cannot open Excel file", "Cannot open Excel file",
       true},
      {"empty path", "", std::nullopt, "Cannot open Excel file", "Cannot open Excel file", true},
  };
  for (const auto& c : cases) {
    const auto names = list_sheet_names(c.path);
    // Names are compared as JSON on success and as the message on failure, in one expectation.
    EXPECT_EQ(names ? texts_json(*names) : names.error().message, c.sheets) << c.name;
    const auto headers = read_sheet_headers(c.path, c.sheet);
    ASSERT_FALSE(headers.has_value()) << c.name;
    EXPECT_EQ(headers.error().message, c.text) << c.name;
    // Only whether a cause is present is checked, not its text.
    EXPECT_EQ(headers.error().cause != nullptr, c.has_cause) << c.name;
    const auto count = count_sheet_rows(c.path, c.sheet);
    ASSERT_FALSE(count.has_value()) << c.name;
    EXPECT_EQ(count.error().message, c.text) << c.name;
    const auto table = read_sheet_table(c.path, c.sheet);
    ASSERT_FALSE(table.has_value()) << c.name;
    EXPECT_EQ(table.error().message, c.text) << c.name;
  }
}

// The first pass reads the whole sheet, so a sheet that breaks in its last row hands out
// no row at all, exactly as when the whole range is read before any row is built.
TEST(WorkbookRows, DeliverNoRowFromASheetThatFailsLate) {
  // Header "n", then rows 2 to 5000 holding their own numbers, then a last row pointing at a
  // shared string that does not exist.
  std::string rows = row(1, text_cell("A1", "n"));
  for (int i = 2; i <= 5000; ++i) rows += row(i, cell("A" + std::to_string(i), "", std::to_string(i)));
  rows += row(5001, "<c r=\"A5001\" t=\"s\"><v>77</v></c>");  // no such shared string
  tw::TempDir dir;
  const std::string path = dir.file("late.xlsx");
  book_of(rows).write(path);
  int delivered = 0;
  testing::internal::CaptureStdout();
  const auto read = for_each_sheet_row(path, std::nullopt, [&](const Value&) { ++delivered; });
  // Not even the detected-headers line is printed, so the failure is found before any output.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().message, "Error reading worksheet");
  // The callback never ran.
  EXPECT_EQ(delivered, 0);
}

// Workbooks written by openpyxl, an XLSX writer independent of ours, read as their author
// meant them: numbers as doubles, dates and date-times as calendar texts, times of day as
// their serials, booleans, shared strings.
TEST(WorkbookRows, ReadWorkbooksWrittenByOpenpyxl) {
  tw::TempDir dir;
  const std::string path = dir.file("openpyxl.xlsx");
  const std::string script = dir.write("write.py", R"PY(
import datetime, sys
from openpyxl import Workbook
book = Workbook()
data = book.active
data.title = "Data"
data.append(["name", "qty", "price", "when", "day", "time", "active", "note", 2024])
data.append(["Widget", 3, 2.5, datetime.datetime(2024, 1, 1, 12, 0), datetime.date(2024, 1, 1),
             datetime.time(6, 0), True, "  spaced  ", None])
data.append(["Gadget \u00e9\u65e5", -7, 0.1, None, None, None, False, None, "x"])
data.append([])
data.append(["Widget", 1e21, 1, None, None, None, None, "<&>", None])
hidden = book.create_sheet("Hidden")
hidden.sheet_state = "hidden"
hidden["B2"] = "inner"
hidden["C3"] = 5
book.create_sheet("Empty")
book.create_sheet("Last & \u00fcmlaut")["A1"] = "only"
book.save(sys.argv[1])
)PY");
  // The script and output paths are single-quoted for the shell. The test needs python3 at that
  // path with openpyxl installed, and its assertion fails otherwise.
  const std::string command = "/usr/bin/python3 '" + script + "' '" + path + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;

  const auto names = list_sheet_names(path);
  ASSERT_TRUE(names.has_value()) << names.error().message;
  EXPECT_EQ(*names, (std::vector<std::string>{"Data", "Hidden", "Empty", "Last & \xC3\xBCmlaut"}));

  const Outcome data = run_all(path, std::nullopt);
  // The integer header 2024 comes back as the text "2024".
  EXPECT_EQ(data.headers, R"(["name","qty","price","when","day","time","active","note","2024"])");
  // qty 3 reads as 3.0 and 1e21 as 1e+21. The time 6:00 becomes its serial "0.25", the empty
  // appended row stays inside the range as an all-null object, and None cells are null.
  EXPECT_EQ(
      data.table,
      R"([{"2024":null,"active":true,"day":"2024-01-01","name":"Widget","note":"  spaced  ","price":2.5,"qty":3.0,"time":"0.25","when":"2024-01-01 12:00:00"},)"
      R"({"2024":"x","active":false,"day":null,"name":"Gadget )"
      "\xC3\xA9\xE6\x97\xA5"
      R"(","note":null,"price":0.1,"qty":-7.0,"time":null,"when":null},)"
      R"({"2024":null,"active":null,"day":null,"name":null,"note":null,"price":null,"qty":null,"time":null,"when":null},)"
      R"({"2024":null,"active":null,"day":null,"name":"Widget","note":"<&>","price":1.0,"qty":1e+21,"time":null,"when":null}])");
  // The count includes the blank fourth row.
  EXPECT_EQ(data.count, "4");

  const Outcome hidden = run_all(path, "Hidden");
  // The hidden sheet's used range is B2:C3, so B2 and C2 are the headers, C2 being empty. Row 3
  // gives one object holding C3's 5.0.
  EXPECT_EQ(hidden.headers, R"(["inner",""])");
  EXPECT_EQ(hidden.table, R"([{"":5.0,"inner":null}])");
  // A sheet created with no cells reads as empty.
  EXPECT_EQ(run_all(path, "Empty").headers, "Excel file is empty");
  EXPECT_EQ(run_all(path, "Last & \xC3\xBCmlaut").headers, R"(["only"])");
}

}  // namespace
}  // namespace qv
