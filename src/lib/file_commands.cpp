/*
 * Answers the three file commands by reading their arguments, opening a row source for the path
 * and sheet, and writing the result as JSON text. Sheet names and headers come back as a JSON
 * string array, the row count as a bare decimal number. An argument or source error is passed on
 * unchanged as the command's rejection.
 */
#include "lib/file_commands.hpp"

#include "lib/row_source.hpp"
#include "platform/value/json_write.hpp"

namespace qv {

namespace {

// Each text is escaped by json::append_string, with commas only between items: {"A","B"} gives
// ["A","B"], and an empty list gives [].
std::string string_list_json(const std::vector<std::string>& texts) {
  std::string out = "[";
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i != 0) out += ',';
    json::append_string(out, texts[i]);
  }
  out += ']';
  return out;
}

}  // namespace

Result<std::vector<std::string>> get_file_sheets(const std::string& path) {
  // No sheet is passed, since listing the sheet names needs none chosen.
  return open_row_source(path, std::nullopt)->sheet_names();
}

Result<std::vector<std::string>> get_file_headers(const std::string& path, const std::optional<std::string>& sheet) {
  return open_row_source(path, sheet)->headers();
}

Result<std::uint64_t> count_file_rows(const std::string& path, const std::optional<std::string>& sheet) {
  return open_row_source(path, sheet)->count_rows();
}

CommandAnswer get_file_sheets_command(const Value& args) {
  const CommandArgs in("get_file_sheets", args);
  auto path = in.string("path");
  if (!path) return std::unexpected(std::move(path.error()));
  auto sheets = get_file_sheets(*path);
  if (!sheets) return std::unexpected(std::move(sheets.error()));
  return string_list_json(*sheets);
}

CommandAnswer get_file_headers_command(const Value& args) {
  const CommandArgs in("get_file_headers", args);
  auto path = in.string("path");
  if (!path) return std::unexpected(std::move(path.error()));
  auto sheet = in.optional_string("sheetName");
  if (!sheet) return std::unexpected(std::move(sheet.error()));
  // An absent sheetName reaches the row source as none, leaving the choice of sheet to it.
  auto headers = get_file_headers(*path, *sheet);
  if (!headers) return std::unexpected(std::move(headers.error()));
  return string_list_json(*headers);
}

CommandAnswer count_file_rows_command(const Value& args) {
  const CommandArgs in("count_file_rows", args);
  auto path = in.string("path");
  if (!path) return std::unexpected(std::move(path.error()));
  auto sheet = in.optional_string("sheetName");
  if (!sheet) return std::unexpected(std::move(sheet.error()));
  auto count = count_file_rows(*path, *sheet);
  if (!count) return std::unexpected(std::move(count.error()));
  // A plain decimal is already valid JSON number text, so 42 rows answer "42".
  return std::to_string(*count);
}

}  // namespace qv
