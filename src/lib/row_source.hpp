#pragma once
// The rows of the file a command names, the same for every command whatever the file's
// kind: its sheets, its headers, how many data rows it has, and a pass over them that hands
// out each row's cells as texts. A source only knows its path and sheet; every call opens
// the file anew and closes it before returning, so calls may run on any thread, one source
// from one thread at a time.
//
// The kinds differ in what the file itself allows, and the source says so: a CSV file
// names its headers by their leftmost column and may have records that cannot be read, in
// their place; a workbook names them by their rightmost column, has none of those records,
// writes the detected-headers line to standard output when counted or read (never for its
// headers), and marks its boolean cells.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lib/file_sources.hpp"

namespace qv {

// What a pass over the rows calls, top to bottom.
struct RowVisitor {
  // Each data row: one text per asked column, in the order asked.
  std::function<void(const RowCells& row)> row;
  // A record that could not be read, in its place: an error ends the pass with it, success
  // goes on after the record.
  std::function<Result<void>(const Error& error)> unreadable;
};

class RowSource {
 public:
  virtual ~RowSource() = default;

  // The names the page offers to choose from: the workbook's sheets, or one name for a CSV
  // file, which is not opened for it.
  [[nodiscard]] virtual Result<std::vector<std::string>> sheet_names() const = 0;
  // The header texts (none for an empty CSV file).
  [[nodiscard]] virtual Result<std::vector<std::string>> headers() const = 0;
  // The data rows; a CSV file's count includes the records that cannot be read.
  [[nodiscard]] virtual Result<std::uint64_t> count_rows() const = 0;
  // Hands out every data row with the cells of the columns headed `columns` (the empty text
  // where no column is). Fails when the file cannot be read as a whole; a workbook part that
  // fails after rows were handed out fails the pass too, so those rows must not be trusted.
  [[nodiscard]] virtual Result<void> read_rows(const std::vector<std::string>& columns,
                                               const RowVisitor& visitor) const = 0;
  // Whether an import may apply the outcomes of finished batches between batches while it
  // still reads (a CSV file), or applies them all once the last row has been read (a
  // workbook, whose progress events then follow the reading).
  [[nodiscard]] virtual bool applies_outcomes_while_reading() const = 0;
};

// The source for `path`: a CSV file when the path ends with ".csv" in any case, otherwise a
// workbook's sheet `sheet` (the first sheet when none is named). Opens nothing.
[[nodiscard]] std::unique_ptr<const RowSource> open_row_source(const std::string& path,
                                                               const std::optional<std::string>& sheet);

}  // namespace qv
