#pragma once
// The three commands that look at the chosen file before any server work:
// `get_file_sheets`, `get_file_headers` and `count_file_rows`. Each call opens the file
// anew on the calling thread; nothing is kept.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lib/command_args.hpp"

namespace qv {

// ["CSV Data"] for a CSV path (the file is not opened), else the workbook's sheet names.
[[nodiscard]] Result<std::vector<std::string>> get_file_sheets(const std::string& path);
// The header record of a CSV file (empty for an empty file), or the sheet's header texts.
[[nodiscard]] Result<std::vector<std::string>> get_file_headers(const std::string& path,
                                                                const std::optional<std::string>& sheet);
// The data records of a CSV file, failing ones included, or the sheet's data rows.
[[nodiscard]] Result<std::uint64_t> count_file_rows(const std::string& path, const std::optional<std::string>& sheet);

// The commands: arguments `path`, then `sheetName` for the last two.
[[nodiscard]] CommandAnswer get_file_sheets_command(const Value& args);
[[nodiscard]] CommandAnswer get_file_headers_command(const Value& args);
[[nodiscard]] CommandAnswer count_file_rows_command(const Value& args);

}  // namespace qv
