#pragma once
// The file sources: which kind a path is, the CSV reader, and the workbook operations with
// their fixed error texts ("Cannot open Excel file", "No sheets found",
// "Error reading worksheet", "Excel file is empty"). Every call opens the file anew and
// closes it before returning; nothing is shared between calls or threads.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/keyed_hash.hpp"
#include "platform/csv/csv_reader.hpp"
#include "platform/value/value.hpp"
#include "platform/xlsx/xlsx_reader.hpp"

namespace qv {

// True when the fully lower-cased path is at least four bytes long and ends with ".csv".
[[nodiscard]] bool is_csv_path(std::string_view path);

[[nodiscard]] Result<csv::Reader> open_csv_reader(const std::string& path);

// A workbook cell as a header text: numbers and date-time serials in plain decimal (1, 1.5,
// 45292), booleans "true"/"false", texts, ISO texts and error codes as stored, empty "".
[[nodiscard]] std::string cell_text(const xlsx::Cell& cell);
// A workbook cell as a row value: a double (null when not finite), an integer, a text (null
// when empty), a boolean; ISO texts, errors and empty: null. A date-time serial gives a text:
// its calendar date ("2024-01-01") under a date format, its date and time
// ("2024-01-01 12:00:00") under a date-and-time format, and the serial in plain decimal
// ("45292.5") under a time or duration format or when it has no calendar date.
[[nodiscard]] Value cell_value(const xlsx::Cell& cell);

// A workbook cell as the text sent to the server and matched against lookup keys: the text
// of its row value (cell_value), "" for a null one, a text as it is, an integer in decimal,
// a boolean "true"/"false". A double that is whole is written without a fraction or
// exponent, as a header is (5, -3, 10000000000000000; negative zero as 0), so that integer
// and text fields take it as the sheet shows it; any other double in the JSON writer's form
// (2.5, 0.1).
[[nodiscard]] std::string row_cell_text(const xlsx::Cell& cell);

// The cells of one data row as a pass over a file hands them out: one text per asked
// column, in the order asked, and whether the cell held a boolean (only a workbook has
// them). Refers to the pass's own storage: valid only during the call that receives it.
class RowCells {
 public:
  RowCells(std::span<const std::string_view> texts, std::span<const std::uint8_t> booleans)
      : texts_(texts), booleans_(booleans) {}

  [[nodiscard]] std::size_t size() const { return texts_.size(); }
  [[nodiscard]] std::string_view text(std::size_t column) const { return texts_[column]; }
  [[nodiscard]] bool is_boolean(std::size_t column) const {
    return column < booleans_.size() && booleans_[column] != 0;
  }

 private:
  std::span<const std::string_view> texts_;
  std::span<const std::uint8_t> booleans_;  // empty when the file has no booleans
};

[[nodiscard]] Result<std::vector<std::string>> list_sheet_names(const std::string& path);

// What counting a sheet found (its used range, its header cells, the shared strings it
// refers to) with a keyed digest of its part as stored, kept by one row source from its
// count to its pass over the rows. The pass takes the count's findings instead of scanning
// the sheet again only when the part it opens is stored as the counted one was and the
// shared strings it opens still hold every string the sheet refers to: nothing else could
// change what the scan finds, so the pass reads exactly what a new scan would give it.
// Used by one thread at a time.
class SheetScanMemo {
 public:
  SheetScanMemo();
  ~SheetScanMemo();
  SheetScanMemo(const SheetScanMemo&) = delete;
  SheetScanMemo& operator=(const SheetScanMemo&) = delete;

  struct Kept;
  std::unique_ptr<Kept> kept;  // empty until a count succeeded
  KeyedHash hash;              // of the digest's pieces, with keys of its own
};

// The header texts of the sheet (the first sheet when none is named). Writes nothing.
[[nodiscard]] Result<std::vector<std::string>> read_sheet_headers(const std::string& path,
                                                                  const std::optional<std::string>& sheet);

// The row objects of the sheet: keys are the distinct header texts (the rightmost column
// wins), values the cells' values. Writes the detected-headers line to standard output.
[[nodiscard]] Result<std::vector<Value>> read_sheet_table(const std::string& path,
                                                          const std::optional<std::string>& sheet);

// The same answer as read_sheet_table's size, with the same errors and the same
// detected-headers line, without holding the row objects.
[[nodiscard]] Result<std::uint64_t> count_sheet_rows(const std::string& path, const std::optional<std::string>& sheet,
                                                     SheetScanMemo* memo = nullptr);

// Streams the data rows of the sheet as row texts (row_cell_text), one row at a time: for
// each name in `columns`, the cell of the rightmost column whose header is that name, as a
// row object's member would be, or the empty text when no header is. The same errors and
// the same detected-headers line as for_each_sheet_row. With a memo of a count, may take
// that count's scan (see SheetScanMemo).
[[nodiscard]] Result<void> for_each_sheet_row_cells(const std::string& path, const std::optional<std::string>& sheet,
                                                    const std::vector<std::string>& columns,
                                                    const std::function<void(const RowCells& row)>& on_row,
                                                    SheetScanMemo* memo = nullptr);

// Streams the row objects of read_sheet_table one by one, top to bottom, with the same
// errors and the same detected-headers line; only one row object is held at a time.
// The callback's object is valid only during the call.
[[nodiscard]] Result<void> for_each_sheet_row(const std::string& path, const std::optional<std::string>& sheet,
                                              const std::function<void(const Value& row)>& on_row);

}  // namespace qv
