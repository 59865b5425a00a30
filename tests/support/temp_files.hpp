#pragma once
// Files for tests: a private directory removed with everything in it, text files, and
// workbooks written by openpyxl (an independent XLSX writer).

#include <string>
#include <string_view>

#include "platform/value/value.hpp"
#include "temp_dir.hpp"

namespace qv::test {

// Writes a workbook with openpyxl. `sheets` is an array of {"title": text, "rows": [[cell,
// ...], ...]}; a cell is null (left empty), a boolean, a number or a text. Numbers become
// number cells. Fails the calling test through the returned false.
[[nodiscard]] bool write_workbook(const std::string& path, const Value& sheets);

}  // namespace qv::test
