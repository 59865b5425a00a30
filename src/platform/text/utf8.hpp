#pragma once
// UTF-8 encoding and validation shared by the layers that hand text on. Well-formed means
// the shortest form of a scalar value: no surrogates, nothing past U+10FFFF.
// Pure functions; safe on any thread.

#include <cstddef>
#include <string>
#include <string_view>

namespace qv::text {

// Appends the UTF-8 form of a scalar value.
void append_utf8(std::string& out, char32_t code_point);

// Reads one well-formed sequence at text[at]; returns its length and sets code_point, or
// returns 0 when the bytes there are not one (or run past the end).
[[nodiscard]] std::size_t read_utf8(std::string_view text, std::size_t at, char32_t& code_point) noexcept;

// True when the bytes are well-formed UTF-8; valid_prefix receives the length of the
// longest well-formed prefix.
[[nodiscard]] bool is_valid_utf8(std::string_view bytes, std::size_t* valid_prefix = nullptr) noexcept;

// The bytes as well-formed UTF-8: each byte at which no well-formed sequence starts becomes
// U+FFFD, the rest stands unchanged.
[[nodiscard]] std::string replace_invalid_utf8(std::string_view bytes);

}  // namespace qv::text
