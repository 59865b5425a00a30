#pragma once
// The hash of the engine's text-keyed maps (the column mapping, the lookup cache and its
// tables): SipHash-1-3 under a pair of 64-bit keys drawn once per thread from the system's
// random source, the first key increased by one for every further hasher made on that
// thread. Every map thus gets its own keys, and the order in which its entries are visited
// differs between maps and between runs: nothing may depend on it.
//
// A hasher is immutable once made; copies hash alike. Making one touches only the calling
// thread's key state.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace qv {

[[nodiscard]] std::uint64_t siphash13(std::uint64_t k0, std::uint64_t k1, std::string_view bytes);

class KeyedHash {
 public:
  using is_transparent = void;  // lets maps be searched with a std::string_view

  // Takes the next pair of keys of the calling thread.
  KeyedHash();

  [[nodiscard]] std::size_t operator()(std::string_view text) const {
    return static_cast<std::size_t>(siphash13(k0_, k1_, text));
  }

 private:
  std::uint64_t k0_;
  std::uint64_t k1_;
};

// A hash map keyed by text with its own keys (see above).
template <class V>
using KeyedMap = std::unordered_map<std::string, V, KeyedHash, std::equal_to<>>;

}  // namespace qv
