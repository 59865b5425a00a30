#pragma once
// Files for tests: a private directory removed with everything in it, text files, and
// workbooks written by openpyxl (an independent XLSX writer).

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/value/value.hpp"

namespace qv::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  // Writes `bytes` to the file `name` in the directory and returns its full path.
  std::string write(std::string_view name, std::string_view bytes) const;
  [[nodiscard]] std::string file(std::string_view name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// Writes a workbook with openpyxl. `sheets` is an array of {"title": text, "rows": [[cell,
// ...], ...]}; a cell is null (left empty), a boolean, a number or a text. Numbers become
// number cells. Fails the calling test through the returned false.
[[nodiscard]] bool write_workbook(const std::string& path, const Value& sheets);

}  // namespace qv::test
