/*
 * Parses JSON without exceptions; a discarded parse becomes a failed Result.
 */
#include "platform/value/value.hpp"

namespace qv {

Result<Value> parse_json(std::string_view text) {
  Value value = Value::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return fail("invalid JSON text");
  return value;
}

}  // namespace qv
