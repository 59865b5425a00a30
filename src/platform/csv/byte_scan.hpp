#pragma once
// The byte loops of the CSV reader: the per-block masks that the record parser walks and
// that the record count is made of, finding the next byte that can change the counting
// scan's state, and the UTF-8 check. Each takes the common case (no special byte, plain
// ASCII) many bytes at a time: sixteen with SSE2, eight (one word) on any other target,
// with the same results. Internal to the CSV reader, declared here so that tests can reach
// their edge cases; inline because the reader calls them once per field or block.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

// QV_CSV_PORTABLE_SCAN (tests only) builds the word-at-a-time forms even where SSE2 is
// there, so that the reader can be tested on them too.
#if defined(__SSE2__) && !defined(QV_CSV_PORTABLE_SCAN)
#define QV_CSV_SSE2 1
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

// Eight bytes as one word, the first byte in the lowest bits whatever the target's byte order.
[[nodiscard]] inline std::uint64_t load_word(const char* bytes) noexcept {
  std::uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = std::byteswap(word);
  return word;
}

// The high bit of each byte of the word that equals c, the other bits clear. Exact: the
// sum cannot carry from one byte into the next.
[[nodiscard]] inline std::uint64_t equal_bytes(std::uint64_t word, char c) noexcept {
  constexpr std::uint64_t low_seven = 0x7F7F7F7F7F7F7F7FULL;
  const std::uint64_t diff = word ^ (0x0101010101010101ULL * static_cast<unsigned char>(c));
  return ~(((diff & low_seven) + low_seven) | diff | low_seven);
}

// Bit i set when byte i of the word has its high bit set: the multiplication moves the
// eight high bits, each to its own place, into the top byte.
[[nodiscard]] inline std::uint64_t gather_high_bits(std::uint64_t word) noexcept {
  return ((word & 0x8080808080808080ULL) * 0x0002040810204081ULL) >> 56;
}

// The first byte in [first, last) equal to a, b or c; last when there is none. Makes
// high_bits nonzero when a byte before the hit has its high bit set (and may for a byte
// shortly after it), so that the caller learns for free whether the text it passed over
// can hold anything but ASCII.
[[nodiscard]] inline const char* find_first_of(const char* first, const char* last, char a, char b, char c,
                                               unsigned& high_bits) noexcept {
#if defined(QV_CSV_SSE2)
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

// For a block of 64 bytes: bit i of `quotes` is set when block[i] is a quote, bit i of
// `line_ends` when it is a CR or an LF.
struct BlockMasks {
  std::uint64_t quotes;
  std::uint64_t line_ends;
};

[[nodiscard]] inline BlockMasks block_masks(const char* block) noexcept {
  BlockMasks masks{0, 0};
#if defined(QV_CSV_SSE2)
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
  for (int part = 0; part < 8; ++part) {
    const std::uint64_t word = load_word(block + 8 * part);
    masks.quotes |= gather_high_bits(equal_bytes(word, '"')) << (8 * part);
    masks.line_ends |= gather_high_bits(equal_bytes(word, '\n') | equal_bytes(word, '\r')) << (8 * part);
  }
#endif
  return masks;
}

// Bit i set when block[i] is a comma, for a block of 64 bytes.
[[nodiscard]] inline std::uint64_t comma_mask(const char* block) noexcept {
  std::uint64_t mask = 0;
#if defined(QV_CSV_SSE2)
  const __m128i comma = _mm_set1_epi8(',');
  for (int part = 0; part < 4; ++part) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * part));
    mask |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, comma))))
            << (16 * part);
  }
#else
  for (int part = 0; part < 8; ++part) {
    mask |= gather_high_bits(equal_bytes(load_word(block + 8 * part), ',')) << (8 * part);
  }
#endif
  return mask;
}

// What the record parser needs to know of a block of 64 bytes: bit i of each mask tells
// of block[i].
struct ByteClasses {
  std::uint64_t special;    // a comma, quote, CR or LF: the bytes the parser stops at
  std::uint64_t non_ascii;  // high bit set: where the UTF-8 check has work to do
};

[[nodiscard]] inline ByteClasses classify_block(const char* block) noexcept {
  ByteClasses classes{0, 0};
#if defined(QV_CSV_SSE2)
  const __m128i comma = _mm_set1_epi8(',');
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  for (int part = 0; part < 4; ++part) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * part));
    const __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, comma), _mm_cmpeq_epi8(bytes, quote)),
                                      _mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, lf)));
    const auto shift = 16 * part;
    classes.special |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(hits))) << shift;
    classes.non_ascii |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(bytes))) << shift;
  }
#else
  for (int part = 0; part < 8; ++part) {
    const std::uint64_t word = load_word(block + 8 * part);
    const std::uint64_t hits =
        equal_bytes(word, ',') | equal_bytes(word, '"') | equal_bytes(word, '\r') | equal_bytes(word, '\n');
    classes.special |= gather_high_bits(hits) << (8 * part);
    classes.non_ascii |= gather_high_bits(word) << (8 * part);
  }
#endif
  return classes;
}

// The first set bit at or after `from` in a run of masks, bit i of masks[i / 64] standing
// for byte i; `end` when there is none before it. Bits at or after `end` must be clear, and
// the run must have one more word, clear, after the last one that holds a bit below `end`:
// the next 64 bits from `from` are then taken in one step, whatever word they start in,
// with no branch on where the word ends.
[[nodiscard]] inline std::size_t next_set_bit(const std::uint64_t* masks, std::size_t from, std::size_t end) noexcept {
  if (from >= end) return end;
  const std::size_t word = from / 64;
  const unsigned shift = from % 64;
  const std::uint64_t window = (masks[word] >> shift) | ((masks[word + 1] << 1) << (63 - shift));
  if (window != 0) return from + static_cast<std::size_t>(std::countr_zero(window));
  for (std::size_t next = word + 1; next * 64 < end; ++next) {
    if (masks[next] != 0) return next * 64 + static_cast<std::size_t>(std::countr_zero(masks[next]));
  }
  return end;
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

// The length of the well-formed UTF-8 sequence that starts with the byte at `bytes` (not
// ASCII) and fits in `available` bytes; 0 when there is none. The lead byte fixes the
// length and the range of the second byte, which rules out overlong forms, surrogates and
// code points past U+10FFFF.
[[nodiscard]] inline std::size_t utf8_sequence_length(const unsigned char* bytes, std::size_t available) noexcept {
  const unsigned char lead = bytes[0];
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
    return 0;
  }
  if (available <= continuation) return 0;  // cut short by the end of the bytes
  if (bytes[1] < second_min || bytes[1] > second_max) return 0;
  for (std::size_t k = 2; k <= continuation; ++k) {
    if ((bytes[k] & 0xC0) != 0x80) return 0;
  }
  return continuation + 1;
}

// The length of the longest well-formed UTF-8 prefix of the bytes (size when they are all
// well-formed): the offset of the first byte of the first ill-formed or truncated sequence.
[[nodiscard]] inline std::size_t valid_utf8_prefix(const char* data, std::size_t size) noexcept {
  const auto* bytes = reinterpret_cast<const unsigned char*>(data);
  std::size_t i = 0;
  while (i < size) {
    // Runs of ASCII, a word at a time.
    while (size - i >= 8) {
      const std::uint64_t high = gather_high_bits(load_word(data + i));
      if (high == 0) {
        i += 8;
        continue;
      }
      i += static_cast<std::size_t>(std::countr_zero(high));
      break;
    }
    while (i < size && bytes[i] < 0x80) ++i;
    if (i == size) break;
    const std::size_t length = utf8_sequence_length(bytes + i, size - i);
    if (length == 0) return i;
    i += length;
  }
  return size;
}

// What valid_utf8_prefix(data + from, end - from) says, plus from, for bytes whose
// non-ASCII ones are marked in masks laid out as for next_set_bit: the runs of ASCII
// between them are passed over 64 bytes at a time.
[[nodiscard]] inline std::size_t first_ill_formed(const char* data, const std::uint64_t* non_ascii, std::size_t from,
                                                  std::size_t end) noexcept {
  const auto* bytes = reinterpret_cast<const unsigned char*>(data);
  for (std::size_t at = next_set_bit(non_ascii, from, end); at != end; at = next_set_bit(non_ascii, at, end)) {
    const std::size_t length = utf8_sequence_length(bytes + at, end - at);
    if (length == 0) return at;
    at += length;
  }
  return end;
}

}  // namespace qv::csv::detail
