#pragma once
// The one writer of .xlsx packages for the tests, the fuzz targets and the benchmarks: the
// package's XML parts (content types, relationships, workbook, worksheets, shared strings,
// styles) from texts, so that every part can be exactly what a case needs or damaged on
// purpose, and a ZIP writer over libzip whose entries are stored or deflated, held texts or
// written piece by piece from a callback (a part of any size in little memory).
// Failures throw std::runtime_error: its users are tests and tools.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct zip;

namespace qv::workbook_writer {

inline constexpr std::string_view declaration = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";
inline constexpr std::string_view main_ns = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline constexpr std::string_view worksheet_type =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet";
inline constexpr std::string_view chartsheet_type =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/chartsheet";
inline constexpr std::string_view dialogsheet_type =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/dialogsheet";
inline constexpr std::string_view macrosheet_type =
    "http://schemas.microsoft.com/office/2006/relationships/xlMacrosheet";
inline constexpr std::string_view shared_strings_type =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings";
inline constexpr std::string_view styles_type =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles";
inline constexpr std::string_view worksheet_content =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml";
inline constexpr std::string_view chartsheet_content =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.chartsheet+xml";
inline constexpr std::string_view dialogsheet_content =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.dialogsheet+xml";
inline constexpr std::string_view macrosheet_content = "application/vnd.ms-excel.macrosheet+xml";
inline constexpr std::string_view shared_strings_content =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml";
inline constexpr std::string_view styles_content =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml";

[[nodiscard]] std::string xml_escaped(std::string_view text);

// [Content_Types].xml: the defaults for .rels and .xml, the workbook, then `overrides`
// (part name such as "/xl/styles.xml", content type) in order.
[[nodiscard]] std::string content_types(const std::vector<std::pair<std::string, std::string_view>>& overrides);
// _rels/.rels: the office document is xl/workbook.xml.
[[nodiscard]] std::string package_relationships();
struct Relationship {
  std::string id;
  std::string_view type;
  std::string target;
};
// A relationships part (xl/_rels/workbook.xml.rels).
[[nodiscard]] std::string relationships(const std::vector<Relationship>& all);
struct SheetEntry {
  std::string name;
  std::string state;  // "", "hidden" or "veryHidden"
};
// xl/workbook.xml listing the sheets in order, the n-th (from 1) with sheetId n and the
// relationship "rId{n}"; `properties` are the attributes of <workbookPr>, e.g. date1904="1".
[[nodiscard]] std::string workbook_part(const std::vector<SheetEntry>& sheets,
                                        const std::optional<std::string>& properties = std::nullopt);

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

  // In package order: content types, relationships, workbook, its relationships, sheets,
  // shared strings, styles, then the replaced parts that were not generated.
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

enum class Compression { deflated, stored };

// A ZIP file written by libzip when closed, its entries in the order added.
class ZipWriter {
 public:
  // Appends the next piece of a part to the text and answers false once the part is whole.
  using Produce = std::function<bool(std::string&)>;

  explicit ZipWriter(const std::string& path);
  ~ZipWriter();  // without close(), nothing is written
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  void add(const std::string& name, std::string text, Compression compression = Compression::deflated);
  // The part is produced while libzip compresses it, never held whole.
  void add_streamed(const std::string& name, Produce produce, Compression compression = Compression::deflated);
  void close();

 private:
  struct StreamedPart;
  void add_source(const std::string& name, void* source, Compression compression);

  std::string path_;
  zip* archive_ = nullptr;
  // Read by libzip only at close, so they live until then.
  std::vector<std::unique_ptr<std::string>> texts_;
  std::vector<std::unique_ptr<StreamedPart>> streamed_;
};

// Writes a ZIP file of the given entries, in order.
void write_zip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries,
               Compression compression = Compression::deflated);

}  // namespace qv::workbook_writer
