#pragma once
// What the client's tests share about replies: a methodResponse around one value, a
// value's text that keeps its type, and a load answer's reading as a text.

#include <string>
#include <string_view>

#include "odoo/xmlrpc_parse.hpp"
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

// A load answer's reading in one text: the id count and the messages, or the error text
// and whether it keeps a hidden cause.
inline std::string load_text(const Result<LoadReply>& reply) {
  if (!reply) return reply.error().message + (reply.error().cause != nullptr ? " (with a cause)" : "");
  return std::to_string(reply->id_count) + " ids, messages " + typed_text(reply->messages);
}

// What the general reader's value of a body gives as a load answer.
inline Result<LoadReply> general_load_reading(std::string_view body) {
  Result<Value> value = parse_xmlrpc_response(body);
  if (!value) return std::unexpected(std::move(value.error()));
  return load_reply_of(std::move(*value));
}

}  // namespace qv::odoo::test
