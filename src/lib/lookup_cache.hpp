#pragma once
// The lookup cache of one command run: column header to a table from key text to record
// id, each lookup model read whole, once, with search_read. Built by the run's own task
// before any row is read and only read afterwards.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lib/keyed_hash.hpp"
#include "lib/mapping.hpp"
#include "odoo/odoo_client.hpp"

namespace qv {

using LookupTable = KeyedMap<std::int64_t>;
using LookupCache = KeyedMap<LookupTable>;

// One search_read of the whole model (fields "id" and the key field, no filter, no limit).
// Records without an integer id or without a text or number key are skipped; of several
// records with one key text the last wins. Fails with the call's error.
[[nodiscard]] Result<LookupTable> load_lookup_table(const odoo::OdooClient& client, std::int64_t uid,
                                                    const LookupConfig& lookup);

// Adds the usable records of a search_read reply to `table` (exposed for tests).
void fill_lookup_table(LookupTable& table, const Array& records, std::string_view key_field);

// The record id for `text` in the column's table; none when the column has no table or
// the text is not a key. Compared byte for byte.
[[nodiscard]] std::optional<std::int64_t> find_lookup(const LookupCache& cache, std::string_view column,
                                                      std::string_view text);

}  // namespace qv
