/*
 * Reads the page's mapping value into FieldMapping entries and stops at the first error. Each
 * entry, and each lookup inside it, may be an object with named members or a two-element array.
 * From the entries with a non-empty odoo_field it then derives, in one shared order, the names
 * under which load receives the columns and the model fields that must exist before a run.
 */
#include "lib/mapping.hpp"

#include <algorithm>
#include <string_view>

#include "platform/value/json_read.hpp"

namespace qv {

namespace {

// "lookup": null means none, like an absent member.
Result<std::optional<LookupConfig>> read_optional_lookup(const Value& value) {
  if (value.is_null()) return std::optional<LookupConfig>{};
  auto lookup = read_lookup_config(value);
  if (!lookup) return std::unexpected(std::move(lookup.error()));
  return std::optional<LookupConfig>(std::move(*lookup));
}

// An array form holds exactly two elements, read in order; surplus elements are reported
// only after both have been read, with the whole length.
Result<void> check_pair_length(const Value& array, std::string_view record) {
  // Only the lower bound is checked here; callers test for surplus elements after reading the
  // second one. A one-element array such as ["x"] fails with length 1.
  if (array.size() < 2) {
    return std::unexpected(json::invalid_length(array.size(), "struct " + std::string(record) + " with 2 elements"));
  }
  return {};
}

}  // namespace

Result<LookupConfig> read_lookup_config(const Value& value) {
  if (value.is_array()) {
    LookupConfig lookup;
    // The first element is read before the length check, so [5] reports the type of 5 rather than
    // a short array.
    if (value.empty()) return std::unexpected(json::invalid_length(0, "struct LookupConfig with 2 elements"));
    auto model = json::read_string(value[0]);
    if (!model) return std::unexpected(std::move(model.error()));
    lookup.model = std::move(*model);
    if (auto length = check_pair_length(value, "LookupConfig"); !length) return std::unexpected(length.error());
    auto key_field = json::read_string(value[1]);
    if (!key_field) return std::unexpected(std::move(key_field.error()));
    lookup.key_field = std::move(*key_field);
    // Reached only after both elements were read, so ["m", 3, 4] reports the bad second element,
    // not the length 3.
    if (value.size() > 2) return std::unexpected(json::too_many_elements(value.size()));
    return lookup;
  }
  if (!value.is_object()) return std::unexpected(json::invalid_type(value, "struct LookupConfig"));
  std::optional<std::string> model;
  std::optional<std::string> key_field;
  // Members other than these two are ignored.
  for (const auto& [name, member] : value.items()) {  // "key_field" before "model"
    std::optional<std::string>* slot = name == "model" ? &model : name == "key_field" ? &key_field : nullptr;
    if (slot == nullptr) continue;
    auto text = json::read_string(member);
    if (!text) return std::unexpected(std::move(text.error()));
    *slot = std::move(*text);
  }
  // When both are absent, model is the one reported.
  if (!model) return std::unexpected(json::missing_field("model"));
  if (!key_field) return std::unexpected(json::missing_field("key_field"));
  return LookupConfig{std::move(*model), std::move(*key_field)};
}

Result<FieldMapping> read_field_mapping(const Value& value) {
  FieldMapping entry;
  if (value.is_array()) {
    if (value.empty()) return std::unexpected(json::invalid_length(0, "struct FieldMapping with 2 elements"));
    auto odoo_field = json::read_string(value[0]);
    if (!odoo_field) return std::unexpected(std::move(odoo_field.error()));
    entry.odoo_field = std::move(*odoo_field);
    if (auto length = check_pair_length(value, "FieldMapping"); !length) return std::unexpected(length.error());
    auto lookup = read_optional_lookup(value[1]);
    if (!lookup) return std::unexpected(std::move(lookup.error()));
    entry.lookup = std::move(*lookup);
    if (value.size() > 2) return std::unexpected(json::too_many_elements(value.size()));
    return entry;
  }
  if (!value.is_object()) return std::unexpected(json::invalid_type(value, "struct FieldMapping"));
  // An empty odoo_field string is accepted here; it only marks the column as not imported later.
  bool has_odoo_field = false;
  for (const auto& [name, member] : value.items()) {  // "lookup" before "odoo_field"
    if (name == "lookup") {
      auto lookup = read_optional_lookup(member);
      if (!lookup) return std::unexpected(std::move(lookup.error()));
      entry.lookup = std::move(*lookup);
    } else if (name == "odoo_field") {
      auto odoo_field = json::read_string(member);
      if (!odoo_field) return std::unexpected(std::move(odoo_field.error()));
      entry.odoo_field = std::move(*odoo_field);
      has_odoo_field = true;
    }
  }
  if (!has_odoo_field) return std::unexpected(json::missing_field("odoo_field"));
  return entry;
}

Result<Mapping> read_mapping(const Value& value) {
  if (!value.is_object()) return std::unexpected(json::invalid_type(value, "a map"));
  Mapping mapping;
  for (const auto& [header, member] : value.items()) {
    auto entry = read_field_mapping(member);
    if (!entry) return std::unexpected(std::move(entry.error()));
    // Entries are read in the object's order, and the first malformed entry fails the whole
    // mapping with nothing kept.
    mapping.insert_or_assign(header, std::move(*entry));
  }
  return mapping;
}

std::vector<ActiveMapping> active_mappings(const Mapping& mapping) {
  std::vector<ActiveMapping> active;
  for (const auto& [header, entry] : mapping) {
    if (!entry.odoo_field.empty()) active.push_back({header, entry});
  }
  return active;
}

std::string load_field_name(const FieldMapping& mapping) {
  if (!mapping.lookup) return mapping.odoo_field;
  // A lookup cell becomes a record id, and `load` reads ids only under "/.id": the plain
  // name would be name-searched and "/id" taken as an external id.
  std::string_view base = mapping.odoo_field;
  // "partner_id", "partner_id/id" and "partner_id/.id" all give "partner_id/.id". Only one suffix
  // is removed, so "a/id/id" gives "a/id/.id".
  if (base.ends_with("/.id")) {
    base.remove_suffix(4);
  } else if (base.ends_with("/id")) {
    base.remove_suffix(3);
  }
  return std::string(base) + "/.id";
}

std::vector<std::string> field_list(const std::vector<ActiveMapping>& active) {
  std::vector<std::string> fields;
  fields.reserve(active.size());
  // Built from the same active list as the row cells, so position i of this list names cell i of
  // each row.
  for (const auto& item : active) fields.push_back(load_field_name(item.mapping));
  return fields;
}

std::vector<std::string> model_field_names(const std::vector<ActiveMapping>& active) {
  std::vector<std::string> names{"id"};
  for (const auto& item : active) {
    const std::string_view field = item.mapping.odoo_field;
    // A name without "/" is kept whole, because find gives npos and substr then takes everything:
    // "partner_id/.id" gives "partner_id" and "name" stays "name". The linear search keeps each
    // name once, "id" included.
    std::string base(field.substr(0, field.find('/')));
    if (std::find(names.begin(), names.end(), base) == names.end()) names.push_back(std::move(base));
  }
  return names;
}

}  // namespace qv
