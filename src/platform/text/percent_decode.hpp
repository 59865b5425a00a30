#pragma once
// Percent-decoding of URI paths (package part targets, page asset requests).
// Pure function; safe on any thread.

#include <string>
#include <string_view>

namespace qv::text {

// Decodes %XX escapes (either case of hex digit) into bytes; a "%" not followed by two hex
// digits stays as it is. The result is bytes, not necessarily UTF-8.
[[nodiscard]] std::string percent_decode(std::string_view text);

}  // namespace qv::text
