#pragma once
// The Encoding Standard's decoders for the East Asian multi-byte encodings, in replacement
// error mode: each error gives one U+FFFD and the bytes the standard prepends are read
// again. Input is a whole body (end of input ends the stream); output is UTF-8.
// Pure functions over constant tables; safe on any thread.

#include <string>
#include <string_view>

namespace qv::text::detail {

[[nodiscard]] std::string decode_gb18030(std::string_view bytes);  // also gbk
[[nodiscard]] std::string decode_big5(std::string_view bytes);
[[nodiscard]] std::string decode_euc_jp(std::string_view bytes);
[[nodiscard]] std::string decode_iso_2022_jp(std::string_view bytes);
[[nodiscard]] std::string decode_shift_jis(std::string_view bytes);
[[nodiscard]] std::string decode_euc_kr(std::string_view bytes);

}  // namespace qv::text::detail
