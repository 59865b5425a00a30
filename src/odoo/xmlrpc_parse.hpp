#pragma once
// Reading XML-RPC replies into the value model; faults become user texts.
// Stateless; safe on any number of threads.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/value/value.hpp"

namespace qv::odoo {

struct XmlNode;  // an element of the reply's document tree (odoo/xml_tree.hpp)

// Reads a reply of the plain shape that most answers have (see read_plain_xmlrpc_response)
// straight from its text, and any other through the document tree; a reply means the same
// either way.
[[nodiscard]] Result<Value> parse_xmlrpc_response(std::string_view body);
// Always through the document tree.
[[nodiscard]] Result<Value> parse_xmlrpc_response_tree(std::string_view body);
// The value of a reply written as Python's marshaller writes a plain answer, or nothing:
// a declaration `<?xml version='1.0'?>` (or none), then methodResponse, params, param and
// value with only blanks between the tags, the value an int, i4 or boolean of signs and
// digits, or an array or a struct of such values, members named by letters, digits and
// underscores, nested at most 32 deep. Anything else (a fault, a text, a double, nil, an
// attribute, a comment, a reference, a self-closing tag, a blank inside a tag) gives
// nothing, and the tree reads it. What it gives equals the tree's value of the same reply.
[[nodiscard]] std::optional<Value> read_plain_xmlrpc_response(std::string_view body);
[[nodiscard]] Result<Value> parse_xmlrpc_value(const XmlNode& element);

// What is read of an answer to `load`, a struct {ids: [...], messages: [...]} with perhaps
// other members: only what tells the batch's fate and texts, so that the ids (one per
// stored row) are counted, never built. A reply of another shape has neither member.
struct LoadReply {
  Value messages;            // the `messages` member as the general reader gives it; null when there is none
  std::size_t id_count = 0;  // the items of the `ids` member when it is an array
};
// A load answer. It fails, and succeeds, exactly as parse_xmlrpc_response on the same body,
// with the same texts, and gives what load_reply_of gives of that value.
[[nodiscard]] Result<LoadReply> parse_load_response(std::string_view body);
// The plain reader's part of parse_load_response: nothing exactly when
// read_plain_xmlrpc_response gives nothing.
[[nodiscard]] std::optional<LoadReply> read_plain_load_response(std::string_view body);
// The load answer within a reply read whole.
[[nodiscard]] LoadReply load_reply_of(Value value);

// The lines of a fault text: split at line feeds, each trimmed of Unicode white space,
// empty ones left out.
[[nodiscard]] std::vector<std::string_view> fault_lines(std::string_view text);

}  // namespace qv::odoo
