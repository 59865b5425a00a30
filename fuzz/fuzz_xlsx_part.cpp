// One package part as input, inside an otherwise sound workbook: the first byte chooses
// which part (sheet, shared strings, styles, workbook, relationships) the rest replaces.
#include <zip.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unistd.h>

#include "lib/file_sources.hpp"

namespace {

template <class T>
void check_error(const qv::Result<T>& result) {
  if (result) return;
  const std::string_view text = result.error().message;
  if (text != "Cannot open Excel file" && text != "No sheets found" && text != "Error reading worksheet" &&
      text != "Excel file is empty") {
    std::abort();
  }
}

struct Part {
  const char* name;
  std::string_view text;
};

constexpr std::string_view kContentTypes =
    R"(<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
    R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
    R"(<Default Extension="xml" ContentType="application/xml"/>)"
    R"(<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>)"
    R"(<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>)"
    R"(<Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/>)"
    R"(<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>)"
    R"(</Types>)";
constexpr std::string_view kRootRels =
    R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>)"
    R"(</Relationships>)";
constexpr std::string_view kWorkbook =
    R"(<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
    R"(<sheets><sheet name="Data" sheetId="1" r:id="rId1"/></sheets></workbook>)";
constexpr std::string_view kWorkbookRels =
    R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>)"
    R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/>)"
    R"(<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>)"
    R"(</Relationships>)";
constexpr std::string_view kSheet =
    R"(<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)"
    R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="inlineStr"><is><t>Qty</t></is></c></row>)"
    R"(<row r="2"><c r="A2" t="s"><v>1</v></c><c r="B2" s="1"><v>45292</v></c></row>)"
    R"(</sheetData></worksheet>)";
constexpr std::string_view kSharedStrings =
    R"(<?xml version="1.0" encoding="UTF-8"?><sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count="2" uniqueCount="2">)"
    R"(<si><t>Name</t></si><si><r><t>Wid</t></r><r><t>get</t></r></si></sst>)";
constexpr std::string_view kStyles =
    R"(<?xml version="1.0" encoding="UTF-8"?><styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
    R"(<numFmts count="1"><numFmt numFmtId="164" formatCode="yyyy-mm-dd"/></numFmts>)"
    R"(<cellXfs count="2"><xf numFmtId="0"/><xf numFmtId="164"/></cellXfs></styleSheet>)";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::array<Part, 7> parts{{{"[Content_Types].xml", kContentTypes},
                             {"_rels/.rels", kRootRels},
                             {"xl/workbook.xml", kWorkbook},
                             {"xl/_rels/workbook.xml.rels", kWorkbookRels},
                             {"xl/worksheets/sheet1.xml", kSheet},
                             {"xl/sharedStrings.xml", kSharedStrings},
                             {"xl/styles.xml", kStyles}}};
  // Mostly the sheet and the shared strings, where the bulk of a real workbook is.
  static constexpr std::size_t kChoice[] = {4, 4, 4, 5, 5, 6, 2, 3, 0, 1};
  const std::size_t replaced = kChoice[data[0] % std::size(kChoice)];
  parts[replaced].text = std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1);

  char path[] = "/tmp/fuzz-xlsx-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) std::abort();
  close(fd);
  int error = 0;
  zip_t* archive = zip_open(path, ZIP_TRUNCATE, &error);
  if (archive == nullptr) std::abort();
  for (const auto& part : parts) {
    zip_source_t* source = zip_source_buffer(archive, part.text.data(), part.text.size(), 0);
    if (source == nullptr || zip_file_add(archive, part.name, source, ZIP_FL_OVERWRITE) < 0) std::abort();
  }
  if (zip_close(archive) != 0) std::abort();

  const std::optional<std::string> sheet("Data");
  check_error(qv::list_sheet_names(path));
  check_error(qv::read_sheet_headers(path, sheet));
  const auto counted = qv::count_sheet_rows(path, sheet);
  check_error(counted);
  std::uint64_t streamed = 0;
  const auto rows = qv::for_each_sheet_row(path, sheet, [&](const qv::Value&) { ++streamed; });
  check_error(rows);
  unlink(path);
  if (counted.has_value() != rows.has_value() || (counted && *counted != streamed)) std::abort();
  return 0;
}
