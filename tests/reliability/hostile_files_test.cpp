// Hostile input files, each run through the build's command-runner in a child process as a
// user's command would run: it must end with its answer or its fixed text, never crash,
// and keep its peak resident memory under the bound. The big files are made at test time.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <tuple>

#include "fake_odoo_server.hpp"
#include "runner_process.hpp"
#include "temp_files.hpp"
#include "test_workbook.hpp"

namespace qv {
namespace {

namespace tw = test_workbook;

// One child run: the command, its JSON arguments and the exact last line it must print, "resolve "
// or "reject " followed by JSON.
struct RunnerCall {
  const char* command;
  std::string arguments;  // JSON
  std::string answer;     // the last line, exactly
};

// Value's dump yields a JSON string literal, with any quotes or backslashes in the path escaped.
std::string quoted(const std::string& text) { return Value(text).dump(); }

// A null sheet leaves sheetName out, as get_file_sheets and CSV files take it: path_args(p) gives
// {"path":"p","sheetName":"Data"}, and path_args(p, nullptr) gives {"path":"p"}.
std::string path_args(const std::string& path, const char* sheet = "Data") {
  return R"({"path":)" + quoted(path) + (sheet ? R"(,"sheetName":)" + quoted(sheet) : std::string()) + "}";
}

// Arguments of start_import with sheetName null and batches of 1000 rows, assembled by hand from
// the dumped config and the quoted path.
std::string import_args(const test::FakeOdooServer& server, const std::string& path, const std::string& mapping) {
  return R"({"odooConfig":)" + server.config_json().dump() + R"(,"filePath":)" + quoted(path) +
         R"(,"sheetName":null,"model":"res.partner","mapping":)" + mapping + R"(,"batchSize":1000})";
}

// As import_args but without batchSize, the form validate_import is called with here.
std::string validate_args(const test::FakeOdooServer& server, const std::string& path, const std::string& mapping) {
  return R"({"odooConfig":)" + server.config_json().dump() + R"(,"filePath":)" + quoted(path) +
         R"(,"sheetName":null,"model":"res.partner","mapping":)" + mapping + "}";
}

// Maps only the Name column, to the field name, with no lookup.
const std::string kNameOnly = R"({"Name":{"odoo_field":"name","lookup":null}})";

// Each run is a fresh child process. ASSERT_TRUE returns from this helper, not the test, so a
// child that died skips only the rest of this list. The RSS bound is checked only when
// memory_is_instrumented is false, but the peak is printed either way.
void expect_runs(const std::vector<RunnerCall>& runs, const char* what) {
  for (const auto& run : runs) {
    SCOPED_TRACE(std::string(what) + ": " + run.command);
    const auto result = test::run_command_runner(run.command, run.arguments);
    ASSERT_TRUE(result.exited) << "the command-runner died";
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.last_line, run.answer);
    if (!test::memory_is_instrumented()) {
      EXPECT_LT(result.peak_rss_kib, test::kPeakRssLimitKib) << "peak RSS " << result.peak_rss_kib << " KiB";
    }
    std::printf("[ measured ] %s / %s: peak RSS %llu KiB\n", what, run.command,
                static_cast<unsigned long long>(result.peak_rss_kib));
  }
}

// The text goes into the part unescaped, so any bytes given here, valid or not, reach the XML as
// they are.
std::string inline_cell(const std::string& at, const std::string& text) {
  return R"(<c r=")" + at + R"(" t="inlineStr"><is><t>)" + text + "</t></is></c>";
}

// Writes a workbook with one sheet named Data; a repeated name overwrites the earlier file, so
// cases can reuse one path.
std::string one_sheet_workbook(const tw::TempDir& dir, const std::string& name, const std::string& sheet_xml,
                               std::optional<std::string> shared_strings = std::nullopt) {
  tw::Workbook book;
  book.sheets.push_back({"Data", sheet_xml});
  book.shared_strings = std::move(shared_strings);
  const std::string path = dir.file(name);
  book.write(path);
  return path;
}

// Each test gets its own temporary directory and upstream server, so load_calls at the end covers
// every run of that test alone.
class HostileFileTest : public ::testing::Test {
 protected:
  tw::TempDir dir_;
  test::FakeOdooServer server_;
};

// An entry of ten gigabytes of zeros, a few megabytes on disk, in each part the reader may open.
TEST_F(HostileFileTest, AZipBombIsNeverInflatedWhole) {
  // One inline header cell and a table that no cell refers to, so the bombed part is the only
  // hostile thing in each case.
  const std::string sheet = tw::worksheet(R"(<row r="1">)" + inline_cell("A1", "Name") + "</row>");
  tw::Workbook book;
  book.sheets.push_back({"Data", sheet});
  book.shared_strings = tw::shared_strings({"unused"});
  struct Case {
    const char* part;
    std::vector<std::pair<const char*, std::string>> answers;  // command, last line
  };
  // With the sheet part bombed, the sheet list still resolves and only reads of the sheet fail.
  // With the table bombed, even listing sheets is expected to fail with the open error.
  const Case cases[] = {
      {"xl/worksheets/sheet1.xml",
       {{"get_file_sheets", R"(resolve ["Data"])"},
        {"get_file_headers", R"(reject "Error reading worksheet")"},
        {"count_file_rows", R"(reject "Error reading worksheet")"},
        {"validate_import", R"(resolve {"total_rows":0,"errors":[]})"},
        {"start_import", R"(reject "Error reading worksheet")"}}},
      {"xl/sharedStrings.xml",
       {{"get_file_sheets", R"(reject "Cannot open Excel file")"},
        {"get_file_headers", R"(reject "Cannot open Excel file")"},
        {"start_import", R"(reject "Cannot open Excel file")"}}},
      // A part that no operation needs is never inflated at all.
      {"xl/media/image1.bin", {{"get_file_headers", R"(resolve ["Name"])"}, {"count_file_rows", "resolve 0"}}},
  };
  for (const auto& c : cases) {
    std::vector<tw::RawEntry> entries;
    // Every part but the bombed one is written as usual; write_raw_zip adds that name as 10ull <<
    // 30 = 10,737,418,240 bytes of zeros.
    for (auto& [name, text] : book.parts())
      if (name != c.part) entries.push_back({name, text, std::nullopt});
    const std::string path = dir_.file("bomb.xlsx");
    tw::write_raw_zip(path, entries, tw::ZeroBomb{c.part, 10ull << 30});
    // The archive on disk must stay under 64u << 20 = 64 MiB, against the ten GiB it holds
    // inflated.
    ASSERT_LT(std::filesystem::file_size(path), 64u << 20);
    std::vector<RunnerCall> runs;
    for (const auto& [command, answer] : c.answers) {
      const std::string command_name = command;
      // get_file_sheets gets no sheet name, and the two server commands get the import or validate
      // arguments; the rest get the path and sheet Data.
      std::string args = command_name == "start_import"      ? import_args(server_, path, kNameOnly)
                         : command_name == "validate_import" ? validate_args(server_, path, kNameOnly)
                         : command_name == "get_file_sheets" ? path_args(path, nullptr)
                                                             : path_args(path);
      runs.push_back({command, std::move(args), answer});
    }
    expect_runs(runs, c.part);
  }
  EXPECT_TRUE(server_.load_calls().empty());
}

// The claimed range is not the used range: only stored cells count, and a sheet whose real
// range is the whole grid is still read cell by cell, not as a grid.
TEST_F(HostileFileTest, ASheetClaimingTheWholeGrid) {
  // The dimension claims every cell, yet A1 is the only stored cell: one header, zero data rows,
  // and an import that resolves null with nothing sent.
  const std::string claimed = one_sheet_workbook(dir_, "claimed.xlsx",
                                                 "<worksheet xmlns=\"" + std::string(tw::main_ns) +
                                                     R"("><dimension ref="A1:XFD1048576"/><sheetData><row r="1">)" +
                                                     inline_cell("A1", "Name") + "</row></sheetData></worksheet>");
  expect_runs({{"get_file_headers", path_args(claimed), R"(resolve ["Name"])"},
               {"count_file_rows", path_args(claimed), "resolve 0"},
               {"start_import", import_args(server_, claimed, kNameOnly), "resolve null"}},
              "a dimension claiming A1:XFD1048576");

  // Cells at A1 and XFD1048576, the first and last cells of the grid; every cell between them is
  // absent from the part.
  const std::string corners =
      one_sheet_workbook(dir_, "corners.xlsx",
                         tw::worksheet(R"(<row r="1">)" + inline_cell("A1", "Name") + R"(</row><row r="1048576">)" +
                                       inline_cell("XFD1048576", "far") + "</row>"));
  {
    const auto result = test::run_command_runner("get_file_headers", path_args(corners));
    ASSERT_TRUE(result.exited);
    // The answer is an array of 16384 headers, so a failure message shows only its first 200
    // characters; substr(8) below skips "resolve ".
    ASSERT_TRUE(result.last_line.starts_with("resolve ")) << result.last_line.substr(0, 200);
    const auto headers = parse_json(std::string_view(result.last_line).substr(8));
    ASSERT_TRUE(headers && headers->is_array());
    ASSERT_EQ(headers->size(), 16384u);  // one per column A to XFD
    EXPECT_EQ(headers->front(), "Name");
    // "far" stands in the last row, so every other header cell is empty.
    EXPECT_EQ(std::count(headers->begin(), headers->end(), Value("")), 16383);
    if (!test::memory_is_instrumented()) {
      EXPECT_LT(result.peak_rss_kib, test::kPeakRssLimitKib);
    }
  }
  // Rows 2 to 1048576 count as data although only the last is stored: 1048576 - 1 = 1048575, and
  // validate reports the same total.
  expect_runs({{"count_file_rows", path_args(corners), "resolve 1048575"},
               {"validate_import", validate_args(server_, corners, kNameOnly),
                R"(resolve {"total_rows":1048575,"errors":[]})"}},
              "cells in the first and the last corner");
}

// A line of 200 MB that never ends: streamed through the reader's buffer, one field held.
TEST_F(HostileFileTest, ACsvLineOf200MegabytesWithoutALineEnd) {
  // 200u << 20 = 209,715,200 bytes, written in 200 chunks of 1 MiB and never followed by a line
  // end.
  constexpr std::size_t kLine = 200u << 20;
  const auto write_long = [&](const std::string& name, const std::string& head) {
    const std::string path = dir_.file(name);
    std::ofstream out(path, std::ios::binary);
    out << head;
    const std::string chunk(1 << 20, 'x');
    for (std::size_t done = 0; done < kLine; done += chunk.size())
      out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    return path;
  };
  {
    // One record whose second field is the whole 200 MB; only Name is mapped, so the single load
    // carries Alice alone.
    const std::string path = write_long("wide-note.csv", "Name,Note\nAlice,");
    expect_runs(
        {{"count_file_rows", path_args(path, nullptr), "resolve 1"},
         {"validate_import", validate_args(server_, path, kNameOnly), R"(resolve {"total_rows":1,"errors":[]})"},
         {"start_import", import_args(server_, path, kNameOnly), "resolve null"}},
        "a 200 MB field after the name");
    const auto loads = server_.load_calls();
    ASSERT_EQ(loads.size(), 1u);
    EXPECT_EQ(loads[0].rows, (std::vector<std::vector<std::string>>{{"Alice"}}));
    std::filesystem::remove(path);
  }
  {
    // The header has three fields and the record one field without a comma. The error's byte 16 is
    // the length of "Name,Note,Extra\n", where that record starts; count_file_rows still resolves
    // 1 while start_import rejects.
    const std::string path = write_long("one-field.csv", "Name,Note,Extra\n");
    const std::string field_count =
        R"(reject "CSV error: record 1 (line: 2, byte: 16): found record with 1 fields, but the previous record has 3 fields")";
    expect_runs({{"count_file_rows", path_args(path, nullptr), "resolve 1"},
                 {"start_import", import_args(server_, path, kNameOnly), field_count}},
                "a 200 MB record of one field");
    std::filesystem::remove(path);
  }
  {
    // The whole file is one unfinished header line, so there are no data rows.
    const std::string path = write_long("long-header.csv", "");
    expect_runs({{"count_file_rows", path_args(path, nullptr), "resolve 0"}}, "a 200 MB header line");
    std::filesystem::remove(path);
  }
  // Only the first block's import sent a load; the rejected one sent none.
  EXPECT_EQ(server_.load_calls().size(), 1u);
}

// A shared-strings table of 48 MB of text, written while it is deflated, and sheets whose
// header cells refer to its last strings. The commands that only scan a sheet (its headers,
// its count, the count that refuses a sheet past the last row) hold none of the table but
// the header row's texts, so they stay near a small workbook's peak.
TEST_F(HostileFileTest, ALargeSharedStringsTableIsNotHeldToScanASheet) {
  // Each text is "string ", its index and 100 copies of one letter chosen by the index mod 26;
  // text_of(0) is "string 0" followed by 100 'a'.
  constexpr std::size_t kStrings = 400'000;
  const auto text_of = [](std::size_t i) { return "string " + std::to_string(i) + std::string(100, 'a' + i % 26); };
  const auto write = [&](const std::string& name, const std::string& rows) {
    tw::Workbook book;
    book.sheets.push_back({"Data", tw::worksheet(rows)});
    book.shared_strings = "";  // streamed below
    const std::string path = dir_.file(name);
    tw::ZipWriter zip(path);
    for (auto& [part, text] : book.parts())
      if (part != "xl/sharedStrings.xml") zip.add(part, text);
    std::size_t next = 0;
    // Called until it returns false, each call appending up to 1000 entries; the first call opens
    // sst, and the call that reaches kStrings closes it.
    zip.add_streamed("xl/sharedStrings.xml", [&](std::string& out) {
      if (next == 0) out += "<sst xmlns=\"" + std::string(tw::main_ns) + "\">";
      for (const std::size_t end = std::min(next + 1000, kStrings); next < end; ++next)
        out += "<si><t>" + text_of(next) + "</t></si>";
      if (next < kStrings) return true;
      out += "</sst>";
      return false;
    });
    zip.close();
    return path;
  };
  const auto shared_cell = [](const std::string& at, std::size_t index) {
    return R"(<c r=")" + at + R"(" t="s"><v>)" + std::to_string(index) + "</v></c>";
  };
  // The header cells refer to index 399,999, the last string, and 200,000, the middle one, so
  // reading the headers needs strings from deep in the table.
  const std::string header_row =
      R"(<row r="1">)" + shared_cell("A1", kStrings - 1) + shared_cell("B1", kStrings / 2) + "</row>";
  const std::string readable = write("readable.xlsx", header_row + R"(<row r="2">)" + shared_cell("A2", 0) + "</row>");
  // Row 1048576 is the last row of the grid; the row after it, with no r attribute, falls past it,
  // which count_file_rows and start_import must refuse.
  const std::string too_long = write(
      "too-long.xlsx", header_row + R"(<row r="1048576"><c r="A1048576"><v>1</v></c></row><row><c><v>2</v></c></row>)");

  const std::string small =
      one_sheet_workbook(dir_, "small.xlsx", tw::worksheet(R"(<row r="1">)" + inline_cell("A1", "Name") + "</row>"));
  // The small workbook's peak, measured in a child the same way, is the reference: each run below
  // may use at most 16 * 1024 KiB, that is 16 MiB, more.
  const auto baseline = test::run_command_runner("count_file_rows", path_args(small));
  ASSERT_EQ(baseline.last_line, "resolve 0");

  const std::string headers =
      "resolve " + Value(std::vector<Value>{text_of(kStrings - 1), text_of(kStrings / 2)}).dump();
  const RunnerCall runs[] = {
      {"get_file_headers", path_args(readable), headers},
      {"count_file_rows", path_args(readable), "resolve 1"},
      {"count_file_rows", path_args(too_long), R"(reject "Error reading worksheet")"},
      {"start_import", import_args(server_, too_long, R"({"string 399999aaaaaaaa":{"odoo_field":"name"}})"),
       R"(reject "Error reading worksheet")"},
  };
  for (const auto& run : runs) {
    // The trace shortens the arguments to 80 characters, since they carry the server config and
    // the path.
    SCOPED_TRACE(std::string(run.command) + " " + run.arguments.substr(0, 80));
    const auto result = test::run_command_runner(run.command, run.arguments);
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.last_line, run.answer);
    if (!test::memory_is_instrumented()) {
      EXPECT_LT(result.peak_rss_kib, baseline.peak_rss_kib + 16 * 1024)
          << "peak RSS " << result.peak_rss_kib << " KiB against " << baseline.peak_rss_kib << " KiB";
    }
    std::printf("[ measured ] %s: peak RSS %llu KiB (a small workbook: %llu KiB)\n", run.command,
                static_cast<unsigned long long>(result.peak_rss_kib),
                static_cast<unsigned long long>(baseline.peak_rss_kib));
  }
  EXPECT_TRUE(server_.load_calls().empty());
}

// Invalid UTF-8 in a shared string fails when the file is opened, and in an inline string only
// when the sheet is read; each case's bytes are as its name says.
TEST_F(HostileFileTest, InvalidUtf8InWorkbookParts) {
  // The only header cell refers to string 0, so in the shared-string cases the bad bytes are the
  // header itself.
  const std::string header_row = R"(<row r="1"><c r="A1" t="s"><v>0</v></c></row>)";
  struct Case {
    const char* name;
    std::string sheet;
    std::string strings;
    const char* headers_answer;
  };
  const Case cases[] = {
      {"a shared string with a stray continuation byte", tw::worksheet(header_row),
       "<sst xmlns=\"" + std::string(tw::main_ns) + "\"><si><t>Na\x80me</t></si></sst>",
       R"(reject "Cannot open Excel file")"},
      {"a shared string with an overlong form", tw::worksheet(header_row),
       "<sst xmlns=\"" + std::string(tw::main_ns) + "\"><si><t>\xC0\xAF</t></si></sst>",
       R"(reject "Cannot open Excel file")"},
      {"a shared string with a surrogate", tw::worksheet(header_row),
       "<sst xmlns=\"" + std::string(tw::main_ns) + "\"><si><t>\xED\xA0\x80</t></si></sst>",
       R"(reject "Cannot open Excel file")"},
      {"a shared string cut inside a character", tw::worksheet(header_row),
       "<sst xmlns=\"" + std::string(tw::main_ns) + "\"><si><t>\xF0\x9F\x93</t></si></sst>",
       R"(reject "Cannot open Excel file")"},
      {"an inline string with a byte FF", tw::worksheet(R"(<row r="1">)" + inline_cell("A1", "x\xFFy") + "</row>"),
       tw::shared_strings({"ok"}), R"(reject "Error reading worksheet")"},
  };
  for (const auto& c : cases) {
    const std::string path = one_sheet_workbook(dir_, "utf8.xlsx", c.sheet, c.strings);
    // start_import must stop with the same text as get_file_headers, so no row reaches the server.
    expect_runs({{"get_file_headers", path_args(path), c.headers_answer},
                 {"start_import", import_args(server_, path, kNameOnly), std::string(c.headers_answer)}},
                c.name);
  }
  EXPECT_TRUE(server_.load_calls().empty());
}

// Opens depth x elements and closes them in reverse, 7 bytes per level: nested(2) is
// "<x><x></x></x>", 14 bytes.
std::string nested(std::size_t depth) {
  std::string xml;
  xml.reserve(depth * 7);
  for (std::size_t i = 0; i < depth; ++i) xml += "<x>";
  for (std::size_t i = 0; i < depth; ++i) xml += "</x>";
  return xml;
}

// Elements nested deep: read as usual up to a depth no real part comes near, refused with
// the part's fixed text beyond it, and never an element stack of gigabytes.
TEST_F(HostileFileTest, DeeplyNestedXmlInWorkbookParts) {
  constexpr std::size_t kReadable = 200'000;
  // 4,000,000 levels at 7 bytes each make 28,000,000 bytes.
  constexpr std::size_t kHostile = 4'000'000;  // a part of 28 MB, 30 KB compressed
  const std::string sheet_head = "<worksheet xmlns=\"" + std::string(tw::main_ns) + "\"><sheetData>";
  const std::string header_row = R"(<row r="1"><c r="A1" t="s"><v>0</v></c></row>)";
  const std::string data_row = R"(<row r="2"><c r="A2" t="s"><v>1</v></c></row>)";
  const std::string strings_head = "<sst xmlns=\"" + std::string(tw::main_ns) + "\">";
  const std::string strings = strings_head + "<si><t>Name</t></si><si><t>Alice</t></si></sst>";
  struct Case {
    const char* name;
    std::string sheet;
    std::string strings;
    std::string headers_answer;
    std::string count_answer;
  };
  // The nesting sits between the header and the data row, so the count must get past it to reach
  // row 2; "resolve 1" shows it did.
  const auto rows_around = [&](std::size_t depth) {
    return sheet_head + header_row + nested(depth) + data_row + "</sheetData></worksheet>";
  };
  // 200,000 elements opened after the header and never closed, nor are the sheetData and worksheet
  // around them, so the part ends not well-formed.
  std::string unclosed = sheet_head + header_row;
  for (std::size_t i = 0; i < kReadable; ++i) unclosed += "<x>";
  const Case cases[] = {
      {"between the rows of a sheet", rows_around(kReadable), strings, R"(resolve ["Name"])", "resolve 1"},
      {"inside a cell",
       sheet_head + R"(<row r="1"><c r="A1" t="s"><v>0</v>)" + nested(kReadable) + "</c></row>" + data_row +
           "</sheetData></worksheet>",
       strings, R"(resolve ["Name"])", "resolve 1"},
      {"inside a shared string", rows_around(0),
       strings_head + "<si><t>Name</t>" + nested(kReadable) + "</si><si><t>Alice</t></si></sst>", R"(resolve ["Name"])",
       "resolve 1"},
      {"opened and never closed", unclosed, strings, R"(reject "Error reading worksheet")",
       R"(reject "Error reading worksheet")"},
      {"far too deep in a sheet", rows_around(kHostile), strings, R"(reject "Error reading worksheet")",
       R"(reject "Error reading worksheet")"},
      {"far too deep in the shared strings", rows_around(0),
       strings_head + "<si><t>Name</t>" + nested(kHostile) + "</si></sst>", R"(reject "Cannot open Excel file")",
       R"(reject "Cannot open Excel file")"},
  };
  for (const auto& c : cases) {
    const std::string path = one_sheet_workbook(dir_, "deep.xlsx", c.sheet, c.strings);
    expect_runs(
        {{"get_file_headers", path_args(path), c.headers_answer}, {"count_file_rows", path_args(path), c.count_answer}},
        c.name);
  }

  // The sheet list itself, after elements nested inside an extension of the workbook part.
  for (const auto& [depth, sheets_answer, headers_answer] :
       {std::tuple{kReadable, R"(resolve ["Data"])", R"(resolve ["Name"])"},
        std::tuple{kHostile, R"(reject "Cannot open Excel file")", R"(reject "Cannot open Excel file")"}}) {
    tw::Workbook book;
    book.sheets.push_back({"Data", tw::worksheet(R"(<row r="1">)" + inline_cell("A1", "Name") + "</row>")});
    const std::string path = dir_.file("deep-workbook.xlsx");
    auto parts = book.parts();
    for (auto& [name, text] : parts) {
      if (name != "xl/workbook.xml") continue;
      const std::size_t sheets = text.find("<sheets>");
      // ASSERT_NE here ends the whole test if the workbook part has no <sheets> element.
      ASSERT_NE(sheets, std::string::npos);
      text.insert(sheets, "<extLst>" + nested(depth) + "</extLst>");
    }
    tw::write_zip(path, parts);
    expect_runs({{"get_file_sheets", path_args(path, nullptr), sheets_answer},
                 {"get_file_headers", path_args(path), headers_answer}},
                depth == kReadable ? "readable depth in the workbook part" : "hostile depth in the workbook part");
  }
}

// A server name that does not resolve, in a network namespace with nothing up, so that the
// lookup fails on this machine without a query leaving it.
TEST(UnresolvableServer, EveryServerCommandRejectsWithTheSendText) {
  test::TempDir dir;
  const std::string csv = dir.write("rows.csv", "Name\nAlice\n");
  // The .invalid domain is reserved never to resolve, so each command fails at its first request.
  const std::string config =
      R"({"url":"http://odoo-stand-in.invalid:8069","db":"db","username":"admin","password":"pw"})";
  const std::string file_and_model =
      R"(,"filePath":)" + quoted(csv) + R"(,"sheetName":null,"model":"res.partner","mapping":)" + kNameOnly;
  const RunnerCall runs[] = {
      {"authenticate", R"({"config":)" + config + "}", R"(reject "Failed to send HTTP request")"},
      {"validate_import", R"({"odooConfig":)" + config + file_and_model + "}",
       R"(reject "Failed to send HTTP request")"},
      {"start_import", R"({"odooConfig":)" + config + file_and_model + R"(,"batchSize":10})",
       R"(reject "Failed to send HTTP request")"},
  };
  for (const auto& run : runs) {
    SCOPED_TRACE(run.command);
    const auto result = test::run_command_runner(run.command, run.arguments, {.without_network = true});
    // Exit code 120 is the runner helper's sign that no network namespace could be made, so the
    // test is skipped rather than failed.
    if (result.exit_code == 120) GTEST_SKIP() << "no network namespace can be made here";
    ASSERT_TRUE(result.exited);
    // No event before the rejection: the log-in is the first step.
    EXPECT_EQ(result.lines, std::vector<std::string>({run.answer}));
  }
}

}  // namespace
}  // namespace qv
