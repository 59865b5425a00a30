/*
 * Encodes scalar values as UTF-8 and checks or repairs byte strings against the well-formed rules.
 * read_utf8 decodes one multi-byte sequence. is_valid_utf8 skips ASCII quickly and calls read_utf8
 * for every other byte, stopping at the first failure. replace_invalid_utf8 calls is_valid_utf8
 * repeatedly, copying each well-formed prefix and putting U+FFFD for the one byte that follows it.
 */
#include "platform/text/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace qv::text {

// The length is chosen by thresholds on the value, e.g. 0x20AC is below 0x10000, so it takes three
// bytes: E2 82 AC.
void append_utf8(std::string& out, char32_t code_point) {
  const auto cp = static_cast<std::uint32_t>(code_point);
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    const char bytes[] = {static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F))};
    out.append(bytes, 2);
  } else if (cp < 0x10000) {
    const char bytes[] = {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
                          static_cast<char>(0x80 | (cp & 0x3F))};
    out.append(bytes, 3);
  } else {
    const char bytes[] = {static_cast<char>(0xF0 | (cp >> 18)), static_cast<char>(0x80 | ((cp >> 12) & 0x3F)),
                          static_cast<char>(0x80 | ((cp >> 6) & 0x3F)), static_cast<char>(0x80 | (cp & 0x3F))};
    out.append(bytes, 4);
  }
}

// The caller must pass i < s.size(), because s[i] is read unchecked. Lead bytes 80–BF, C0, C1 and
// F5–FF start no well-formed sequence and return 0.
std::size_t read_utf8(std::string_view s, std::size_t i, char32_t& cp) noexcept {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  std::size_t len;
  char32_t min;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
    cp = b0 & 0x1F;
    min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    cp = b0 & 0x0F;
    min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    cp = b0 & 0x07;
    min = 0x10000;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  // The min check rejects overlong forms, e.g. E0 80 80 builds 0, which is below 0x800. F4 90 80
  // 80 builds 0x110000 and is rejected as past the range.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

bool is_valid_utf8(std::string_view bytes, std::size_t* valid_prefix) noexcept {
  std::size_t i = 0;
  while (i < bytes.size()) {
    // Eight ASCII bytes at a time: answers are mostly ASCII markup.
    while (i + 8 <= bytes.size()) {
      // memcpy reads the eight bytes without an alignment requirement, and the mask tests the high
      // bit of each byte.
      std::uint64_t word;
      std::memcpy(&word, bytes.data() + i, 8);
      if (word & 0x8080808080808080ULL) break;
      i += 8;
    }
    if (i >= bytes.size()) break;
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    char32_t cp;
    const std::size_t len = read_utf8(bytes, i, cp);
    if (len == 0) {
      if (valid_prefix) *valid_prefix = i;
      return false;
    }
    i += len;
  }
  if (valid_prefix) *valid_prefix = bytes.size();
  return true;
}

std::string replace_invalid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (;;) {
    std::size_t valid = 0;
    const bool whole = is_valid_utf8(bytes, &valid);
    out.append(bytes.substr(0, valid));
    if (whole) return out;
    out += "\xEF\xBF\xBD";
    // Only the single bad byte is dropped, and the bytes after it are scanned again. For example,
    // "a\xC3(" gives "a", U+FFFD, "(". Each pass consumes at least one byte, so the loop ends.
    bytes.remove_prefix(valid + 1);
  }
}

}  // namespace qv::text
