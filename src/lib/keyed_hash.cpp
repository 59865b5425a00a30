/*
 * Computes SipHash-1-3. The input is mixed in as 8-byte little-endian words, one compression round
 * each. The last partial word is padded with the length's low byte, and three finalisation rounds
 * follow. KeyedHash copies its keys from a per-thread pair drawn from std::random_device and
 * advances the first key after each copy.
 */
#include "lib/keyed_hash.hpp"

#include <bit>
#include <random>

namespace qv {

namespace {

struct SipState {
  std::uint64_t v0, v1, v2, v3;

  void round() {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  }

  void compress(std::uint64_t m) {
    v3 ^= m;
    round();  // one compression round
    v0 ^= m;
  }
};

std::uint64_t load_le64(const unsigned char* p) {
  std::uint64_t m = 0;
  // Builds the word from byte 7 down to byte 0, so byte 0 lands lowest: little-endian on any host.
  for (int i = 7; i >= 0; --i) m = (m << 8) | p[i];
  return m;
}

struct ThreadKeys {
  std::uint64_t k0;
  std::uint64_t k1;

  ThreadKeys() {
    std::random_device source;
    k0 = (std::uint64_t{source()} << 32) | source();
    k1 = (std::uint64_t{source()} << 32) | source();
  }
};

}  // namespace

std::uint64_t siphash13(std::uint64_t k0, std::uint64_t k1, std::string_view bytes) {
  SipState s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
             k1 ^ 0x7465646279746573ULL};
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  const std::size_t whole = n & ~std::size_t{7};
  for (std::size_t i = 0; i < whole; i += 8) s.compress(load_le64(p + i));
  // For 11 bytes, 0x0b lands in the top byte and bytes 8 to 10 fill the low three bytes.
  std::uint64_t last = static_cast<std::uint64_t>(n & 0xff) << 56;
  for (std::size_t i = whole; i < n; ++i) last |= std::uint64_t{p[i]} << (8 * (i - whole));
  s.compress(last);
  s.v2 ^= 0xff;
  for (int i = 0; i < 3; ++i) s.round();  // three finalisation rounds
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

KeyedHash::KeyedHash() {
  thread_local ThreadKeys keys;
  // Post-increment: the first hasher gets the drawn k0, the next k0+1, and so on.
  k0_ = keys.k0++;
  k1_ = keys.k1;
}

}  // namespace qv
