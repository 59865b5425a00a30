#pragma once
// The value model shared by XML-RPC replies, workbook rows and command payloads: null,
// boolean, signed and unsigned 64-bit integers, double, text, array and object. An object
// is a std::map, so its keys are always held, read and written in ascending byte order.

#include <nlohmann/json.hpp>

#include <string_view>

#include "platform/error/error.hpp"

namespace qv {

using Value = nlohmann::json;
using Object = Value::object_t;
using Array = Value::array_t;

// Reads JSON text (RFC 8259). A key repeated in an object keeps its last value.
[[nodiscard]] Result<Value> parse_json(std::string_view text);

}  // namespace qv
