#pragma once
// What the client's tests share about replies: a methodResponse around one value, and a
// value's text that keeps its type.

#include <string>
#include <string_view>

#include "platform/value/json_write.hpp"

namespace qv::odoo::test {

// A methodResponse whose one parameter's <value> holds `value_content`.
inline std::string reply(std::string_view value_content) {
  return "<?xml version='1.0'?>\n<methodResponse>\n<params>\n<param>\n<value>" + std::string(value_content) +
         "</value>\n</param>\n</params>\n</methodResponse>\n";
}

// The JSON writer's text tells an integer from a double (0 and 0.0) and -0.0 from 0.0,
// which the value model's own equality does not.
inline std::string typed_text(const Value& value) { return json::write(value); }

}  // namespace qv::odoo::test
