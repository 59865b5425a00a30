// One package part as input, inside an otherwise sound workbook: the first byte chooses
// which part (sheet, shared strings, styles, workbook, relationships) the rest replaces.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include <unistd.h>

#include "lib/file_sources.hpp"
#include "workbook_errors.hpp"
#include "workbook_writer.hpp"

namespace {

namespace ww = qv::workbook_writer;
using qv::fuzz::check_workbook_error;

// In the writer's package order: content types, relationships, workbook, its
// relationships, the sheet, shared strings, styles.
std::vector<std::pair<std::string, std::string>> sound_parts() {
  ww::Workbook book;
  book.sheets.emplace_back(
      "Data",
      ww::worksheet(R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="inlineStr"><is><t>Qty</t></is></c></row>)"
                    R"(<row r="2"><c r="A2" t="s"><v>1</v></c><c r="B2" s="1"><v>45292</v></c></row>)"));
  book.shared_strings =
      R"(<?xml version="1.0" encoding="UTF-8"?><sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count="2" uniqueCount="2">)"
      R"(<si><t>Name</t></si><si><r><t>Wid</t></r><r><t>get</t></r></si></sst>)";
  book.styles = ww::styles({{164, "yyyy-mm-dd"}}, {0, 164});
  return book.parts();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const std::vector<std::pair<std::string, std::string>> sound = sound_parts();
  std::vector<std::pair<std::string, std::string>> parts = sound;
  // Mostly the sheet and the shared strings, where the bulk of a real workbook is.
  static constexpr std::size_t kChoice[] = {4, 4, 4, 5, 5, 6, 2, 3, 0, 1};
  const std::size_t replaced = kChoice[data[0] % std::size(kChoice)];
  parts[replaced].second.assign(reinterpret_cast<const char*>(data) + 1, size - 1);

  char path[] = "/tmp/fuzz-xlsx-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) std::abort();
  close(fd);
  ww::write_zip(path, parts);  // a failure throws, and so ends the run as a crash

  const std::optional<std::string> sheet("Data");
  check_workbook_error(qv::list_sheet_names(path));
  check_workbook_error(qv::read_sheet_headers(path, sheet));
  const auto counted = qv::count_sheet_rows(path, sheet);
  check_workbook_error(counted);
  std::uint64_t streamed = 0;
  const auto rows = qv::for_each_sheet_row(path, sheet, [&](const qv::Value&) { ++streamed; });
  check_workbook_error(rows);
  unlink(path);
  if (counted.has_value() != rows.has_value() || (counted && *counted != streamed)) std::abort();
  return 0;
}
