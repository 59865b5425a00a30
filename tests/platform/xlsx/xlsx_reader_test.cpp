/*
 * Tests the xlsx reader end to end. Each case builds a workbook with the test writer, saves it in
 * a temporary directory and opens it with Workbook::open. Every cell delivered to read_cells is
 * turned into a line such as "A1 number 1", and the lines are joined by " | " and compared with
 * the expected text. Packages written byte by byte test damaged data, lying sizes and a zip bomb.
 * Failures are checked with the shared string table held whole and only counted. Number format
 * classification, serial date texts and cell references are tested through their free functions.
 */
#include "platform/xlsx/xlsx_reader.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <fstream>
#include <optional>
#include <limits>
#include <string>
#include <vector>

#include "test_workbook.hpp"

namespace qv::xlsx {
namespace {

namespace tw = test_workbook;

// Turns a zero-based column into letters in bijective base 26. The loop starts at n = column + 1,
// emits (n - 1) % 26 and continues with (n - 1) / 26. Column 26 gives n = 27, letter A, then n =
// 1, letter A again, so AA; column 16383 gives D, then F, then X, so XFD.
std::string column_letters(std::uint32_t column) {
  std::string letters;
  for (std::uint32_t n = column + 1; n > 0; n = (n - 1) / 26)
    letters.insert(letters.begin(), static_cast<char>('A' + (n - 1) % 26));
  return letters;
}

// std::to_chars with no format gives the shortest text that reads back as the same double. So
// 45292.5 stays 45292.5, -1e3 prints -1000, a subnormal prints 1e-323, and infinities print inf
// and -inf, as the expected texts use.
std::string number_text(double value) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

// Class names make EXPECT_STREQ failures readable. A value outside the five listed falls through
// to "?".
const char* class_name(FormatClass format) {
  switch (format) {
    case FormatClass::number: return "number";
    case FormatClass::date: return "date";
    case FormatClass::date_time: return "date_time";
    case FormatClass::time: return "time";
    case FormatClass::duration: return "duration";
  }
  return "?";
}

// CellPosition is zero-based, so the row is printed plus one after the column letters. Texts sit
// in brackets so that empty texts and texts with leading spaces show. Date cells add their format
// class and a 1904 mark.
std::string describe(CellPosition at, const Cell& cell) {
  std::string out = column_letters(at.column) + std::to_string(at.row + 1) + " ";
  switch (cell.kind) {
    case CellKind::number: return out + "number " + number_text(cell.number);
    case CellKind::date_time:
      return out + "date " + number_text(cell.number) + " (" + class_name(cell.format) +
             (cell.date1904 ? " 1904)" : ")");
    case CellKind::text: return out + "text [" + std::string(cell.text) + "]";
    case CellKind::boolean: return out + (cell.boolean ? "bool true" : "bool false");
    case CellKind::error: return out + "error [" + std::string(cell.text) + "]";
    case CellKind::iso_date_time: return out + "iso [" + std::string(cell.text) + "]";
    case CellKind::integer: return out + "integer " + std::to_string(cell.integer);
    case CellKind::iso_duration: return out + "duration [" + std::string(cell.text) + "]";
    case CellKind::empty: return out + "empty";
  }
  return out;
}

// The cells of the first (or the named) sheet as text, or the open / read error.
struct Read {
  // opened false means Workbook::open failed and cells holds that error. Otherwise cells holds
  // either the described cells or the error from read_cells.
  bool opened = false;
  Result<std::vector<std::string>> cells = std::vector<std::string>{};
};

// Each call writes the book into its own temporary directory. The sheet name defaults to the first
// one listed, and sheets().at(0) throws if the workbook lists none. The sink copies each cell into
// a string while the callback runs, so the result holds no views into the reader's buffers.
Read read_book(const tw::Workbook& book, std::string_view sheet = {}, StringTable table = StringTable::whole) {
  tw::TempDir dir;
  const std::string path = dir.file("book.xlsx");
  book.write(path);
  Read read;
  auto workbook = Workbook::open(path, table);
  if (!workbook) {
    read.cells = std::unexpected(workbook.error());
    return read;
  }
  read.opened = true;
  std::vector<std::string> cells;
  const std::string name = sheet.empty() ? workbook->sheets().at(0).name : std::string(sheet);
  auto done =
      workbook->read_cells(name, [&](CellPosition at, const Cell& cell) { cells.push_back(describe(at, cell)); });
  if (!done) read.cells = std::unexpected(done.error());
  else read.cells = std::move(cells);
  return read;
}

// The separator goes only between items, so one cell gives no " | " and no cells give an empty
// string.
std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& item : items) out += (out.empty() ? "" : " | ") + item;
  return out;
}

// Cell formats by index: 0 general, 1 built-in date (14), 2 custom date, 3 custom elapsed
// hours, 4 custom number, 5 a quoted "d", 6 built-in date-time (22), 7 built-in duration
// (46), 8 text (49), 9 custom time, 10 built-in time (20), 11 custom date-time.
std::string test_styles() {
  // The first list pairs custom ids from 164 up with their codes. The second gives each cell
  // format its number format id, in index order. A sheet's s past the last index, as 99 in the
  // tests, names no cell format.
  return tw::styles({{164, "yyyy-mm-dd"},
                     {165, "[h]:mm"},
                     {166, "0.00"},
                     {167, R"("d"0)"},
                     {168, "h:mm AM/PM"},
                     {169, "dd/mm/yyyy hh:mm"}},
                    {0, 14, 164, 165, 166, 167, 22, 46, 49, 168, 20, 169});
}

// The shared strings hold "zero", "" and "Name" at indices 0, 1 and 2. So t="s" cells holding 0, 1
// or 2 read those, and 3 is one past the end.
tw::Workbook one_sheet(std::string xml) {
  tw::Workbook book;
  book.sheets.push_back({"Sheet1", std::move(xml)});
  book.shared_strings = tw::shared_strings({"zero", "", "Name"});
  book.styles = test_styles();
  return book;
}

// Each case is one row of cells in a sheet of one_sheet. The expected text lists only the cells
// the reader delivers, so a cell absent from it was not delivered at all.
TEST(XlsxReader, TypesCellsByTheirAttributes) {
  struct Case {
    const char* name;
    std::string rows;
    const char* cells;
  };
  // C1 joins its rich runs and drops the phonetic reading. A t="str" value that reads as a number
  // (12.5, -1e3) becomes a number; other values stay text. A value with a leading space, a hex
  // form or letters stays text. Overflow gives inf, and underflow gives 0, or the subnormal 1e-323
  // for 1000e-326. Cells without a value are not delivered. A cell without r takes the column
  // after the previous cell, even one without a value, and a row without r takes the row after.
  const Case cases[] = {
      {"shared and inline strings",
       R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="inlineStr"><is><t>inline</t></is></c>)"
       R"(<c r="C1" t="inlineStr"><is><r><t>ri</t></r><r><rPr><b/></rPr><t xml:space="preserve">ch </t></r>)"
       R"(<rPh sb="0" eb="1"><t>PHONETIC</t></rPh></is></c><c r="D1" t="s"><v>2</v></c></row>)",
       "A1 text [zero] | B1 text [inline] | C1 text [rich ] | D1 text [Name]"},
      {"formula results",
       R"(<row r="1"><c r="A1" t="str"><f>A2</f><v>12.5</v></c><c r="B1" t="str"><v>abc</v></c>)"
       R"(<c r="C1" t="str"><v></v></c><c r="D1" t="str"><v>-1e3</v></c></row>)",
       "A1 number 12.5 | B1 text [abc] | C1 text [] | D1 number -1000"},
      {"errors, ISO dates and booleans",
       R"(<row r="1"><c r="A1" t="e"><v>#N/A</v></c><c r="B1" t="e"><f>1/0</f><v>#DIV/0!</v></c>)"
       R"(<c r="C1" t="d"><v>2024-01-01T00:00:00</v></c><c r="D1" t="b"><v>0</v></c><c r="E1" t="b"><v>1</v></c></row>)",
       "A1 error [#N/A] | B1 error [#DIV/0!] | C1 iso [2024-01-01T00:00:00] | D1 bool false | E1 bool true"},
      {"numbers by format",
       R"(<row r="1"><c r="A1"><v>45292</v></c><c r="B1" s="1"><v>45292</v></c><c r="C1" s="2"><v>45292.5</v></c>)"
       R"(<c r="D1" s="3"><v>1.25</v></c><c r="E1" s="4"><v>3.5</v></c><c r="F1" s="5"><v>4</v></c>)"
       R"(<c r="G1" s="6"><v>1</v></c><c r="H1" s="7"><v>2</v></c><c r="I1" s="8"><v>5</v></c>)"
       R"(<c r="J1" s="99"><v>6</v></c><c r="K1" t="n" s="1"><v>7</v></c><c r="L1" s="9"><v>0.5</v></c>)"
       R"(<c r="M1" s="10"><v>0.75</v></c><c r="N1" s="11"><v>45292.25</v></c><c r="O1" t="str" s="1"><v>8</v></c></row>)",
       "A1 number 45292 | B1 date 45292 (date) | C1 date 45292.5 (date) | D1 date 1.25 (duration) | E1 number 3.5 | "
       "F1 number 4 | G1 date 1 (date_time) | H1 date 2 (duration) | I1 number 5 | J1 number 6 | K1 date 7 (date) | "
       "L1 date 0.5 (time) | M1 date 0.75 (time) | N1 date 45292.25 (date_time) | O1 number 8"},
      {"number texts",
       R"(<row r="1"><c r="A1"><v>1e3</v></c><c r="B1"><v>-0.5</v></c><c r="C1"><v>+2</v></c>)"
       R"(<c r="D1"><v> 5</v></c><c r="E1"><v>1.</v></c><c r="F1"><v>abc</v></c><c r="G1"><v>0x10</v></c>)"
       R"(<c r="H1"><v>1e400</v></c><c r="I1"><v>-12.5E+999</v></c><c r="J1"><v>1e-400</v></c>)"
       R"(<c r="K1"><v>0.0001e-330</v></c><c r="L1"><v>1000e-326</v></c><c r="M1"><v>1e99999999999999999999</v></c></row>)",
       "A1 number 1000 | B1 number -0.5 | C1 number 2 | D1 text [ 5] | E1 number 1 | F1 text [abc] | G1 text [0x10] | "
       "H1 number inf | I1 number -inf | J1 number 0 | K1 number 0 | L1 number 1e-323 | M1 number inf"},
      {"cells without a stored value",
       R"(<row r="1"><c r="A1" s="1"/><c r="B1" t="n"><v></v></c><c r="C1"><f>1+1</f></c><c r="D1" t="s"/>)"
       R"(<c r="E1" t="inlineStr"/><c r="F1" t="b"/></row><row r="2" spans="1:3"/>)",
       ""},
      {"empty texts are stored",
       R"(<row r="1"><c r="A1" t="s"><v>1</v></c><c r="B1" t="inlineStr"><is><t></t></is></c>)"
       R"(<c r="C1" t="inlineStr"><is/></c><c r="D1"><v></v></c></row>)",
       "A1 text [] | B1 text [] | C1 text [] | D1 text []"},
      {"cells and rows without references",
       R"(<row r="3"><c><v>1</v></c><c><v>2</v></c><c r="E3"><v>3</v></c><c><v>4</v></c></row>)"
       R"(<row><c><v>5</v></c><c r="C4" s="1"/><c><v>6</v></c></row>)",
       "A3 number 1 | B3 number 2 | E3 number 3 | F3 number 4 | A4 number 5 | D4 number 6"},
      {"the last cell of a sheet", R"(<row r="1048576"><c r="XFD1048576"><v>7</v></c></row>)", "XFD1048576 number 7"},
      {"attributes in any order", R"(<row r="2"><c t="s" s="0" r="B2"><v>0</v></c></row>)", "B2 text [zero]"},
      {"references and CDATA in values",
       R"(<row r="1"><c r="A1" t="inlineStr"><is><t>a &amp; b &lt;c&gt; &#x263A;</t></is></c>)"
       R"(<c r="B1" t="str"><v><![CDATA[x<y]]></v></c><c r="C1"><v>&#49;&#50;</v></c></row>)",
       "A1 text [a & b <c> \xE2\x98\xBA] | B1 text [x<y] | C1 number 12"},
      {"foreign elements are not cells",
       R"(<row r="1"><c r="A1"><v>1</v><extLst xmlns:e="urn:e"><e:v>9</e:v></extLst></c>)"
       R"(<e:c xmlns:e="urn:e" r="B1"><v>2</v></e:c><c r="C1"><e:v xmlns:e="urn:e">3</e:v></c></row>)",
       "A1 number 1"},
      {"deep nesting beside the cells",
       [] {
         // A hundred thousand nested elements sit between two rows. A2 being read shows that the
         // reader skips them and carries on past that depth.
         std::string deep;
         for (int i = 0; i < 100000; ++i) deep += "<x>";
         for (int i = 0; i < 100000; ++i) deep += "</x>";
         return R"(<row r="1"><c r="A1"><v>1</v></c></row>)" + deep + R"(<row r="2"><c r="A2"><v>2</v></c></row>)";
       }(),
       "A1 number 1 | A2 number 2"},
  };
  // Every case is a complete package written afresh. ASSERT on a failed read stops the test at
  // that case, printing its name and the reader's message.
  for (const auto& c : cases) {
    const Read read = read_book(one_sheet(tw::worksheet(c.rows)));
    ASSERT_TRUE(read.cells.has_value()) << c.name << ": " << read.cells.error().message;
    EXPECT_EQ(joined(*read.cells), c.cells) << c.name;
  }
}

// The workbook's date system rides on every date cell: 1904 only when <workbookPr> says so.
TEST(XlsxReader, TellsTheDateSystemOfTheWorkbook) {
  // properties goes into book.properties as the attribute text of <workbookPr>. nullopt sets none,
  // and failures then label the case "no workbookPr".
  struct Case {
    std::optional<std::string> properties;
    const char* cells;
  };
  // Only A1, with style 1 (built-in 14), is a date cell, so the 1904 mark can show only there; B1
  // stays a plain number in both systems. date1904 counts as set for "1" and "true", whatever
  // other attributes come before it, and as unset for "0", "false" or no attributes.
  const char* in_1900 = "A1 date 1 (date) | B1 number 2";
  const char* in_1904 = "A1 date 1 (date 1904) | B1 number 2";
  const Case cases[] = {
      {std::nullopt, in_1900},
      {"", in_1900},
      {R"(date1904="1")", in_1904},
      {R"(date1904="true")", in_1904},
      {R"(defaultThemeVersion="164011" date1904="1")", in_1904},
      {R"(date1904="0")", in_1900},
      {R"(date1904="false")", in_1900},
  };
  for (const auto& c : cases) {
    tw::Workbook book =
        one_sheet(tw::worksheet(R"(<row r="1"><c r="A1" s="1"><v>1</v></c><c r="B1"><v>2</v></c></row>)"));
    book.properties = c.properties;
    const Read read = read_book(book);
    const std::string name = c.properties.value_or("no workbookPr");
    ASSERT_TRUE(read.cells.has_value()) << name << ": " << read.cells.error().message;
    EXPECT_EQ(joined(*read.cells), c.cells) << name;
  }
}

// Enough text to fill several storage blocks, with empty strings and strings larger than a
// block among them, each read back whole wherever it landed. Opened with the table only
// counted, the workbook holds the texts of the first strings, below its bound, and gives
// every cell its index: the texts it does not hold are read again when asked for.
TEST(XlsxReader, KeepsEverySharedStringWhole) {
  // 6000 strings. Every 997th index is empty (0, 997, ...). Indices 1, 2501 and 5001 hold 3 MiB
  // each. Every other string is its index followed by 700 to 999 copies of one letter, so
  // neighbouring strings differ in both length and letter.
  std::vector<std::string> texts;
  for (int i = 0; i < 6000; ++i) {
    if (i % 997 == 0) texts.emplace_back();
    else if (i % 2500 == 1) texts.push_back(std::string(3u << 20, static_cast<char>('A' + i % 26)));
    else texts.push_back(std::to_string(i) + std::string(700 + i % 300, static_cast<char>('a' + i % 26)));
  }
  std::string rows;
  std::vector<std::size_t> picked;
  // Indices are picked with a step of (i % 7) + 1 (0, 1, 3, 7, 8, 10, ...), so the gaps vary. The
  // last index is added so that the end of the table is read too.
  for (std::size_t i = 0; i < texts.size(); i += (i % 7) + 1) picked.push_back(i);
  picked.push_back(texts.size() - 1);
  // Row r + 1 holds picked[r] in column A, so at.row in the sink maps back to the string index
  // through picked.
  for (std::size_t r = 0; r < picked.size(); ++r)
    rows += "<row r=\"" + std::to_string(r + 1) + "\"><c r=\"A" + std::to_string(r + 1) + "\" t=\"s\"><v>" +
            std::to_string(picked[r]) + "</v></c></row>";
  tw::Workbook book = one_sheet(tw::worksheet(rows));
  book.shared_strings = tw::shared_strings(texts);
  tw::TempDir dir;
  const std::string path = dir.file("strings.xlsx");
  book.write(path);
  // The same file is opened once in each table mode; shared_string_count must match the table's
  // size in both.
  for (const StringTable table : {StringTable::whole, StringTable::counted}) {
    const bool whole = table == StringTable::whole;
    SCOPED_TRACE(whole ? "whole table" : "counted table");
    auto workbook = Workbook::open(path, table);
    ASSERT_TRUE(workbook.has_value()) << workbook.error().message;
    EXPECT_EQ(workbook->shared_string_count(), texts.size());
    std::size_t seen = 0;
    std::size_t without_text = 0;
    std::size_t held_bytes = 0;
    bool all_equal = true;
    const auto read = workbook->read_cells("Sheet1", [&](CellPosition at, const Cell& cell) {
      const std::size_t index = picked.at(at.row);
      // In counted mode, an empty text stands for a string the store did not hold, unless that
      // string is itself empty. In whole mode every cell counts as held.
      const bool held = whole || !cell.text.empty() || texts[index].empty();
      if (!held) ++without_text;
      else held_bytes += cell.text.size();
      // Every cell must be text and carry its own index in shared_string, whether held or not. Its
      // text is compared only where it is held.
      if (cell.kind != CellKind::text || cell.shared_string != index || (held && cell.text != texts[index])) {
        all_equal = false;
        ADD_FAILURE() << "string " << index << " reads back with " << cell.text.size() << " bytes";
      }
      ++seen;
    });
    ASSERT_TRUE(read.has_value()) << read.error().message;
    EXPECT_EQ(seen, picked.size());
    EXPECT_TRUE(all_equal);
    if (whole) {
      EXPECT_EQ(without_text, 0u);
    } else {
      // More than half the picked cells coming back without text shows that the store stopped
      // holding texts well before the table's end. The texts it did hold must stay within
      // held_string_bytes.
      EXPECT_GT(without_text, picked.size() / 2) << "the table's texts were held past the bound";
      EXPECT_LE(held_bytes, held_string_bytes);
    }
    // Asked in any order and more than once, each index gives its text.
    std::vector<std::size_t> asked(picked.rbegin(), picked.rend());
    // Reversing the picks and repeating the first checks that the answer follows asked position by
    // position, duplicates included, rather than the table's order.
    asked.push_back(picked.front());
    auto given = workbook->shared_string_texts(asked);
    ASSERT_TRUE(given.has_value()) << given.error().message;
    ASSERT_EQ(given->size(), asked.size());
    for (std::size_t i = 0; i < asked.size(); ++i) ASSERT_TRUE((*given)[i] == texts[asked[i]]) << "string " << asked[i];
    // 0 is a valid index and texts.size() is one past the last. The test expects the whole call to
    // fail, with a message naming that index.
    const std::size_t beyond[] = {0, texts.size()};
    const auto refused = workbook->shared_string_texts(beyond);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message, "no shared string " + std::to_string(texts.size()));
  }
}

// Each case is a complete sheet document handed to one_sheet as it is, since each needs its own
// root: a prefixed main namespace, the strict namespace, no namespace, and UTF-16.
TEST(XlsxReader, ReadsSheetsWrittenWithPrefixesOrTheStrictNamespace) {
  struct Case {
    const char* name;
    std::string xml;
  };
  const Case cases[] = {
      {"prefixed",
       R"(<?xml version="1.0"?><x:worksheet xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
       R"(<x:sheetData><x:row r="1"><x:c r="A1" t="inlineStr"><x:is><x:t>p</x:t></x:is></x:c></x:row></x:sheetData></x:worksheet>)"},
      {"strict", R"(<worksheet xmlns="http://purl.oclc.org/ooxml/spreadsheetml/main"><sheetData><row r="1">)"
                 R"(<c r="A1" t="inlineStr"><is><t>p</t></is></c></row></sheetData></worksheet>)"},
      {"no namespace",
       R"(<worksheet><sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>p</t></is></c></row></sheetData></worksheet>)"},
      {"UTF-16",
       [] {
         const std::string utf8 =
             R"(<?xml version="1.0" encoding="UTF-16"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
             R"(<sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>p</t></is></c></row></sheetData></worksheet>)";
         // A little-endian byte order mark, then each byte followed by a zero byte. That makes
         // UTF-16LE only because every character of the text is ASCII.
         std::string utf16 = "\xFF\xFE";
         for (char ch : utf8) {
           utf16 += ch;
           utf16 += '\0';
         }
         return utf16;
       }()},
  };
  for (const auto& c : cases) {
    const Read read = read_book(one_sheet(c.xml));
    ASSERT_TRUE(read.cells.has_value()) << c.name << ": " << read.cells.error().message;
    EXPECT_EQ(joined(*read.cells), "A1 text [p]") << c.name;
  }
}

// In every case the package opens and the failure comes from read_cells. Each case is run with the
// table whole and only counted.
TEST(XlsxReader, FailsOnSheetsThatCannotBeRead) {
  struct Case {
    const char* name;
    std::string rows;
  };
  // Index 3 is one past the three shared strings. References must start with letters, stay within
  // XFD and rows 1 to 1048576. A row r of 0 fails too, as does a cell still open when its row
  // ends.
  const Case cases[] = {
      {"shared string index past the end", R"(<row r="1"><c r="A1" t="s"><v>3</v></c></row>)"},
      {"shared string index not a number", R"(<row r="1"><c r="A1" t="s"><v>x</v></c></row>)"},
      {"number cell holding text", R"(<row r="1"><c r="A1" t="n"><v>abc</v></c></row>)"},
      {"unknown cell type", R"(<row r="1"><c r="A1" t="q"><v>1</v></c></row>)"},
      {"column past XFD", R"(<row r="1"><c r="XFE1"><v>1</v></c></row>)"},
      {"row 0", R"(<row r="1"><c r="A0"><v>1</v></c></row>)"},
      {"row past the last", R"(<row r="1"><c r="A1048577"><v>1</v></c></row>)"},
      {"reference without a column", R"(<row r="1"><c r="12"><v>1</v></c></row>)"},
      {"row number 0", R"(<row r="0"><c><v>1</v></c></row>)"},
      {"unclosed cell", R"(<row r="1"><c r="A1"><v>1</v></row>)"},
      {"invalid UTF-8 in a text", "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>\xFF</t></is></c></row>"},
  };
  for (const auto& c : cases) {
    const Read read = read_book(one_sheet(tw::worksheet(c.rows)));
    EXPECT_TRUE(read.opened) << c.name;
    EXPECT_FALSE(read.cells.has_value()) << c.name;
    // Only counted, the table still bounds the indices: the same failure, in the same words.
    const Read counted = read_book(one_sheet(tw::worksheet(c.rows)), {}, StringTable::counted);
    ASSERT_FALSE(counted.cells.has_value()) << c.name;
    // The guard keeps error() from being called on a read that succeeded; EXPECT_FALSE above
    // already reports that case.
    if (!read.cells) {
      EXPECT_EQ(counted.cells.error().message, read.cells.error().message) << c.name;
    }
  }

  // A sheet listed in the workbook whose part is left out of the package still lets the workbook
  // open; only reading that sheet fails.
  tw::Workbook missing = one_sheet(tw::worksheet(""));
  missing.omitted_parts.push_back("xl/worksheets/sheet1.xml");
  const Read read = read_book(missing);
  EXPECT_TRUE(read.opened);
  EXPECT_FALSE(read.cells.has_value()) << "missing sheet part";
}

TEST(XlsxReader, ListsEverySheetInWorkbookOrder) {
  tw::Workbook book;
  // Entries give the name and part XML, then the relationship type, content type and state. Hidden
  // and very hidden sheets are listed like visible ones, in workbook order, and chart and dialog
  // sheets are listed with their kind.
  book.sheets = {
      {"Visible", tw::worksheet("")},
      {"Hidden", tw::worksheet(R"(<row r="1"><c r="A1"><v>1</v></c></row>)"), tw::worksheet_type, tw::worksheet_content,
       "hidden"},
      {"Chart",
       R"(<chartsheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><drawing/></chartsheet>)",
       tw::chartsheet_type, tw::chartsheet_content},
      {"Very & hidden", tw::worksheet(""), tw::worksheet_type, tw::worksheet_content, "veryHidden"},
      {"Dialog",
       R"(<dialogsheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetPr/></dialogsheet>)",
       tw::dialogsheet_type, tw::dialogsheet_content},
  };
  tw::TempDir dir;
  const std::string path = dir.file("book.xlsx");
  book.write(path);
  auto workbook = Workbook::open(path);
  ASSERT_TRUE(workbook.has_value()) << workbook.error().message;
  std::vector<std::string> names;
  for (const auto& sheet : workbook->sheets()) names.push_back(sheet.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Visible", "Hidden", "Chart", "Very & hidden", "Dialog"}));
  EXPECT_EQ(workbook->sheets()[2].kind, SheetKind::chartsheet);
  EXPECT_EQ(workbook->sheets()[4].kind, SheetKind::dialogsheet);

  int cells = 0;
  // One counter serves every read. It is 1 after Hidden, and staying 1 shows that the chart,
  // dialog and very hidden sheets read without error and without cells.
  const CellSink count = [&](CellPosition, const Cell&) { ++cells; };
  EXPECT_TRUE(workbook->read_cells("Hidden", count).has_value());
  EXPECT_EQ(cells, 1);
  for (const char* empty : {"Chart", "Dialog", "Very & hidden"}) {
    EXPECT_TRUE(workbook->read_cells(empty, count).has_value()) << empty;
    EXPECT_EQ(cells, 1) << empty;
  }
  // "hidden" differs from the listed "Hidden" only in letter case and is still refused. An empty
  // name matches no sheet.
  EXPECT_FALSE(workbook->read_cells("hidden", count).has_value()) << "names match exactly";
  EXPECT_FALSE(workbook->read_cells("", count).has_value());
}

TEST(XlsxReader, ResolvesRelationshipTargets) {
  struct Case {
    const char* name;
    const char* target;
    const char* part;
  };
  // Targets are resolved against xl/, or from the package root when they start with a slash. Dot
  // segments are folded, percent escapes decoded and letter case ignored, each landing on the part
  // beside it.
  const Case cases[] = {
      {"absolute", "/xl/worksheets/sheet1.xml", "xl/worksheets/sheet1.xml"},
      {"dot segments", "./worksheets/../worksheets/sheet1.xml", "xl/worksheets/sheet1.xml"},
      {"percent-encoded", "worksheets/my%20sheet.xml", "xl/worksheets/my sheet.xml"},
      {"other letter case", "Worksheets/SHEET1.xml", "xl/worksheets/sheet1.xml"},
  };
  for (const auto& c : cases) {
    // The usual part holds 99: reading 1 shows that the target was followed.
    tw::Workbook book = one_sheet(tw::worksheet(R"(<row r="1"><c r="A1"><v>99</v></c></row>)"));
    // The replaced relationships point rId1 at the case's target, and the part it should resolve
    // to is overwritten with a sheet holding 1.
    book.replaced_parts = {
        {"xl/_rels/workbook.xml.rels",
         std::string(R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
                     R"(<Relationship Id="rId1" Type=")") +
             std::string(tw::worksheet_type) + R"(" Target=")" + c.target + R"("/></Relationships>)"},
        {c.part, tw::worksheet(R"(<row r="1"><c r="A1"><v>1</v></c></row>)")},
    };
    const Read read = read_book(book);
    ASSERT_TRUE(read.cells.has_value()) << c.name << ": " << read.cells.error().message;
    EXPECT_EQ(joined(*read.cells), "A1 number 1") << c.name;
  }
}

TEST(XlsxReader, RefusesPackagesThatAreNoReadableWorkbook) {
  const std::string rels_head =
      R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
  struct Case {
    const char* name;
    tw::Workbook book;
  };
  std::vector<Case> cases;
  // Each case starts from the same readable one-sheet book and makes one change, so only that
  // change can explain the refusal.
  const auto add = [&](const char* name, auto change) {
    tw::Workbook book = one_sheet(tw::worksheet(R"(<row r="1"><c r="A1"><v>1</v></c></row>)"));
    change(book);
    cases.push_back({name, std::move(book)});
  };
  // Macro sheets are refused whether the relationship type or only the content type marks them.
  add("macro sheet by relationship type", [](tw::Workbook& b) {
    b.sheets.push_back({"Macro", tw::worksheet(""), tw::macrosheet_type, tw::macrosheet_content});
  });
  add("international macro sheet", [](tw::Workbook& b) {
    b.sheets.push_back({"Macro", tw::worksheet(""),
                        "http://schemas.microsoft.com/office/2006/relationships/xlIntlMacrosheet",
                        "application/vnd.ms-excel.intlmacrosheet+xml"});
  });
  add("macro sheet by content type", [](tw::Workbook& b) {
    b.sheets.push_back({"Macro", tw::worksheet(""), tw::worksheet_type, tw::macrosheet_content});
  });
  add("sheet pointing to an image", [](tw::Workbook& b) {
    b.sheets.push_back(
        {"Image", "x", "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image", "image/png"});
  });
  // The relationships are emptied, so Sheet1's relationship id resolves to no part.
  add("sheet without relationship", [&](tw::Workbook& b) {
    b.replaced_parts.push_back({"xl/_rels/workbook.xml.rels", rels_head + "</Relationships>"});
  });
  add("no content types", [](tw::Workbook& b) { b.omitted_parts.push_back("[Content_Types].xml"); });
  add("no workbook part", [](tw::Workbook& b) { b.omitted_parts.push_back("xl/workbook.xml"); });
  add("malformed workbook part", [](tw::Workbook& b) {
    b.replaced_parts.push_back({"xl/workbook.xml", "<workbook><sheets>"});
  });
  add("malformed relationships", [](tw::Workbook& b) {
    b.replaced_parts.push_back({"xl/_rels/workbook.xml.rels", "<Relationships"});
  });
  add("malformed styles", [](tw::Workbook& b) { b.styles = "<styleSheet><cellXfs></styleSheet>"; });
  add("invalid UTF-8 in a shared string", [](tw::Workbook& b) {
    b.shared_strings = R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><si><t>ok</t></si>)"
                       "<si><t>bad \xC3\x28</t></si></sst>";
  });
  // A document type declaration is expected to be refused even when it only declares a small
  // entity that the text uses.
  add("document type in the shared strings", [](tw::Workbook& b) {
    b.shared_strings = R"(<!DOCTYPE sst [<!ENTITY a "aaaa">]><sst><si><t>&a;</t></si></sst>)";
  });
  add("document type in the workbook part", [](tw::Workbook& b) {
    b.replaced_parts.push_back({"xl/workbook.xml", "<!DOCTYPE workbook><workbook/>"});
  });
  for (const auto& c : cases) {
    const Read read = read_book(c.book);
    EXPECT_FALSE(read.opened) << c.name;
    // A table that is only counted is read through all the same, and refused alike.
    const Read counted = read_book(c.book, {}, StringTable::counted);
    EXPECT_FALSE(counted.opened) << c.name;
    // Messages are compared only when both opens failed; a case that opened is already reported by
    // the EXPECTs above.
    if (!read.opened && !counted.opened) {
      EXPECT_EQ(counted.cells.error().message, read.cells.error().message) << c.name;
    }
  }
}

TEST(XlsxReader, RefusesFilesThatAreNoPackage) {
  tw::TempDir dir;
  // whole is a valid package read back as bytes, and the cases below cut it into damaged copies.
  std::string whole;
  {
    const std::string path = dir.file("whole.xlsx");
    one_sheet(tw::worksheet(R"(<row r="1"><c r="A1"><v>1</v></c></row>)")).write(path);
    std::ifstream in(path, std::ios::binary);
    whole.assign(std::istreambuf_iterator<char>(in), {});
  }
  struct Case {
    const char* name;
    std::string bytes;
  };
  // Half the bytes lose everything from the middle on, including the central directory. The OLE
  // case is that signature followed by zero bytes.
  const Case cases[] = {
      {"CSV text", "name,qty\nwidget,3\n"},
      {"empty file", ""},
      {"truncated package", whole.substr(0, whole.size() / 2)},
      {"package without its directory's end", whole.substr(0, whole.size() - 10)},
      {"an OLE file's signature", "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1" + std::string(504, '\0')},
  };
  for (const auto& c : cases) {
    // dir.write stores the bytes under the case's name and returns the path.
    const std::string path = dir.write(std::string(c.name) + ".xlsx", c.bytes);
    EXPECT_FALSE(Workbook::open(path).has_value()) << c.name;
  }
  // A file that does not exist and a path naming the directory itself fail to open as well.
  EXPECT_FALSE(Workbook::open(dir.file("missing.xlsx")).has_value());
  EXPECT_FALSE(Workbook::open(dir.file("")).has_value()) << "a directory";
}

// Damaged package contents found while reading a part: bad data, a wrong checksum.
TEST(XlsxReader, FailsOnCorruptPartData) {
  tw::TempDir dir;
  // The flipped range lies 200 to 219 bytes past the part's name, so the sheet's compressed data
  // must reach beyond it. 2000 rows with varying values give it that length.
  const std::string rows = [] {
    std::string r;
    for (int i = 1; i <= 2000; ++i)
      r += "<row r=\"" + std::to_string(i) + "\"><c r=\"A" + std::to_string(i) + "\"><v>" +
           std::to_string(i * 7919 % 10007) + "</v></c></row>";
    return r;
  }();
  tw::Workbook book = one_sheet(tw::worksheet(rows));
  std::vector<tw::RawEntry> entries;
  for (auto& [name, text] : book.parts()) entries.push_back({name, text, std::nullopt});
  const std::string path = dir.file("corrupt.xlsx");
  // write_raw_zip fixes the layout: each local header, then the name, then the deflated data, with
  // no ZIP64 extra at these sizes. The 24-byte name ends at sheet_at + 24, so the flipped bytes
  // start 176 bytes into the sheet's data.
  tw::write_raw_zip(path, entries);
  std::string bytes;
  {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  // Flip bytes in the middle of the sheet's compressed data.
  const auto sheet_at = bytes.find("xl/worksheets/sheet1.xml");
  // Every part is deflated and all local headers come before the central directory. So the name's
  // first plain occurrence is the sheet's local header, not the directory's copy.
  ASSERT_NE(sheet_at, std::string::npos);
  // XOR with 0x5A changes every one of the 20 bytes.
  for (std::size_t i = sheet_at + 200; i < sheet_at + 220; ++i) bytes[i] = static_cast<char>(bytes[i] ^ 0x5A);
  const std::string damaged = dir.write("damaged.xlsx", bytes);
  auto workbook = Workbook::open(damaged);
  // Opening still succeeds: the damage shows only when read_cells inflates the sheet's data or
  // checks its CRC.
  ASSERT_TRUE(workbook.has_value()) << workbook.error().message;
  const auto read = workbook->read_cells("Sheet1", [](CellPosition, const Cell&) {});
  EXPECT_FALSE(read.has_value());
}

// Shared string 2 is "Name", so a read that succeeds must give A1 text [Name] whatever size the
// directory claims.
TEST(XlsxReader, NeverTrustsTheSizesAPackageClaims) {
  tw::Workbook book = one_sheet(tw::worksheet(R"(<row r="1"><c r="A1" t="s"><v>2</v></c></row>)"));
  tw::TempDir dir;
  struct Case {
    const char* name;
    std::string part;
    std::uint64_t claimed;
  };
  // 0xFFFFFFF0 fits the 32-bit size field, while 1 << 40 exceeds 0xFFFFFFFE and goes into a ZIP64
  // extra field, so both header forms are tried.
  const Case cases[] = {
      {"shared strings claiming 4 GB", "xl/sharedStrings.xml", 0xFFFFFFF0ull},
      {"sheet claiming 1 TB", "xl/worksheets/sheet1.xml", 1ull << 40},
  };
  for (const auto& c : cases) {
    std::vector<tw::RawEntry> entries;
    for (auto& [name, text] : book.parts())
      entries.push_back({name, text, name == c.part ? std::optional<std::uint64_t>(c.claimed) : std::nullopt});
    const std::string path = dir.file("claims.xlsx");
    // Each case reuses the same path; write_raw_zip truncates the earlier file.
    tw::write_raw_zip(path, entries);
    // Either the mismatch is noticed or the real contents are read; nothing is sized by the claim.
    auto workbook = Workbook::open(path);
    // A refused open or read is accepted; only a wrong result, read as if the claim were true,
    // fails the test.
    if (!workbook) continue;
    std::vector<std::string> cells;
    const auto read =
        workbook->read_cells("Sheet1", [&](CellPosition at, const Cell& cell) { cells.push_back(describe(at, cell)); });
    if (read) {
      EXPECT_EQ(joined(cells), "A1 text [Name]") << c.name;
    }
  }
}

TEST(XlsxReader, StopsEarlyOnAZipBomb) {
  tw::Workbook book = one_sheet(tw::worksheet(""));
  tw::TempDir dir;
  // Each pass leaves the real part out and writes the bomb under its name: 10 GiB, or 10240 blocks
  // of 1 MiB copied from one compressed block.
  for (const char* bomb_part : {"xl/worksheets/sheet1.xml", "xl/sharedStrings.xml"}) {
    std::vector<tw::RawEntry> entries;
    for (auto& [name, text] : book.parts())
      if (name != bomb_part) entries.push_back({name, text, std::nullopt});
    const std::string path = dir.file("bomb.xlsx");
    // Ten gigabytes of zeros: no XML, so the scan fails on its first bytes.
    tw::write_raw_zip(path, entries, tw::ZeroBomb{bomb_part, 10ull << 30});
    auto workbook = Workbook::open(path);
    // The test expects a bomb in the shared strings to fail the open itself. A bomb in the sheet
    // lets the open succeed and fails read_cells before any cell is delivered.
    if (std::string_view(bomb_part) == "xl/sharedStrings.xml") {
      EXPECT_FALSE(workbook.has_value()) << bomb_part;
      continue;
    }
    ASSERT_TRUE(workbook.has_value()) << workbook.error().message;
    int cells = 0;
    EXPECT_FALSE(workbook->read_cells("Sheet1", [&](CellPosition, const Cell&) { ++cells; }).has_value());
    EXPECT_EQ(cells, 0);
  }
}

TEST(XlsxReader, ReadsAWorkbookWithoutSheetsSharedStringsOrStyles) {
  // A default Workbook has no sheets; the package still opens and lists none.
  tw::Workbook book;
  tw::TempDir dir;
  const std::string path = dir.file("empty.xlsx");
  book.write(path);
  auto workbook = Workbook::open(path);
  ASSERT_TRUE(workbook.has_value()) << workbook.error().message;
  EXPECT_TRUE(workbook->sheets().empty());

  // plain has no shared strings or styles, so s="1" names no format and 3 stays a number.
  tw::Workbook plain;
  plain.sheets.push_back(
      {"S",
       tw::worksheet(R"(<row r="1"><c r="A1" s="1"><v>3</v></c><c r="B1" t="inlineStr"><is><t>x</t></is></c></row>)")});
  const Read read = read_book(plain);
  ASSERT_TRUE(read.cells.has_value()) << read.cells.error().message;
  EXPECT_EQ(joined(*read.cells), "A1 number 3 | B1 text [x]");
}

// A sheet part as stored: alike for a package written again with the same sheet, whatever
// else changed, and different when the sheet's bytes or how they are stored differ.
TEST(XlsxReader, GivesASheetPartAsStored) {
  const std::string rows = R"(<row r="1"><c r="A1" t="s"><v>0</v></c></row>)";
  // Writes book.parts() with write_zip in the given compression and gathers each piece as
  // "size:bytes". It returns a marker text instead when the open or read fails, when a sheet
  // without stored data still gives pieces, or when a middle piece is short.
  const auto stored = [](const tw::Workbook& book, const char* sheet,
                         tw::Compression compression = tw::Compression::deflated) -> std::string {
    tw::TempDir dir;
    const std::string path = dir.file("book.xlsx");
    tw::write_zip(path, book.parts(), compression);
    auto workbook = Workbook::open(path);
    if (!workbook) return "open failed: " + workbook.error().message;
    std::string all;
    std::size_t pieces = 0;
    bool pieces_whole = true;  // every piece but the first (the facts) and the last is full
    std::size_t last = Workbook::stored_piece_size;
    // From the third call on, last holds the previous piece's size. So every piece from the second
    // up to the one before the last must be stored_piece_size; the first, which holds the facts,
    // and the last are never checked.
    auto read = workbook->read_stored_sheet(sheet, [&](std::string_view piece) {
      if (pieces > 1 && last != Workbook::stored_piece_size) pieces_whole = false;
      if (pieces > 0) last = piece.size();
      ++pieces;
      all += std::to_string(piece.size()) + ":" + std::string(piece);
    });
    if (!read) return "failed: " + read.error().message;
    // *read false means the sheet has no stored part, and then no piece may have been delivered.
    if (!*read) return pieces == 0 ? std::string("none") : std::string("pieces for a sheet without cells");
    if (!pieces_whole) return std::string("a piece short of the size");
    return all;
  };
  // book_of sets the shared strings and adds a chartsheet beside Sheet1, so changing only the
  // texts shows whether they leak into the sheet's stored form.
  const auto book_of = [&](std::string sheet_xml, std::vector<std::string> texts) {
    tw::Workbook book = one_sheet(std::move(sheet_xml));
    book.shared_strings = tw::shared_strings(texts);
    book.sheets.push_back({"Chart", "<chartsheet/>", tw::chartsheet_type, tw::chartsheet_content});
    return book;
  };
  std::string large;
  for (int r = 1; r <= 20'000; ++r)
    large += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><v>" +
             std::to_string(r * 7919 % 100'003) + "</v></c></row>";
  const std::string first = stored(book_of(tw::worksheet(rows), {"a"}), "Sheet1");
  // The facts piece carries the part's name right after its size prefix, which is what the search
  // finds.
  ASSERT_NE(first.find(":xl/worksheets/sheet1.xml"), std::string::npos) << first.substr(0, 200);
  EXPECT_EQ(stored(book_of(tw::worksheet(rows), {"other", "texts"}), "Sheet1"), first) << "other shared strings";
  EXPECT_NE(stored(book_of(tw::worksheet(rows + rows), {"a"}), "Sheet1"), first) << "another sheet";
  EXPECT_NE(stored(book_of(tw::worksheet(rows), {"a"}), "Sheet1", tw::Compression::stored), first) << "not deflated";
  const std::string large_stored = stored(book_of(tw::worksheet(large), {"a"}), "Sheet1");
  // The large deflated sheet runs past two pieces, so at least one middle piece is checked for
  // full size.
  EXPECT_GT(large_stored.size(), 2 * Workbook::stored_piece_size) << large_stored.substr(0, 200);
  EXPECT_EQ(stored(book_of(tw::worksheet(rows), {"a"}), "Chart"), "none");
  EXPECT_EQ(stored(book_of(tw::worksheet(rows), {"a"}), "Nowhere"), "failed: the workbook has no sheet named Nowhere");
}

// A string item reads alike whether the shared strings hold it (<si>) or a cell does (<is>).
TEST(XlsxReader, ReadsSharedAndInlineStringItemsAlike) {
  struct Case {
    const char* name;
    const char* item;  // the content of <si> and of <is>
    const char* text;
  };
  // Text comes only from <t> elements directly in the item or in an <r> run, joined in document
  // order. Phonetic readings, run properties, unknown elements and characters outside a <t> add
  // nothing. Elements nested inside a <t> are skipped with their content, while the <t>'s own
  // characters around them stay.
  const Case cases[] = {
      {"one text", "<t>plain</t>", "plain"},
      {"preserved spaces", R"(<t xml:space="preserve"> a b </t>)", " a b "},
      {"an empty text", "<t/>", ""},
      {"no text at all", "", ""},
      {"runs join in order", "<r><t>ri</t></r><r><rPr><b/><sz val=\"11\"/></rPr><t>ch</t></r><r><t> text</t></r>",
       "rich text"},
      {"a run without a text", "<r><rPr><i/></rPr></r><r><t>x</t></r>", "x"},
      {"texts beside runs", "<t>a</t><r><t>b</t></r><t>c</t>", "abc"},
      {"two texts in a run", "<r><t>a</t><t>b</t></r>", "ab"},
      {"phonetic readings are no text", R"(<t>kanji</t><rPh sb="0" eb="5"><t>KANA</t></rPh><phoneticPr fontId="1"/>)",
       "kanji"},
      {"phonetic readings between runs", R"(<r><t>a</t></r><rPh sb="0" eb="1"><t>P</t></rPh><r><t>b</t></r>)", "ab"},
      {"characters outside a text", "stray<r>run<t>in</t>more</r>tail", "in"},
      {"elements inside a text are skipped", "<t>a<b>hidden<t>deeper</t></b>c</t>", "ac"},
      {"unknown elements and their texts", "<x><t>no</t><r><t>no</t></r></x><t>yes</t>", "yes"},
      {"references and CDATA", "<t>a &amp; b &#x263A;<![CDATA[<c>]]></t>", "a & b \xE2\x98\xBA<c>"},
  };
  for (const auto& c : cases) {
    tw::Workbook book;
    // A1 points at shared string 0, the <si>, and B1 holds the same content inline in <is>. Both
    // must give the case's text.
    book.sheets.push_back({"S", tw::worksheet(std::string(R"(<row r="1"><c r="A1" t="s"><v>0</v></c>)") +
                                              R"(<c r="B1" t="inlineStr"><is>)" + c.item + "</is></c></row>")});
    book.shared_strings = R"(<?xml version="1.0" encoding="UTF-8"?><sst xmlns=")" + std::string(tw::main_ns) +
                          R"(" count="1" uniqueCount="1"><si>)" + c.item + "</si></sst>";
    const Read read = read_book(book);
    ASSERT_TRUE(read.cells.has_value()) << c.name << ": " << read.cells.error().message;
    EXPECT_EQ(joined(*read.cells), "A1 text [" + std::string(c.text) + "] | B1 text [" + c.text + "]") << c.name;
  }
}

// After a move the source holds nothing, and asking it anything is safe.
TEST(XlsxReader, AnswersEmptyOnceMovedFrom) {
  tw::TempDir dir;
  const std::string path = dir.file("moved.xlsx");
  one_sheet(tw::worksheet(R"(<row r="1"><c r="A1" t="s"><v>2</v></c></row>)")).write(path);
  auto opened = Workbook::open(path);
  ASSERT_TRUE(opened.has_value()) << opened.error().message;
  // cells_of gives the joined cell lines, or the error of read_cells.
  const auto cells_of = [](Workbook& workbook) {
    std::vector<std::string> cells;
    auto done =
        workbook.read_cells("Sheet1", [&](CellPosition at, const Cell& cell) { cells.push_back(describe(at, cell)); });
    return done ? Result<std::string>(joined(cells)) : std::unexpected(done.error());
  };

  // Move construction empties opened. Then assigned, a second open of the same file, is replaced
  // by move assignment from constructed, which empties constructed in turn.
  Workbook constructed(std::move(*opened));
  auto assigned = Workbook::open(path);
  ASSERT_TRUE(assigned.has_value()) << assigned.error().message;
  *assigned = std::move(constructed);
  // Both moved-from objects report no sheets and no strings. read_cells fails with a fixed message
  // and delivers no cell.
  for (Workbook* moved : {&*opened, &constructed}) {
    EXPECT_TRUE(moved->sheets().empty());
    EXPECT_EQ(moved->shared_string_count(), 0u);
    int delivered = 0;
    const auto read = moved->read_cells("Sheet1", [&](CellPosition, const Cell&) { ++delivered; });
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().message, "the workbook is no longer open");
    EXPECT_EQ(delivered, 0);
  }

  // The assigned object holds the whole moved state: one sheet, three strings, and A1 reading
  // "Name" from index 2.
  ASSERT_EQ(assigned->sheets().size(), 1u);
  EXPECT_EQ(assigned->shared_string_count(), 3u);
  const auto cells = cells_of(*assigned);
  ASSERT_TRUE(cells.has_value()) << cells.error().message;
  EXPECT_EQ(*cells, "A1 text [Name]");

  // A closed workbook takes a moved one in again.
  constructed = std::move(*assigned);
  // The moved-from constructed takes the state back, and assigned becomes empty.
  EXPECT_EQ(constructed.shared_string_count(), 3u);
  EXPECT_TRUE(assigned->sheets().empty());
}

TEST(NumberFormats, ClassifiesBuiltInIds) {
  using F = FormatClass;
  struct Case {
    std::uint32_t id;
    FormatClass expected;
  };
  // Ids 14 to 17 are dates, 18 to 21 times, 22 a date and time, 46 a duration. 49 and 164, a
  // custom id with no built-in meaning, class as numbers.
  const Case cases[] = {
      {0, F::number},  {1, F::number},  {13, F::number}, {14, F::date},     {15, F::date},   {16, F::date},
      {17, F::date},   {18, F::time},   {19, F::time},   {20, F::time},     {21, F::time},   {22, F::date_time},
      {23, F::number}, {26, F::number}, {27, F::date},   {28, F::date},     {29, F::date},   {30, F::date},
      {31, F::date},   {32, F::time},   {33, F::time},   {34, F::time},     {35, F::time},   {36, F::date},
      {37, F::number}, {44, F::number}, {45, F::time},   {46, F::duration}, {47, F::time},   {48, F::number},
      {49, F::number}, {50, F::date},   {51, F::date},   {52, F::time},     {53, F::time},   {54, F::date},
      {55, F::time},   {56, F::time},   {57, F::date},   {58, F::date},     {59, F::number}, {164, F::number},
  };
  // Class names are compared as strings so that a failure prints readable names next to the id.
  for (const auto& c : cases) EXPECT_STREQ(class_name(classify_builtin_format(c.id)), class_name(c.expected)) << c.id;
}

// An m is a month unless it follows an h or precedes an s, which makes it minutes. Brackets around
// h, m or s make a duration, which wins over a date part in the same code.
TEST(NumberFormats, ClassifiesFormatCodes) {
  using F = FormatClass;
  struct Case {
    const char* code;
    FormatClass expected;
  };
  // Quoted text, backslash escapes, the character after _ or *, and bracketed colours, locales and
  // conditions hold no date tokens, so those codes stay numbers. An unclosed quote hides the rest
  // of the code. "@" also classes as a number.
  const Case cases[] = {
      {"General", F::number},
      {"0.00", F::number},
      {"#,##0.00_);[Red](#,##0.00)", F::number},
      {"0.00E+00", F::number},
      {"@", F::number},
      {R"(0 "days")", F::number},
      {R"(0\d)", F::number},
      {"0_m", F::number},
      {"0*s", F::number},
      {"[Red]0;[Blue]-0", F::number},
      {"[$-409]0.00", F::number},
      {"[>=100]0;0", F::number},
      {R"(0 "unclosed)", F::number},
      // dates
      {"yyyy-mm-dd", F::date},
      {"d/m/yy", F::date},
      {"DD.MM.YYYY", F::date},
      {"mm/dd/yyyy", F::date},
      {"yyyy-mm", F::date},
      {"mmm", F::date},
      {"mm", F::date},
      {"M", F::date},
      {"[$-F800]dddd, mmmm dd, yyyy", F::date},
      {R"("Date: "yyyy)", F::date},
      {"[Red]yyyy", F::date},
      {R"(yyyy"年"m"月"d"日")", F::date},
      {"mm \"at\" yy", F::date},
      // times: AM/PM and A/P are markers, not months; m after h or before s is minutes
      {"h:mm AM/PM", F::time},
      {"hh:mm:ss a/p", F::time},
      {"AM/PM", F::time},
      {"h:mm", F::time},
      {"h:m", F::time},
      {"hh mm", F::time},
      {"H.MM", F::time},
      {R"(hh"h"mm)", F::time},
      {"mm:ss", F::time},
      {"m:ss.0", F::time},
      {"mmss.0", F::time},
      {R"(mm"'"ss)", F::time},
      {"ss.000", F::time},
      {"[Red]h:mm", F::time},
      {"[$-F400]h:mm:ss AM/PM", F::time},
      // dates and times
      {"yyyy-mm-dd hh:mm", F::date_time},
      {"yyyy-mm-dd hh:mm:ss", F::date_time},
      {"d/m/yy h:mm", F::date_time},
      {"m/d/yy h:mm AM/PM", F::date_time},
      {"dd h", F::date_time},
      {"h mmm", F::date_time},  // three m's are a month even after an h
      {"mm h", F::date_time},   // before an h is not after one
      {"[$-409]mmmm d, yyyy h:mm AM/PM", F::date_time},
      // durations
      {"[h]:mm:ss", F::duration},
      {"[hh]:mm", F::duration},
      {"[mm]:ss", F::duration},
      {"[S]", F::duration},
      {"yyyy [h]", F::duration},
  };
  for (const auto& c : cases) EXPECT_STREQ(class_name(classify_format_code(c.code)), class_name(c.expected)) << c.code;
}

// The calendar texts of serials in both date systems, against dates counted by hand:
// 2024-01-01 is serial 45292 from 1899-12-30 and 45292 - 1462 from 1904-01-01.
TEST(SerialDates, GiveTheCalendarTextOrNone) {
  // date is the expected text with the time left out, date_time the text with it. nullptr means
  // serial_date_text gives none.
  struct Case {
    double serial;
    bool date1904;
    const char* date;       // nullptr: no text
    const char* date_time;  // nullptr: no text
  };
  // Serial 60 in the 1900 system has no date; 0 reads 1899-12-31, and negative serials count back
  // from 1899-12-30. Times round to the nearest second. 0.0000057 days is 0.492 s and rounds down;
  // 0.0000058 is 0.501 s and rounds up. 45292.99999999 is under a millisecond short of midnight,
  // so both texts move to the next day. Only years 0001 to 9999 have a text, and rounding past
  // 9999-12-31 23:59:59 gives none.
  const Case cases[] = {
      {1, false, "1900-01-01", "1900-01-01 00:00:00"},
      {1.75, false, "1900-01-01", "1900-01-01 18:00:00"},
      {31, false, "1900-01-31", "1900-01-31 00:00:00"},
      {59, false, "1900-02-28", "1900-02-28 00:00:00"},
      {59.5, false, "1900-02-28", "1900-02-28 12:00:00"},
      {60, false, nullptr, nullptr},  // 29 February 1900, which never was
      {60.5, false, nullptr, nullptr},
      {61, false, "1900-03-01", "1900-03-01 00:00:00"},
      {0, false, "1899-12-31", "1899-12-31 00:00:00"},
      {0.25, false, "1899-12-31", "1899-12-31 06:00:00"},
      {-1, false, "1899-12-30", "1899-12-30 00:00:00"},
      {-1.25, false, "1899-12-29", "1899-12-29 18:00:00"},
      {36526, false, "2000-01-01", "2000-01-01 00:00:00"},
      {45292, false, "2024-01-01", "2024-01-01 00:00:00"},
      {45292.5, false, "2024-01-01", "2024-01-01 12:00:00"},
      {45292.0000057, false, "2024-01-01", "2024-01-01 00:00:00"},  // half a second less a hair
      {45292.0000058, false, "2024-01-01", "2024-01-01 00:00:01"},  // half a second and a hair
      {45292.99999999, false, "2024-01-02", "2024-01-02 00:00:00"},
      {45292.9999999, false, "2024-01-02", "2024-01-02 00:00:00"},
      {45351, false, "2024-02-29", "2024-02-29 00:00:00"},
      {45292 + (13 * 3600 + 45 * 60 + 30) / 86400.0, false, "2024-01-01", "2024-01-01 13:45:30"},
      {2958465, false, "9999-12-31", "9999-12-31 00:00:00"},
      {2958465.99999, false, "9999-12-31", "9999-12-31 23:59:59"},
      {2958465.999999999, false, nullptr, nullptr},  // rounds into the year 10000
      {2958466, false, nullptr, nullptr},
      {-693594, false, "0001-01-01", "0001-01-01 00:00:00"},
      {-693595, false, nullptr, nullptr},
      {1e300, false, nullptr, nullptr},
      {-1e300, false, nullptr, nullptr},
      {0, true, "1904-01-01", "1904-01-01 00:00:00"},
      {1, true, "1904-01-02", "1904-01-02 00:00:00"},
      {0.5, true, "1904-01-01", "1904-01-01 12:00:00"},
      {59, true, "1904-02-29", "1904-02-29 00:00:00"},
      {60, true, "1904-03-01", "1904-03-01 00:00:00"},
      {-1, true, "1903-12-31", "1903-12-31 00:00:00"},
      {45292 - 1462, true, "2024-01-01", "2024-01-01 00:00:00"},
      {45292.5 - 1462, true, "2024-01-01", "2024-01-01 12:00:00"},
      {2958465 - 1462, true, "9999-12-31", "9999-12-31 00:00:00"},
      {2958466 - 1462, true, nullptr, nullptr},
      {-695055, true, "0001-01-01", "0001-01-01 00:00:00"},
      {-695056, true, nullptr, nullptr},
  };
  // Infinities and NaN give no text in either system or form.
  const double not_finite[] = {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                               std::numeric_limits<double>::quiet_NaN()};
  for (const auto& c : cases) {
    // name labels each failure with the serial and its date system.
    const std::string name = number_text(c.serial) + (c.date1904 ? " (1904)" : " (1900)");
    EXPECT_EQ(serial_date_text(c.serial, c.date1904, false).value_or("none"), c.date ? c.date : "none") << name;
    EXPECT_EQ(serial_date_text(c.serial, c.date1904, true).value_or("none"), c.date_time ? c.date_time : "none")
        << name;
  }
  for (const double serial : not_finite) {
    for (const bool date1904 : {false, true}) {
      EXPECT_FALSE(serial_date_text(serial, date1904, false).has_value()) << serial;
      EXPECT_FALSE(serial_date_text(serial, date1904, true).has_value()) << serial;
    }
  }
}

TEST(CellReferences, ReadsColumnsAndRows) {
  struct Case {
    const char* text;
    bool ok;
    std::uint32_t row;
    std::uint32_t column;
  };
  // A reference is letters, then digits, with lower case letters accepted. A $ marker, row 0, rows
  // past 1048576, columns past XFD, letters after the row, too many letters and a row too long for
  // its range all fail.
  const Case cases[] = {
      {"A1", true, 0, 0},
      {"Z9", true, 8, 25},
      {"AA10", true, 9, 26},
      {"XFD1048576", true, 1048575, 16383},
      {"b2", true, 1, 1},
      {"A0", false, 0, 0},
      {"XFE1", false, 0, 0},
      {"A1048577", false, 0, 0},
      {"1A", false, 0, 0},
      {"A", false, 0, 0},
      {"12", false, 0, 0},
      {"", false, 0, 0},
      {"A1B", false, 0, 0},
      {"$A$1", false, 0, 0},
      {"A-1", false, 0, 0},
      {"AAAAAAAA1", false, 0, 0},
      {"A99999999999", false, 0, 0},
  };
  for (const auto& c : cases) {
    CellPosition at;
    // The parsed position is compared only when parsing succeeded; after a failure its content is
    // not checked.
    EXPECT_EQ(parse_cell_reference(c.text, at), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(at.row, c.row) << c.text;
      EXPECT_EQ(at.column, c.column) << c.text;
    }
  }
}

}  // namespace
}  // namespace qv::xlsx
