/*
 * Builds the per-run lookup tables that turn a cell's key text into a record id, and answers
 * lookups in them. load_lookup_table reads a whole model with one search_read and hands the reply
 * to fill_lookup_table, which keeps only records with a usable id and key. find_lookup then needs
 * no server call: it finds the column's table first, then the text within it.
 */
#include "lib/lookup_cache.hpp"

#include <limits>

#include "odoo/odoo_calls.hpp"
#include "platform/value/json_write.hpp"

namespace qv {

namespace {

// Accepts only JSON integers that fit std::int64_t. An unsigned value above its maximum such as
// 2^63, a float such as 5.0, a string or false gives none, and the caller then skips the record.
std::optional<std::int64_t> record_id(const Value& record) {
  const auto it = record.find("id");
  if (it == record.end()) return std::nullopt;
  if (it->is_number_unsigned()) {
    const auto id = it->get<std::uint64_t>();
    if (id > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(id);
  }
  if (it->is_number_integer()) return it->get<std::int64_t>();
  return std::nullopt;
}

}  // namespace

void fill_lookup_table(LookupTable& table, const Array& records, std::string_view key_field) {
  for (const Value& record : records) {
    if (!record.is_object()) continue;
    const auto id = record_id(record);
    if (!id) continue;
    const auto key = record.find(key_field);
    if (key == record.end()) continue;
    if (key->is_string()) {
      table.insert_or_assign(key->get<std::string>(), *id);
    } else if (key->is_number()) {
      table.insert_or_assign(json::number_text(*key), *id);
    }
    // false (Odoo's empty value), true, null, pairs and objects carry no key.
  }
}

Result<LookupTable> load_lookup_table(const odoo::OdooClient& client, std::int64_t uid, const LookupConfig& lookup) {
  auto records = odoo::xmlrpc_search_read(client, uid, lookup.model, Array{}, {"id", lookup.key_field});
  if (!records) return std::unexpected(std::move(records.error()));
  LookupTable table;
  fill_lookup_table(table, *records, lookup.key_field);
  return table;
}

std::optional<std::int64_t> find_lookup(const LookupCache& cache, std::string_view column, std::string_view text) {
  const auto table = cache.find(column);
  if (table == cache.end()) return std::nullopt;
  const auto entry = table->second.find(text);
  if (entry == table->second.end()) return std::nullopt;
  return entry->second;
}

}  // namespace qv
