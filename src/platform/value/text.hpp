#pragma once
// Text helpers shared by several layers.

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/utf8.hpp"  // is_valid_utf8, which callers of these helpers use too

namespace qv::text {

// A text in debug notation: in double quotes; \" \\ \t \r \n \0 escaped; every other
// character that is not printable as \u{hex}. Printable characters stand unchanged.
void append_debug_quoted(std::string& out, std::string_view text);
[[nodiscard]] std::string debug_quoted(std::string_view text);
// A list of texts in debug notation: ["a", "b"].
[[nodiscard]] std::string debug_list(const std::vector<std::string>& items);

// A double in plain notation, never with an exponent and without a fraction when whole:
// 1, 1.5, 0.1, 1000000000000000000000.
[[nodiscard]] std::string plain_double_text(double value);

// Removes leading and trailing characters of the Unicode White_Space property.
[[nodiscard]] std::string_view trim_white_space(std::string_view text);

// Full Unicode lower-casing of UTF-8 text (invalid bytes are kept as they are).
[[nodiscard]] std::string to_lower(std::string_view text);

// Copies `size` bytes, as memcpy does, for the short texts of table cells: up to 32 bytes
// are moved as two overlapping fixed-size pieces, which the compiler writes as plain loads
// and stores, instead of a call whose cost is mostly its own for a text of a few bytes.
inline void copy_short(char* to, const char* from, std::size_t size) noexcept {
  if (size >= 8) {
    if (size <= 16) {
      std::memcpy(to, from, 8);
      std::memcpy(to + size - 8, from + size - 8, 8);
    } else if (size <= 32) {
      std::memcpy(to, from, 16);
      std::memcpy(to + size - 16, from + size - 16, 16);
    } else {
      std::memcpy(to, from, size);
    }
  } else if (size >= 4) {
    std::memcpy(to, from, 4);
    std::memcpy(to + size - 4, from + size - 4, 4);
  } else if (size > 0) {
    to[0] = from[0];
    to[size / 2] = from[size / 2];
    to[size - 1] = from[size - 1];
  }
}

}  // namespace qv::text
