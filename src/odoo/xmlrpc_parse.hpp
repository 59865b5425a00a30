#pragma once
// Reading XML-RPC replies into the value model; faults become user texts.
// Stateless; safe on any number of threads.

#include <string>
#include <string_view>
#include <vector>

#include "platform/value/value.hpp"

namespace qv::odoo {

struct XmlNode;  // an element of the reply's document tree (odoo/xml_tree.hpp)

[[nodiscard]] Result<Value> parse_xmlrpc_response(std::string_view body);
[[nodiscard]] Result<Value> parse_xmlrpc_value(const XmlNode& element);

// The lines of a fault text: split at line feeds, each trimmed of Unicode white space,
// empty ones left out.
[[nodiscard]] std::vector<std::string_view> fault_lines(std::string_view text);

}  // namespace qv::odoo
