#pragma once
// Private to the XLSX reader: one sheet part, streamed cell by cell.

#include <zip.h>

#include <string>
#include <vector>

#include "platform/error/error.hpp"
#include "platform/xlsx/shared_strings.hpp"
#include "platform/xlsx/xlsx_reader.hpp"

namespace qv::xlsx::detail {

// What a sheet's cells refer to: the workbook's shared strings, the format class of each
// cell format, and its date system.
struct SheetContext {
  const SharedStrings& strings;
  const std::vector<FormatClass>& cell_formats;
  bool date1904 = false;
};

// Delivers each stored cell of the sheet part `part` to `sink`, in document order, typed by
// its t attribute and, for numbers, by its cell format. Fails on the first row or cell that
// cannot be read: a bad reference, a shared-string index out of range, an unknown type.
[[nodiscard]] Result<void> read_sheet_cells(zip_t* archive, const std::string& part, const SheetContext& context,
                                            const CellSink& sink);

}  // namespace qv::xlsx::detail
