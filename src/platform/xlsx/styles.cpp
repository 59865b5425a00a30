/*
 * Collects from the styles part the number format id of each cell format and the class of each
 * custom number format. It then resolves every cell format to a FormatClass. Ids are resolved only
 * after the whole part is read, so numFmts may come before or after cellXfs.
 */
#include "platform/xlsx/styles.hpp"

#include <cstdint>
#include <map>
#include <span>
#include <string_view>

#include "platform/xlsx/xml_part.hpp"

namespace qv::xlsx::detail {
namespace {

struct StylesHandler final : PartHandler {
  std::map<std::uint32_t, FormatClass> custom_formats;
  std::vector<std::uint32_t> cell_format_ids;
  // Depth 1 is the root, 2 a section such as numFmts or cellXfs, and 3 an entry within it;
  // namespaces are ignored.
  int depth = 0;
  enum class Section : std::uint8_t { other, formats, cell_formats } section = Section::other;

  void start(std::string_view, std::string_view local, std::span<const Attribute> attributes) override {
    ++depth;
    if (depth == 2) {
      section = local == "numFmts" ? Section::formats : local == "cellXfs" ? Section::cell_formats : Section::other;
      return;
    }
    if (depth != 3) return;
    std::uint32_t id = 0;
    const auto id_text = attribute_value(attributes, "numFmtId");
    const bool has_id = id_text && parse_unsigned(*id_text, id);
    if (section == Section::formats && local == "numFmt") {
      const auto code = attribute_value(attributes, "formatCode");
      // A later numFmt with the same id replaces an earlier one.
      if (has_id && code) custom_formats[id] = classify_format_code(*code);
    } else if (section == Section::cell_formats && local == "xf") {
      // An id is kept for every xf, using 0 when it is missing or unreadable, so positions stay
      // equal to the s indices that cells use.
      cell_format_ids.push_back(has_id ? id : 0);
    }
  }
  void end() override {
    if (depth == 2) section = Section::other;
    --depth;
  }
  void text(std::string_view) override {}
};

}  // namespace

Result<std::vector<FormatClass>> read_cell_formats(zip_t* archive, const std::string& part) {
  StylesHandler handler;
  if (auto parsed = parse_part(archive, part, handler); !parsed) return std::unexpected(parsed.error());
  std::vector<FormatClass> formats;
  formats.reserve(handler.cell_format_ids.size());
  for (const std::uint32_t id : handler.cell_format_ids) {
    const auto custom = handler.custom_formats.find(id);
    formats.push_back(custom != handler.custom_formats.end() ? custom->second : classify_builtin_format(id));
  }
  return formats;
}

}  // namespace qv::xlsx::detail
