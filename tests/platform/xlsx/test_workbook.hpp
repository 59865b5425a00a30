#pragma once
// The tests' workbooks: the shared package writer's parts and ZIP files, a ZIP file written
// byte by byte whose directory can lie (the tests' own), and a private directory for them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "temp_dir.hpp"
#include "workbook_writer.hpp"

namespace qv::test_workbook {

// The tests name the writer's parts through this namespace.
using namespace qv::workbook_writer;
using TempDir = qv::test::TempDir;

// A ZIP file written byte by byte, so that its directory can lie. Each entry is deflated;
// `claimed_size`, when given, is the size the directory says it inflates to.
struct RawEntry {
  std::string name;
  std::string data;
  std::optional<std::uint64_t> claimed_size;
};
// An entry of `size` zero bytes (whole MiB), made without ever holding them: after a full
// flush the deflate output for a run of zeros repeats, so a few compressed blocks are copied.
struct ZeroBomb {
  std::string name;
  std::uint64_t size = 0;
};
void write_raw_zip(const std::string& path, const std::vector<RawEntry>& entries,
                   const std::optional<ZeroBomb>& bomb = std::nullopt);

// A sheet cell `ref` holding `text` as an inline string.
std::string text_cell(std::string_view ref, std::string_view text);

}  // namespace qv::test_workbook
