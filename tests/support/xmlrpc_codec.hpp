#pragma once
// A small XML-RPC codec for the stand-in Odoo server: reads method calls into the value
// model and writes method responses and faults. Written apart from the client's own encoder
// and parser, so that each checks the other. It knows only what XML-RPC requires: the
// elements value, string, int, i4, i8, double, boolean, nil, array/data and struct/member,
// a bare text as a string, and the five named entities plus numeric character references.

#include <string>
#include <string_view>
#include <vector>

#include "platform/value/value.hpp"

namespace qv::test {

struct MethodCall {
  std::string method;
  std::vector<Value> params;
};

// Fails with a short description of where the text is not a method call.
[[nodiscard]] Result<MethodCall> parse_method_call(std::string_view body);

// <methodResponse><params><param><value>...</value></param></params></methodResponse>
[[nodiscard]] std::string method_response(const Value& value);
// A fault whose value is the struct {faultCode, faultString}.
[[nodiscard]] std::string fault_response(int code, std::string_view fault_string);
// A fault with any value, for faults that carry no text.
[[nodiscard]] std::string fault_response_value(const Value& value);

// One value element's content: <string>..</string>, <int>..</int> and so on.
[[nodiscard]] std::string encode_value(const Value& value);

}  // namespace qv::test
