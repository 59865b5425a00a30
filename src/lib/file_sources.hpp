#pragma once
// The file sources: which kind a path is, the CSV reader, and the workbook operations with
// their fixed error texts ("Cannot open Excel file", "No sheets found",
// "Error reading worksheet", "Excel file is empty"). Every call opens the file anew and
// closes it before returning; nothing is shared between calls or threads.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/csv/csv_reader.hpp"
#include "platform/value/value.hpp"

namespace qv {

// True when the fully lower-cased path is at least four bytes long and ends with ".csv".
[[nodiscard]] bool is_csv_path(std::string_view path);

[[nodiscard]] Result<csv::Reader> open_csv_reader(const std::string& path);

[[nodiscard]] Result<std::vector<std::string>> list_sheet_names(const std::string& path);

// The header texts of the sheet (the first sheet when none is named). Writes nothing.
[[nodiscard]] Result<std::vector<std::string>> read_sheet_headers(const std::string& path,
                                                                  const std::optional<std::string>& sheet);

// The row objects of the sheet: keys are the distinct header texts (the rightmost column
// wins), values the cells' values. Writes the detected-headers line to standard output.
[[nodiscard]] Result<std::vector<Value>> read_sheet_table(const std::string& path,
                                                          const std::optional<std::string>& sheet);

// The same answer as read_sheet_table's size, with the same errors and the same
// detected-headers line, without holding the row objects.
[[nodiscard]] Result<std::uint64_t> count_sheet_rows(const std::string& path, const std::optional<std::string>& sheet);

// Streams the row objects of read_sheet_table one by one, top to bottom, with the same
// errors and the same detected-headers line; only one row object is held at a time.
// The callback's object is valid only during the call.
[[nodiscard]] Result<void> for_each_sheet_row(const std::string& path, const std::optional<std::string>& sheet,
                                              const std::function<void(const Value& row)>& on_row);

}  // namespace qv
