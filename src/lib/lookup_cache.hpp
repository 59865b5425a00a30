#pragma once
// The lookup cache of one command run: column header to a table from key text to record
// id, each lookup model read whole, once, with search_read. Built by the run's own task
// before any row is read and only read afterwards.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/keyed_hash.hpp"
#include "lib/mapping.hpp"
#include "odoo/odoo_client.hpp"

namespace qv {

// Key text to record id, asked once per lookup cell of every row: one flat array of slots
// (a power of two of them, at most half used, probed in a row from the hash's low bits),
// each slot holding the key's full hash, where its text lies in one block of all the keys'
// texts, and the id. A search hashes its text once and compares texts only when the whole
// hashes agree. The hash is the keyed one of the other maps, so records whose keys were
// chosen to collide cannot make the searches slow.
class LookupTable {
 public:
  LookupTable() = default;

  // Room for `keys` keys without growing.
  void reserve(std::size_t keys);
  // Sets the id of `key`, adding the key if it is new.
  void insert_or_assign(std::string_view key, std::int64_t id);

  [[nodiscard]] std::optional<std::int64_t> find(std::string_view key) const;
  [[nodiscard]] std::size_t size() const { return size_; }

  // Calls `visit(key, id)` for every key, in no particular order.
  template <class Visit>
  void for_each(Visit&& visit) const {
    for (const Slot& slot : slots_) {
      if (slot.used()) visit(std::string_view(texts_).substr(slot.offset, slot.length), slot.id);
    }
  }

 private:
  static constexpr std::size_t kUnused = static_cast<std::size_t>(-1);

  struct Slot {
    std::uint64_t hash = 0;
    std::size_t offset = kUnused;  // in texts_
    std::size_t length = 0;
    std::int64_t id = 0;

    [[nodiscard]] bool used() const { return offset != kUnused; }
  };

  // The slot holding `key`, or the unused one where it would go.
  [[nodiscard]] std::size_t slot_of(std::uint64_t hash, std::string_view key) const;
  void grow_to(std::size_t slot_count);

  KeyedHash hash_;
  std::vector<Slot> slots_;  // empty until the first key
  std::string texts_;
  std::size_t size_ = 0;
};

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
