#include "lib/lookup_cache.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <utility>

#include "odoo/odoo_calls.hpp"
#include "platform/value/json_write.hpp"

namespace qv {

namespace {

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

void LookupTable::reserve(std::size_t keys) {
  // At most half the slots used keeps the runs of probed slots short.
  const std::size_t wanted = std::bit_ceil(std::max<std::size_t>(keys, 4) * 2);
  if (wanted > slots_.size()) grow_to(wanted);
}

std::size_t LookupTable::slot_of(std::uint64_t hash, std::string_view key) const {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = static_cast<std::size_t>(hash) & mask;; i = (i + 1) & mask) {
    const Slot& slot = slots_[i];
    if (!slot.used()) return i;
    if (slot.hash == hash && slot.length == key.size() &&
        (key.empty() || std::memcmp(texts_.data() + slot.offset, key.data(), key.size()) == 0)) {
      return i;
    }
  }
}

void LookupTable::grow_to(std::size_t slot_count) {
  std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(slot_count));
  const std::size_t mask = slot_count - 1;
  for (const Slot& slot : old) {
    if (!slot.used()) continue;
    std::size_t i = static_cast<std::size_t>(slot.hash) & mask;
    while (slots_[i].used()) i = (i + 1) & mask;
    slots_[i] = slot;
  }
}

void LookupTable::insert_or_assign(std::string_view key, std::int64_t id) {
  if ((size_ + 1) * 2 > slots_.size()) reserve(size_ + 1);
  const std::uint64_t hash = hash_(key);
  Slot& slot = slots_[slot_of(hash, key)];
  if (!slot.used()) {
    slot = Slot{hash, texts_.size(), key.size(), id};
    texts_.append(key);
    ++size_;
    return;
  }
  slot.id = id;
}

std::optional<std::int64_t> LookupTable::find(std::string_view key) const {
  if (size_ == 0) return std::nullopt;
  const Slot& slot = slots_[slot_of(hash_(key), key)];
  if (!slot.used()) return std::nullopt;
  return slot.id;
}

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
  table.reserve(records->size());
  fill_lookup_table(table, *records, lookup.key_field);
  return table;
}

std::optional<std::int64_t> find_lookup(const LookupCache& cache, std::string_view column, std::string_view text) {
  const auto table = cache.find(column);
  if (table == cache.end()) return std::nullopt;
  return table->second.find(text);
}

}  // namespace qv
