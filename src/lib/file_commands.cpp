#include "lib/file_commands.hpp"

#include "lib/file_sources.hpp"
#include "platform/value/json_write.hpp"

namespace qv {

namespace {

std::string string_list_json(const std::vector<std::string>& texts) {
  std::string out = "[";
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i != 0) out += ',';
    json::append_string(out, texts[i]);
  }
  out += ']';
  return out;
}

// The page sees only the outermost message of an error.
CommandAnswer reject(const Error& error) { return std::unexpected(Error(error.message)); }

}  // namespace

Result<std::vector<std::string>> get_file_sheets(const std::string& path) {
  if (is_csv_path(path)) return std::vector<std::string>{"CSV Data"};
  return list_sheet_names(path);
}

Result<std::vector<std::string>> get_file_headers(const std::string& path, const std::optional<std::string>& sheet) {
  if (!is_csv_path(path)) return read_sheet_headers(path, sheet);
  auto reader = open_csv_reader(path);
  if (!reader) return std::unexpected(std::move(reader.error()));
  return reader->read_header();
}

Result<std::uint64_t> count_file_rows(const std::string& path, const std::optional<std::string>& sheet) {
  if (!is_csv_path(path)) return count_sheet_rows(path, sheet);
  auto reader = open_csv_reader(path);
  if (!reader) return std::unexpected(std::move(reader.error()));
  return reader->count_remaining();
}

CommandAnswer get_file_sheets_command(const Value& args) {
  const CommandArgs in("get_file_sheets", args);
  auto path = in.string("path");
  if (!path) return std::unexpected(std::move(path.error()));
  auto sheets = get_file_sheets(*path);
  if (!sheets) return reject(sheets.error());
  return string_list_json(*sheets);
}

CommandAnswer get_file_headers_command(const Value& args) {
  const CommandArgs in("get_file_headers", args);
  auto path = in.string("path");
  if (!path) return std::unexpected(std::move(path.error()));
  auto sheet = in.optional_string("sheetName");
  if (!sheet) return std::unexpected(std::move(sheet.error()));
  auto headers = get_file_headers(*path, *sheet);
  if (!headers) return reject(headers.error());
  return string_list_json(*headers);
}

CommandAnswer count_file_rows_command(const Value& args) {
  const CommandArgs in("count_file_rows", args);
  auto path = in.string("path");
  if (!path) return std::unexpected(std::move(path.error()));
  auto sheet = in.optional_string("sheetName");
  if (!sheet) return std::unexpected(std::move(sheet.error()));
  auto count = count_file_rows(*path, *sheet);
  if (!count) return reject(count.error());
  return std::to_string(*count);
}

}  // namespace qv
