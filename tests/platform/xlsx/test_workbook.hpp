#pragma once
// Test workbooks written from XML texts with libzip, so that every part of a package can be
// exactly what a case needs (or damaged on purpose), and a private directory for them.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::test_workbook {

inline constexpr std::string_view main_ns = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline constexpr std::string_view worksheet_type =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet";
inline constexpr std::string_view chartsheet_type =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/chartsheet";
inline constexpr std::string_view dialogsheet_type =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/dialogsheet";
inline constexpr std::string_view macrosheet_type =
    "http://schemas.microsoft.com/office/2006/relationships/xlMacrosheet";
inline constexpr std::string_view worksheet_content =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml";
inline constexpr std::string_view chartsheet_content =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.chartsheet+xml";
inline constexpr std::string_view dialogsheet_content =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.dialogsheet+xml";
inline constexpr std::string_view macrosheet_content = "application/vnd.ms-excel.macrosheet+xml";

struct Sheet {
  Sheet(std::string name, std::string xml, std::string_view relationship_type = worksheet_type,
        std::string_view content_type = worksheet_content, std::string state = {})
      : name(std::move(name)),
        xml(std::move(xml)),
        relationship_type(relationship_type),
        content_type(content_type),
        state(std::move(state)) {}

  std::string name;
  std::string xml;  // the whole part
  std::string_view relationship_type;
  std::string_view content_type;
  std::string state;  // "", "hidden" or "veryHidden"
};

// A package: [Content_Types].xml, the relationships, xl/workbook.xml listing `sheets` in
// order as xl/worksheets/sheetN.xml, and the shared strings and styles when given.
struct Workbook {
  std::vector<Sheet> sheets;
  std::optional<std::string> shared_strings;                        // the whole xl/sharedStrings.xml
  std::optional<std::string> styles;                                // the whole xl/styles.xml
  std::optional<std::string> properties;                            // the attributes of <workbookPr>, e.g. date1904="1"
  std::vector<std::pair<std::string, std::string>> replaced_parts;  // written over the generated ones
  std::vector<std::string> omitted_parts;

  [[nodiscard]] std::vector<std::pair<std::string, std::string>> parts() const;
  void write(const std::string& path) const;
};

// <worksheet> in the main namespace around <sheetData>`rows`</sheetData>.
[[nodiscard]] std::string worksheet(std::string_view rows);
// <sst> with one <si><t> per text (escaped).
[[nodiscard]] std::string shared_strings(const std::vector<std::string>& texts);
// A style sheet with the given custom formats (id, code) and one cell format per id.
[[nodiscard]] std::string styles(const std::vector<std::pair<std::uint32_t, std::string>>& formats,
                                 const std::vector<std::uint32_t>& cell_format_ids);
[[nodiscard]] std::string xml_escaped(std::string_view text);

// Writes a ZIP file of the given entries (deflated), in order.
void write_zip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries);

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

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  [[nodiscard]] std::string file(std::string_view name) const { return (path_ / name).string(); }
  std::string write(std::string_view name, std::string_view bytes) const;

 private:
  std::filesystem::path path_;
};

}  // namespace qv::test_workbook
