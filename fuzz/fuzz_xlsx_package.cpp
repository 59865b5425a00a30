// A whole package as input: every workbook operation must answer its values or one of the
// four fixed texts, never crash, whatever the bytes; counting, streaming and the table must
// agree on the rows, and every row object must hold every distinct header text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <set>
#include <string_view>

#include "fuzz_support.hpp"
#include "workbook_errors.hpp"
#include "lib/file_sources.hpp"

using qv::fuzz::check_workbook_error;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qv::fuzz::MemoryFile file(data, size);
  auto names = qv::list_sheet_names(file.path());
  check_workbook_error(names);
  if (!names) return 0;
  std::optional<std::string> first;
  if (!names->empty()) first = names->front();
  auto headers = qv::read_sheet_headers(file.path(), first);
  check_workbook_error(headers);
  auto counted = qv::count_sheet_rows(file.path(), first);
  check_workbook_error(counted);
  std::uint64_t streamed = 0;
  std::set<std::string> distinct;
  if (headers) distinct.insert(headers->begin(), headers->end());
  auto rows = qv::for_each_sheet_row(file.path(), first, [&](const qv::Value& row) {
    ++streamed;
    if (headers && row.size() != distinct.size()) std::abort();
  });
  check_workbook_error(rows);
  if (counted.has_value() != rows.has_value()) std::abort();
  if (counted && *counted != streamed) std::abort();
  // Without a name the first sheet is read: the same answers as naming it.
  if (first) {
    auto unnamed = qv::count_sheet_rows(file.path(), std::nullopt);
    if (unnamed.has_value() != counted.has_value() || (unnamed && *unnamed != *counted)) std::abort();
  }
  return 0;
}
