/*
 * Reads a package's content-type map and relationship lists, and turns relationship targets into
 * part names. Each is read by a small event handler passed to parse_part, and each handler counts
 * element depth so that only children of the root element (depth 2) are read. target_part and
 * companion_part ask locate_part which name the archive really holds before choosing one.
 */
#include "platform/xlsx/package_parts.hpp"

#include <charconv>
#include <span>
#include <utility>

#include "platform/text/ascii.hpp"
#include "platform/text/percent_decode.hpp"
#include "platform/xlsx/xml_part.hpp"

namespace qv::xlsx::detail {
namespace {

using Attributes = std::span<const Attribute>;

// Part names and extensions compare without regard to ASCII case.
using text::lower_ascii;

// Default entries are keyed by lower-cased extension and Override entries by lower-cased part
// name. An entry without a ContentType is ignored, and a repeated key keeps its last value.
struct ContentTypesHandler final : PartHandler {
  ContentTypes types;
  int depth = 0;

  void start(std::string_view, std::string_view local, Attributes attributes) override {
    ++depth;
    // Depth 1 is the root element; deeper elements are ignored. end() must decrement for every
    // start(), or later siblings would be missed.
    if (depth != 2) return;
    const auto type = attribute_value(attributes, "ContentType");
    if (!type) return;
    if (local == "Default") {
      if (const auto extension = attribute_value(attributes, "Extension"))
        types.by_extension[lower_ascii(*extension)] = std::string(*type);
    } else if (local == "Override") {
      if (auto part = attribute_value(attributes, "PartName")) {
        // The leading "/" is stripped so the keys compare with names such as xl/workbook.xml.
        if (part->starts_with('/')) part->remove_prefix(1);
        types.by_part[lower_ascii(*part)] = std::string(*type);
      }
    }
  }
  void end() override { --depth; }
  void text(std::string_view) override {}
};

// Each Relationship child of the root becomes one entry; missing attributes stay empty. Only a
// TargetMode of exactly "External" marks a relationship as external.
struct RelationshipsHandler final : PartHandler {
  std::vector<Relationship> relationships;
  int depth = 0;

  void start(std::string_view, std::string_view local, Attributes attributes) override {
    ++depth;
    if (depth != 2 || local != "Relationship") return;
    Relationship r;
    if (const auto v = attribute_value(attributes, "Id")) r.id = *v;
    if (const auto v = attribute_value(attributes, "Type")) r.type = *v;
    if (const auto v = attribute_value(attributes, "Target")) r.target = *v;
    if (const auto v = attribute_value(attributes, "TargetMode")) r.external = *v == "External";
    relationships.push_back(std::move(r));
  }
  void end() override { --depth; }
  void text(std::string_view) override {}
};

// The part a relationship target names, from the directory of its source part; "." and ".."
// segments are resolved and a leading "/" means the package root.
std::string resolve_target(std::string_view source_directory, std::string_view target) {
  // Example: directory "xl/worksheets/" with target "../sharedStrings.xml" joins to
  // "xl/worksheets/../sharedStrings.xml". The ".." pops "worksheets", giving
  // "xl/sharedStrings.xml".
  std::string joined =
      target.starts_with('/') ? std::string(target.substr(1)) : std::string(source_directory) + std::string(target);
  std::vector<std::string_view> segments;
  std::string_view rest(joined);
  while (!rest.empty()) {
    const auto slash = rest.find('/');
    const std::string_view segment = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    // Empty segments, from "//" or a trailing "/", are dropped. A ".." above the package root is
    // dropped too.
    if (segment.empty() || segment == ".") continue;
    if (segment == "..") {
      if (!segments.empty()) segments.pop_back();
      continue;
    }
    segments.push_back(segment);
  }
  std::string out;
  for (const auto& segment : segments) {
    if (!out.empty()) out += '/';
    out += segment;
  }
  return out;
}

}  // namespace

// A per-part override wins over the extension. "xl/Workbook.XML" is looked up as
// "xl/workbook.xml", then by extension "xml".
std::string ContentTypes::of(const std::string& part) const {
  const std::string key = lower_ascii(part);
  if (const auto it = by_part.find(key); it != by_part.end()) return it->second;
  const auto dot = key.rfind('.');
  if (dot != std::string::npos)
    if (const auto it = by_extension.find(key.substr(dot + 1)); it != by_extension.end()) return it->second;
  return {};
}

Result<ContentTypes> read_content_types(zip_t* archive) {
  ContentTypesHandler handler;
  if (auto parsed = parse_part(archive, "[Content_Types].xml", handler); !parsed)
    return std::unexpected(parsed.error());
  return std::move(handler.types);
}

Result<std::vector<Relationship>> read_relationships(zip_t* archive, const std::string& part, bool required) {
  zip_uint64_t index = 0;
  // An absent relationship part is checked for first, so an optional one yields an empty list
  // instead of a parse error.
  if (!locate_part(archive, part, index)) {
    if (required) return std::unexpected(missing_part_error(part));
    return std::vector<Relationship>{};
  }
  RelationshipsHandler handler;
  if (auto parsed = parse_part(archive, part, handler); !parsed) return std::unexpected(parsed.error());
  return std::move(handler.relationships);
}

// External relationships are skipped. The suffix match lets type_tail be the end of a longer type
// URI.
const Relationship* find_by_type(const std::vector<Relationship>& relationships, std::string_view type_tail) {
  for (const auto& r : relationships)
    if (!r.external && r.type.ends_with(type_tail)) return &r;
  return nullptr;
}

// Example: "xl/workbook.xml" gives "xl/".
std::string part_directory(std::string_view part) {
  const auto slash = part.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(part.substr(0, slash + 1));
}

// A part at the root, "workbook.xml", gives "_rels/workbook.xml.rels".
std::string relationships_part_of(std::string_view part) {
  const auto slash = part.rfind('/');
  const std::string_view dir = slash == std::string_view::npos ? std::string_view() : part.substr(0, slash + 1);
  const std::string_view file = slash == std::string_view::npos ? part : part.substr(slash + 1);
  return std::string(dir) + "_rels/" + std::string(file) + ".rels";
}

std::string target_part(zip_t* archive, const std::string& directory, const std::string& target) {
  std::string part = resolve_target(directory, target);
  zip_uint64_t index = 0;
  // Decoding is tried only when the name contains '%' and the literal name is absent. If the
  // decoded name is absent too, the literal name is returned.
  if (part.find('%') != std::string::npos && !locate_part(archive, part, index)) {
    std::string decoded = text::percent_decode(part);
    if (locate_part(archive, decoded, index)) return decoded;
  }
  return part;
}

std::optional<std::string> companion_part(zip_t* archive, const std::vector<Relationship>& relationships,
                                          const std::string& directory, std::string_view type_tail,
                                          std::string_view usual_name) {
  // A linked relationship wins even if its target is not in the archive. The usual name is tried
  // only when no internal relationship of that type exists.
  if (const Relationship* r = find_by_type(relationships, type_tail)) return target_part(archive, directory, r->target);
  std::string usual = directory + std::string(usual_name);
  zip_uint64_t index = 0;
  if (locate_part(archive, usual, index)) return usual;
  return std::nullopt;
}

}  // namespace qv::xlsx::detail
