// Writes the benchmark workbook: one sheet of a header row and N data rows (1,000,000 by
// default) of ten columns: numbers, unique and repeated shared strings, a date-formatted
// serial and a boolean. The sheet and shared-strings XML are generated while libzip
// deflates them, so the tool needs little memory whatever N is.
//
//   make_workbook OUT.xlsx [ROWS]

#include <zip.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

namespace {

constexpr const char* cities[] = {"Jakarta",  "Surabaya",  "Bandung",  "Medan",      "Semarang",
                                  "Makassar", "Palembang", "Denpasar", "Yogyakarta", "Malang"};
constexpr int city_count = 10;
constexpr int code_count = 1000;
constexpr const char* notes[] = {"regular", "priority & rush", "call first", "<fragile>", "leave at door"};
constexpr int note_count = 5;
constexpr const char* headers[] = {"id", "name", "email", "city", "amount", "qty", "joined", "active", "code", "note"};

// Shared string indexes: headers, cities, codes, notes, then a unique name and email per row.
constexpr std::uint64_t first_city = 10;
constexpr std::uint64_t first_code = first_city + city_count;
constexpr std::uint64_t first_note = first_code + code_count;
constexpr std::uint64_t first_unique = first_note + note_count;

void append_number(std::string& out, std::uint64_t n) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, n);
  out.append(buffer, result.ptr);
}

void append_escaped(std::string& out, std::string_view text) {
  for (char c : text) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else out += c;
  }
}

std::string column_name(int column) { return std::string(1, static_cast<char>('A' + column)); }

// A part produced piece by piece: `produce` appends the next piece to the buffer and
// returns false once the part is complete.
struct StreamedPart {
  std::function<bool(std::string&)> produce;
  std::string pending;
  std::size_t offset = 0;
  bool done = false;
  zip_error_t error{};
};

zip_int64_t stream_part(void* user, void* data, zip_uint64_t length, zip_source_cmd_t command) {
  auto* part = static_cast<StreamedPart*>(user);
  switch (command) {
    case ZIP_SOURCE_OPEN:
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_FREE: return 0;
    case ZIP_SOURCE_READ: {
      auto* out = static_cast<char*>(data);
      zip_uint64_t written = 0;
      while (written < length) {
        if (part->offset == part->pending.size()) {
          if (part->done) break;
          part->pending.clear();
          part->offset = 0;
          part->done = !part->produce(part->pending);
          continue;
        }
        const std::size_t n = std::min<std::size_t>(length - written, part->pending.size() - part->offset);
        std::memcpy(out + written, part->pending.data() + part->offset, n);
        part->offset += n;
        written += n;
      }
      return static_cast<zip_int64_t>(written);
    }
    case ZIP_SOURCE_STAT: {
      auto* stat = static_cast<zip_stat_t*>(data);
      zip_stat_init(stat);
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR: return zip_error_to_data(&part->error, data, length);
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default: return -1;
  }
}

void add_text(zip_t* archive, const char* name, const std::string& text) {
  zip_source_t* source = zip_source_buffer(archive, text.data(), text.size(), 0);
  if (source == nullptr || zip_file_add(archive, name, source, ZIP_FL_OVERWRITE) < 0) {
    std::fprintf(stderr, "cannot add %s: %s\n", name, zip_strerror(archive));
    std::exit(1);
  }
}

void add_streamed(zip_t* archive, const char* name, StreamedPart& part) {
  zip_source_t* source = zip_source_function(archive, stream_part, &part);
  if (source == nullptr || zip_file_add(archive, name, source, ZIP_FL_OVERWRITE) < 0) {
    std::fprintf(stderr, "cannot add %s: %s\n", name, zip_strerror(archive));
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s OUT.xlsx [ROWS]\n", argv[0]);
    return 2;
  }
  const std::uint64_t rows = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1'000'000;

  int code = 0;
  zip_t* archive = zip_open(argv[1], ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (archive == nullptr) {
    std::fprintf(stderr, "cannot create %s\n", argv[1]);
    return 1;
  }

  const std::string content_types =
      R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
      R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
      R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
      R"(<Default Extension="xml" ContentType="application/xml"/>)"
      R"(<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>)"
      R"(<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>)"
      R"(<Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/>)"
      R"(<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>)"
      R"(</Types>)";
  const std::string package_relationships =
      R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
      R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
      R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>)"
      R"(</Relationships>)";
  const std::string workbook =
      R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
      R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
      R"(<sheets><sheet name="Data" sheetId="1" r:id="rId1"/></sheets></workbook>)";
  const std::string workbook_relationships =
      R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
      R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
      R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>)"
      R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/>)"
      R"(<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>)"
      R"(</Relationships>)";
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

  const std::uint64_t string_count = first_unique + 2 * rows;
  StreamedPart shared;
  std::uint64_t next_string = 0;
  shared.produce = [&](std::string& out) {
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
      if (i < first_city) append_escaped(out, headers[i]);
      else if (i < first_code) append_escaped(out, cities[i - first_city]);
      else if (i < first_note) {
        out += "P-";
        append_number(out, i - first_code);
      } else if (i < first_unique) append_escaped(out, notes[i - first_note]);
      else {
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

  StreamedPart sheet;
  std::uint64_t next_row = 0;  // 0 is the header row
  sheet.produce = [&](std::string& out) {
    if (next_row == 0) {
      out += R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";
      out += R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)";
      out += R"(<dimension ref="A1:J)";
      append_number(out, rows + 1);
      out += R"("/><sheetData>)";
      out += R"(<row r="1">)";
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
      append_number(out, first_unique + 2 * (i - 1));
      out += "</v></c>";
      cell('C', R"( t="s")");
      append_number(out, first_unique + 2 * (i - 1) + 1);
      out += "</v></c>";
      cell('D', R"( t="s")");
      append_number(out, first_city + i % city_count);
      out += "</v></c>";
      cell('E', "");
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
      out += (i % 3 == 0) ? "0" : "1";
      out += "</v></c>";
      cell('I', R"( t="s")");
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

  add_text(archive, "[Content_Types].xml", content_types);
  add_text(archive, "_rels/.rels", package_relationships);
  add_text(archive, "xl/workbook.xml", workbook);
  add_text(archive, "xl/_rels/workbook.xml.rels", workbook_relationships);
  add_text(archive, "xl/styles.xml", styles);
  add_streamed(archive, "xl/sharedStrings.xml", shared);
  add_streamed(archive, "xl/worksheets/sheet1.xml", sheet);

  if (zip_close(archive) != 0) {
    std::fprintf(stderr, "cannot write %s: %s\n", argv[1], zip_strerror(archive));
    zip_discard(archive);
    return 1;
  }
  return 0;
}
