#pragma once
// The byte loops of the CSV reader: finding the next byte that can change the parser's
// state, the per-block masks of the record count, and the UTF-8 check of fields. Each
// takes the common case (no special byte, plain ASCII) many bytes at a time. Internal to
// the CSV reader, declared here so that tests can reach their edge cases; inline because
// the reader calls them once per field or block.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qv::csv::detail {

// The number of bits set, without the call that std::popcount becomes when the target
// has no popcount instruction.
[[nodiscard]] inline std::uint64_t count_bits(std::uint64_t bits) noexcept {
  bits -= (bits >> 1) & 0x5555555555555555ULL;
  bits = (bits & 0x3333333333333333ULL) + ((bits >> 2) & 0x3333333333333333ULL);
  bits = (bits + (bits >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
  return (bits * 0x0101010101010101ULL) >> 56;
}

// The first byte in [first, last) equal to a, b or c; last when there is none. Makes
// high_bits nonzero when a byte before the hit has its high bit set (and may for a byte
// shortly after it), so that the caller learns for free whether the text it passed over
// can hold anything but ASCII.
[[nodiscard]] inline const char* find_first_of(const char* first, const char* last, char a, char b, char c,
                                               unsigned& high_bits) noexcept {
#if defined(__SSE2__)
  const __m128i want_a = _mm_set1_epi8(a);
  const __m128i want_b = _mm_set1_epi8(b);
  const __m128i want_c = _mm_set1_epi8(c);
  while (last - first >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first));
    high_bits |= static_cast<unsigned>(_mm_movemask_epi8(bytes));
    const __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, want_a), _mm_cmpeq_epi8(bytes, want_b)),
                                      _mm_cmpeq_epi8(bytes, want_c));
    if (const auto mask = static_cast<unsigned>(_mm_movemask_epi8(hits)); mask != 0) {
      return first + std::countr_zero(mask);
    }
    first += 16;
  }
#endif
  for (; first != last; ++first) {
    if (*first == a || *first == b || *first == c) return first;
    high_bits |= static_cast<unsigned char>(*first) & 0x80u;
  }
  return last;
}

// The first quote in [first, last); last when there is none. Adds the line feeds before
// it to line_feeds, and makes high_bits nonzero as find_first_of does: the one pass over
// quoted text that the reader needs.
[[nodiscard]] inline const char* find_quote(const char* first, const char* last, std::uint64_t& line_feeds,
                                            unsigned& high_bits) noexcept {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i lf = _mm_set1_epi8('\n');
  while (last - first >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first));
    high_bits |= static_cast<unsigned>(_mm_movemask_epi8(bytes));
    const auto quotes = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, quote)));
    auto feeds = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, lf)));
    if (quotes != 0) {
      const int at = std::countr_zero(quotes);
      feeds &= (1u << at) - 1;
      if (feeds != 0) line_feeds += count_bits(feeds);
      return first + at;
    }
    if (feeds != 0) line_feeds += count_bits(feeds);
    first += 16;
  }
#endif
  for (; first != last; ++first) {
    if (*first == '"') return first;
    line_feeds += *first == '\n';
    high_bits |= static_cast<unsigned char>(*first) & 0x80u;
  }
  return last;
}

// For a block of 64 bytes: bit i of `quotes` is set when block[i] is a quote, bit i of
// `line_ends` when it is a CR or an LF.
struct BlockMasks {
  std::uint64_t quotes;
  std::uint64_t line_ends;
};

[[nodiscard]] inline BlockMasks block_masks(const char* block) noexcept {
  BlockMasks masks{0, 0};
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  for (int part = 0; part < 4; ++part) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * part));
    const auto quotes = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, quote)));
    const auto line_ends =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, lf), _mm_cmpeq_epi8(bytes, cr))));
    masks.quotes |= static_cast<std::uint64_t>(quotes) << (16 * part);
    masks.line_ends |= static_cast<std::uint64_t>(line_ends) << (16 * part);
  }
#else
  for (int i = 0; i < 64; ++i) {
    masks.quotes |= static_cast<std::uint64_t>(block[i] == '"') << i;
    masks.line_ends |= static_cast<std::uint64_t>(block[i] == '\n' || block[i] == '\r') << i;
  }
#endif
  return masks;
}

// Bit i set when block[i] is a comma, for a block of 64 bytes.
[[nodiscard]] inline std::uint64_t comma_mask(const char* block) noexcept {
  std::uint64_t mask = 0;
#if defined(__SSE2__)
  const __m128i comma = _mm_set1_epi8(',');
  for (int part = 0; part < 4; ++part) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * part));
    mask |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, comma))))
            << (16 * part);
  }
#else
  for (int i = 0; i < 64; ++i) mask |= static_cast<std::uint64_t>(block[i] == ',') << i;
#endif
  return mask;
}

// Bit i set when an odd number of bits at or below i are set: with quote positions as
// input, the bytes between an opening and its closing quote.
[[nodiscard]] inline std::uint64_t prefix_xor(std::uint64_t bits) noexcept {
  bits ^= bits << 1;
  bits ^= bits << 2;
  bits ^= bits << 4;
  bits ^= bits << 8;
  bits ^= bits << 16;
  bits ^= bits << 32;
  return bits;
}

// The length of the longest well-formed UTF-8 prefix of the bytes (size when they are all
// well-formed): the offset of the first byte of the first ill-formed or truncated sequence.
[[nodiscard]] inline std::size_t valid_utf8_prefix(const char* data, std::size_t size) noexcept {
  const auto* bytes = reinterpret_cast<const unsigned char*>(data);
  constexpr std::uint64_t high_bits = 0x8080808080808080ULL;
  std::size_t i = 0;
  while (i < size) {
    // Runs of ASCII, eight bytes at a time.
    while (size - i >= 8) {
      std::uint64_t word;
      std::memcpy(&word, bytes + i, sizeof word);
      if ((word & high_bits) == 0) {
        i += 8;
        continue;
      }
      if constexpr (std::endian::native == std::endian::little) i += std::countr_zero(word & high_bits) / 8;
      break;
    }
    while (i < size && bytes[i] < 0x80) ++i;
    if (i == size) break;

    // One multi-byte sequence: the lead byte fixes its length and the range of its second
    // byte (which rules out overlong forms, surrogates and code points past U+10FFFF).
    const unsigned char lead = bytes[i];
    std::size_t continuation;
    unsigned char second_min = 0x80;
    unsigned char second_max = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      continuation = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      continuation = 2;
      if (lead == 0xE0) second_min = 0xA0;
      if (lead == 0xED) second_max = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      continuation = 3;
      if (lead == 0xF0) second_min = 0x90;
      if (lead == 0xF4) second_max = 0x8F;
    } else {
      return i;
    }
    if (size - i <= continuation) return i;  // cut short by the end of the bytes
    if (bytes[i + 1] < second_min || bytes[i + 1] > second_max) return i;
    for (std::size_t k = 2; k <= continuation; ++k) {
      if ((bytes[i + k] & 0xC0) != 0x80) return i;
    }
    i += continuation + 1;
  }
  return size;
}

}  // namespace qv::csv::detail
