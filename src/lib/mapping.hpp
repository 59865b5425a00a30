#pragma once
// The column mapping the page sends with `validate_import` and `start_import`: header text
// to FieldMapping, held in a KeyedMap, so its order is arbitrary and fixed only within one
// map. Every per-entry pass of one command follows that one order; the field list and the
// cells of each row built from the same active mappings therefore agree.

#include <optional>
#include <string>
#include <vector>

#include "lib/keyed_hash.hpp"
#include "platform/value/value.hpp"

namespace qv {

struct LookupConfig {
  std::string model;      // the related model whose records are searched
  std::string key_field;  // its field compared with the cell text
};

struct FieldMapping {
  std::string odoo_field;  // empty: the column is not imported
  std::optional<LookupConfig> lookup;
};

using Mapping = KeyedMap<FieldMapping>;

// Reads the `mapping` value: an object of FieldMapping entries, each an object
// ("lookup" null or absent for none) or an array [odoo_field, lookup]. Members are met in
// byte order of their names. Fails with the JSON reader's text for the first problem.
[[nodiscard]] Result<Mapping> read_mapping(const Value& value);
[[nodiscard]] Result<FieldMapping> read_field_mapping(const Value& value);
[[nodiscard]] Result<LookupConfig> read_lookup_config(const Value& value);

struct ActiveMapping {
  std::string header;
  FieldMapping mapping;
};

// The entries with a non-empty `odoo_field` (blanks count as text), in the map's order.
[[nodiscard]] std::vector<ActiveMapping> active_mappings(const Mapping& mapping);

// The name under which `load` receives a mapping's column: the `odoo_field` as typed, or,
// with a lookup (whose cells become record ids), its base name followed by "/.id", the
// base being the `odoo_field` without a trailing "/.id" or "/id".
[[nodiscard]] std::string load_field_name(const FieldMapping& mapping);

// The load field name of each active mapping, in the same order.
[[nodiscard]] std::vector<std::string> field_list(const std::vector<ActiveMapping>& active);

// "id", then the model field each active mapping writes (its `odoo_field` up to the first
// "/"), once each, in the mapping's order: what the target model must have.
[[nodiscard]] std::vector<std::string> model_field_names(const std::vector<ActiveMapping>& active);

}  // namespace qv
