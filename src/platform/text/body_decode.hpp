#pragma once
// Turning an HTTP answer body into UTF-8 text as a browser would: a byte-order mark first,
// then the charset label of the Content-Type by the WHATWG Encoding Standard's label table,
// UTF-8 when there is none; the standard's decoders and index tables, malformed or unmapped
// bytes to U+FFFD. Never fails. Pure functions over constant tables; safe on any thread.

#include <string>
#include <string_view>

namespace qv::text {

[[nodiscard]] std::string decode_body(std::string_view bytes, std::string_view content_type);
// The same; a body that is well-formed UTF-8 already becomes the text without a copy.
[[nodiscard]] std::string decode_body(std::string&& bytes, std::string_view content_type);

}  // namespace qv::text
