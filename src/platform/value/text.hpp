#pragma once
// Text helpers shared by several layers.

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

}  // namespace qv::text
