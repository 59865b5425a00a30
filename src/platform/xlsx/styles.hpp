#pragma once
// Private to the XLSX reader: the styles part, read when a workbook opens for the one thing
// a cell's value depends on, the number format of each cell format.

#include <zip.h>

#include <string>
#include <vector>

#include "platform/error/error.hpp"
#include "platform/xlsx/xlsx_reader.hpp"

namespace qv::xlsx::detail {

// The format class of each cell format (<cellXfs><xf>) of the styles part `part`, by the
// index a cell's s attribute gives: its custom format (<numFmts>) when it names one, or else
// the built-in format of that id.
[[nodiscard]] Result<std::vector<FormatClass>> read_cell_formats(zip_t* archive, const std::string& part);

}  // namespace qv::xlsx::detail
