// Writes the benchmark workbook: one sheet of a header row and N data rows (1,000,000 by
// default) of ten columns: numbers, unique and repeated shared strings, a date-formatted
// serial and a boolean. The sheet and shared-strings XML are generated while libzip
// deflates them (the shared workbook writer's streamed parts), so the tool needs little
// memory whatever N is.
//
//   make_workbook OUT.xlsx [ROWS]

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "workbook_writer.hpp"

namespace {

namespace ww = qv::workbook_writer;

// The name arrays and their counts must agree, because the shared-string index ranges below are
// derived from the counts, not from the arrays.
constexpr const char* cities[] = {"Jakarta",  "Surabaya",  "Bandung",  "Medan",      "Semarang",
                                  "Makassar", "Palembang", "Denpasar", "Yogyakarta", "Malang"};
constexpr int city_count = 10;
constexpr int code_count = 1000;
constexpr const char* notes[] = {"regular", "priority & rush", "call first", "<fragile>", "leave at door"};
constexpr int note_count = 5;
constexpr const char* headers[] = {"id", "name", "email", "city", "amount", "qty", "joined", "active", "code", "note"};

// Shared string indexes: headers, cities, codes, notes, then a unique name and email per row.
constexpr std::uint64_t first_city = 10;
// With ten headers this gives cities 10 to 19, codes 20 to 1019, notes 1020 to 1024, and unique
// strings from 1025 on, two per data row.
constexpr std::uint64_t first_code = first_city + city_count;
constexpr std::uint64_t first_note = first_code + code_count;
constexpr std::uint64_t first_unique = first_note + note_count;

// Twenty-four bytes hold any 64-bit unsigned value, whose decimal form has at most twenty digits.
void append_number(std::string& out, std::uint64_t n) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, n);
  out.append(buffer, result.ptr);
}

// Gives a single letter, so it serves columns 0 to 25 only; the header uses 0 to 9.
std::string column_name(int column) { return std::string(1, static_cast<char>('A' + column)); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s OUT.xlsx [ROWS]\n", argv[0]);
    return 2;
  }
  // Text that does not start with digits reads as zero, which writes a header-only sheet and the
  // 1,025 fixed shared strings.
  const std::uint64_t rows = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1'000'000;

  // Cell format 1 is the one that column G cells pick with s="1", which is what gives their serial
  // numbers a date display.
  const std::string styles =
      R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
      R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
      R"(<fonts count="1"><font><sz val="11"/><name val="Calibri"/></font></fonts>)"
      R"(<fills count="1"><fill><patternFill patternType="none"/></fill></fills>)"
      R"(<borders count="1"><border/></borders>)"
      R"(<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>)"
      R"(<cellXfs count="2"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>)"
      R"(<xf numFmtId="14" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/></cellXfs>)"
      R"(</styleSheet>)";

  // Each row adds a unique name and a unique email, hence two strings per row after the fixed
  // 1,025; with 1,000,000 rows that is 2,001,025.
  const std::uint64_t string_count = first_unique + 2 * rows;
  std::uint64_t next_string = 0;
  // Each call appends the next chunk of up to 4,096 strings and returns true while strings remain;
  // next_string carries the position between calls, and the first call also writes the opening tag
  // with both counts.
  const auto shared = [&](std::string& out) {
    if (next_string == 0) {
      out += R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";
      out += R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count=")";
      append_number(out, string_count);
      out += R"(" uniqueCount=")";
      append_number(out, string_count);
      out += R"(">)";
    }
    const std::uint64_t stop = std::min(string_count, next_string + 4096);
    for (; next_string < stop; ++next_string) {
      out += "<si><t>";
      const std::uint64_t i = next_string;
      if (i < first_city) out += ww::xml_escaped(headers[i]);
      else if (i < first_code) out += ww::xml_escaped(cities[i - first_city]);
      else if (i < first_note) {
        out += "P-";
        append_number(out, i - first_code);
      } else if (i < first_unique) out += ww::xml_escaped(notes[i - first_note]);
      else {
        // Unique strings pair up by row: index 1025 + 2(row − 1) is the name and the next index
        // the email, so index 1027 has an even offset, gives row 2 and reads "Customer 2".
        const std::uint64_t row = (i - first_unique) / 2 + 1;
        if ((i - first_unique) % 2 == 0) {
          out += "Customer ";
          append_number(out, row);
        } else {
          out += "customer";
          append_number(out, row);
          out += "@example.com";
        }
      }
      out += "</t></si>";
    }
    if (next_string == string_count) {
      out += "</sst>";
      return false;
    }
    return true;
  };

  std::uint64_t next_row = 0;  // 0 is the header row
  // Works the same way, in chunks of 1,024 rows; sheet rows run from 1, the header, to rows + 1,
  // which is also what the dimension records.
  const auto sheet = [&](std::string& out) {
    if (next_row == 0) {
      out += R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";
      out += R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)";
      out += R"(<dimension ref="A1:J)";
      append_number(out, rows + 1);
      out += R"("/><sheetData>)";
      out += R"(<row r="1">)";
      // The header cells refer to shared strings 0 to 9, the header names.
      for (int c = 0; c < 10; ++c) {
        out += R"(<c r=")" + column_name(c) + R"(1" t="s"><v>)";
        append_number(out, static_cast<std::uint64_t>(c));
        out += "</v></c>";
      }
      out += "</row>";
      next_row = 1;
    }
    const std::uint64_t stop = std::min(rows + 1, next_row + 1024);
    for (; next_row < stop; ++next_row) {
      const std::uint64_t i = next_row;  // data row i sits in sheet row i + 1
      std::string r;
      append_number(r, i + 1);
      // Writes a cell's opening up to <v>; each caller then appends the value and closes the cell.
      const auto cell = [&](char column, const char* attributes) {
        out += R"(<c r=")";
        out += column;
        out += r;
        out += '"';
        out += attributes;
        out += "><v>";
      };
      out += R"(<row r=")" + r + R"(">)";
      cell('A', "");
      append_number(out, i);
      out += "</v></c>";
      cell('B', R"( t="s")");
      // Row i's name and email sit at the indexes the shared-strings lambda writes for it; for row
      // 1 these are 1025 and 1026.
      append_number(out, first_unique + 2 * (i - 1));
      out += "</v></c>";
      cell('C', R"( t="s")");
      append_number(out, first_unique + 2 * (i - 1) + 1);
      out += "</v></c>";
      cell('D', R"( t="s")");
      append_number(out, first_city + i % city_count);
      out += "</v></c>";
      cell('E', "");
      // Cents step by 7919 per row, wrapping below 10,000,000, and are printed with two fixed
      // decimals: row 1 gives 7919, written 79.19, and 105 would be written 1.05, keeping the
      // zero.
      const std::uint64_t cents = (i * 7919) % 10'000'000;
      append_number(out, cents / 100);
      out += '.';
      out += static_cast<char>('0' + cents / 10 % 10);
      out += static_cast<char>('0' + cents % 10);
      out += "</v></c>";
      cell('F', "");
      append_number(out, i % 97);
      out += "</v></c>";
      cell('G', R"( s="1")");
      append_number(out, 40000 + i % 9000);
      out += "</v></c>";
      cell('H', R"( t="b")");
      // Every row whose number divides by three is false, the others true.
      out += (i % 3 == 0) ? "0" : "1";
      out += "</v></c>";
      cell('I', R"( t="s")");
      // Codes repeat every 1,000 rows, so row 1 and row 1001 share "P-1".
      append_number(out, first_code + i % code_count);
      out += "</v></c>";
      cell('J', R"( t="s")");
      append_number(out, first_note + i % note_count);
      out += "</v></c>";
      out += "</row>";
    }
    if (next_row == rows + 1) {
      out += "</sheetData></worksheet>";
      return false;
    }
    return true;
  };

  try {
    // Any exception thrown while writing is printed below and gives exit status 1.
    ww::ZipWriter writer(argv[1]);
    writer.add("[Content_Types].xml", ww::content_types({{"/xl/worksheets/sheet1.xml", ww::worksheet_content},
                                                         {"/xl/sharedStrings.xml", ww::shared_strings_content},
                                                         {"/xl/styles.xml", ww::styles_content}}));
    writer.add("_rels/.rels", ww::package_relationships());
    writer.add("xl/workbook.xml", ww::workbook_part({{"Data", ""}}));
    writer.add("xl/_rels/workbook.xml.rels", ww::relationships({{"rId1", ww::worksheet_type, "worksheets/sheet1.xml"},
                                                                {"rId2", ww::shared_strings_type, "sharedStrings.xml"},
                                                                {"rId3", ww::styles_type, "styles.xml"}}));
    writer.add("xl/styles.xml", styles);
    writer.add_streamed("xl/sharedStrings.xml", shared);
    writer.add_streamed("xl/worksheets/sheet1.xml", sheet);
    writer.close();
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "%s\n", failure.what());
    return 1;
  }
  return 0;
}
