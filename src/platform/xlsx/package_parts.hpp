#pragma once
// Private to the XLSX reader: how a package names and links its parts. [Content_Types].xml
// gives each part its content type; a relationship part (_rels/NAME.rels beside its source)
// links a part to others by type, and a target names its part from the source's folder.

#include <zip.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error/error.hpp"

namespace qv::xlsx::detail {

struct ContentTypes {
  std::map<std::string, std::string> by_extension;  // lower-case extension
  std::map<std::string, std::string> by_part;       // lower-case part name without "/"

  // The content type of a part, as the package declares it; empty when it declares none.
  [[nodiscard]] std::string of(const std::string& part) const;
};

[[nodiscard]] Result<ContentTypes> read_content_types(zip_t* archive);

struct Relationship {
  std::string id;
  std::string type;
  std::string target;
  bool external = false;
};

// The relationships of a relationship part; a missing part has none unless `required`.
[[nodiscard]] Result<std::vector<Relationship>> read_relationships(zip_t* archive, const std::string& part,
                                                                   bool required);

// The first relationship to a part inside the package whose type ends in `type_tail`.
[[nodiscard]] const Relationship* find_by_type(const std::vector<Relationship>& relationships,
                                               std::string_view type_tail);

// The folder of a part with its trailing "/", empty for a part at the package root.
[[nodiscard]] std::string part_directory(std::string_view part);

// The relationship part of a part: "xl/workbook.xml" has "xl/_rels/workbook.xml.rels".
[[nodiscard]] std::string relationships_part_of(std::string_view part);

// The part a relationship target points to, from the folder of its source, as the package
// stores it: a target that names no part as written is tried percent-decoded.
[[nodiscard]] std::string target_part(zip_t* archive, const std::string& directory, const std::string& target);

// A part the workbook links to by type (shared strings, styles), or, when it links none,
// `usual_name` in the workbook's folder if the package holds that part.
[[nodiscard]] std::optional<std::string> companion_part(zip_t* archive, const std::vector<Relationship>& relationships,
                                                        const std::string& directory, std::string_view type_tail,
                                                        std::string_view usual_name);

}  // namespace qv::xlsx::detail
