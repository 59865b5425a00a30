#pragma once
// Typed reads of values that came from JSON, failing with the JSON reader's texts:
// "invalid type: {found}, expected {what}", "missing field `{name}`", "invalid length ...".
// These texts are what the page sees inside the argument error of a command.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/value/value.hpp"

namespace qv::json {

// Names a value in the reader's words: null, boolean `true`, integer `5`,
// floating point `1.5`, string "a\"b", sequence, map.
[[nodiscard]] std::string found_text(const Value& value);

[[nodiscard]] Error invalid_type(const Value& found, std::string_view expected);
[[nodiscard]] Error missing_field(std::string_view name);
[[nodiscard]] Error invalid_length(std::size_t length, std::string_view expected);
// The length error of an array form that holds more elements than its record has fields.
[[nodiscard]] Error too_many_elements(std::size_t length);

// "a string"
[[nodiscard]] Result<std::string> read_string(const Value& value);
// A string, or none for null.
[[nodiscard]] Result<std::optional<std::string>> read_optional_string(const Value& value);
// An unsigned 64-bit integer ("u64"): a negative integer is "invalid value: integer `-1`,
// expected u64"; a fraction or any other kind is an invalid type.
[[nodiscard]] Result<std::uint64_t> read_u64(const Value& value);

}  // namespace qv::json
