/*
 * Builds the reader's error texts, which name what a JSON value was and what was expected, and the
 * typed reads that return those errors as unexpected results. found_text feeds invalid_type and
 * the negative-integer message of read_u64. too_many_elements is invalid_length with a fixed
 * expectation.
 */
#include "platform/value/json_read.hpp"

#include <string>

#include "platform/value/text.hpp"

namespace qv::json {

std::string found_text(const Value& value) {
  switch (value.type()) {
    case Value::value_t::null:
    case Value::value_t::discarded: return "null";
    case Value::value_t::boolean: return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Value::value_t::number_integer: return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case Value::value_t::number_unsigned: return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Value::value_t::number_float: {
      std::string digits = text::plain_double_text(value.get<double>());
      // A float text with no '.' gets ".0", so a whole value still reads as a float: "3" becomes
      // `3.0`.
      if (digits.find('.') == std::string::npos) digits += ".0";
      return "floating point `" + digits + "`";
    }
    case Value::value_t::string: return "string " + text::debug_quoted(value.get_ref<const std::string&>());
    case Value::value_t::array:
    // Arrays and binary values are both named "sequence".
    case Value::value_t::binary: return "sequence";
    case Value::value_t::object: return "map";
  }
  // This is reached only for a type value that none of the cases name.
  return "null";
}

Error invalid_type(const Value& found, std::string_view expected) {
  return Error("invalid type: " + found_text(found) + ", expected " + std::string(expected));
}

Error missing_field(std::string_view name) { return Error("missing field `" + std::string(name) + "`"); }

Error invalid_length(std::size_t length, std::string_view expected) {
  return Error("invalid length " + std::to_string(length) + ", expected " + std::string(expected));
}

Error too_many_elements(std::size_t length) { return invalid_length(length, "fewer elements in array"); }

Result<std::string> read_string(const Value& value) {
  if (!value.is_string()) return std::unexpected(invalid_type(value, "a string"));
  return value.get<std::string>();
}

Result<std::optional<std::string>> read_optional_string(const Value& value) {
  // Null is checked before the type test, so null yields an empty optional rather than an
  // invalid-type error.
  if (value.is_null()) return std::optional<std::string>();
  if (!value.is_string()) return std::unexpected(invalid_type(value, "a string"));
  return std::optional<std::string>(value.get<std::string>());
}

Result<std::uint64_t> read_u64(const Value& value) {
  // A float never passes, not even 3.0, and falls to the invalid-type error. A negative signed
  // integer gets the "invalid value" text instead.
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer()) {
    const auto n = value.get<std::int64_t>();
    if (n >= 0) return static_cast<std::uint64_t>(n);
    return fail("invalid value: " + found_text(value) + ", expected u64");
  }
  return std::unexpected(invalid_type(value, "u64"));
}

}  // namespace qv::json
