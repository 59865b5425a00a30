#pragma once
// Text fragments of XML-RPC requests. Pure functions; safe on any number of threads.

#include <string>
#include <string_view>
#include <vector>

#include "platform/value/value.hpp"

namespace qv::odoo {

using Row = std::vector<std::string>;  // one text per field, in field-list order
using Rows = std::vector<Row>;

// & -> &amp;, then < -> &lt;, then > -> &gt;; nothing else changes.
[[nodiscard]] std::string escape_xml_text(std::string_view text);
void append_escaped_xml_text(std::string& out, std::string_view text);

// One type element (boolean, int, double, string, array, struct), not wrapped in value.
[[nodiscard]] std::string value_to_xmlrpc(Value value);
[[nodiscard]] std::string encode_array_items(Array items);
[[nodiscard]] std::string encode_row_cells(const Row& cells);
[[nodiscard]] std::string encode_rows(const Rows& rows);
[[nodiscard]] std::string encode_field_names(const std::vector<std::string>& names);

// The same, appending to `out` (the request builders use these to avoid copies).
void append_rows(std::string& out, const Rows& rows);
void append_field_names(std::string& out, const std::vector<std::string>& names);

}  // namespace qv::odoo
