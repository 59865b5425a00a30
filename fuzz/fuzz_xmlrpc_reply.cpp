// Any reply body must give a value or one of the parser's own texts, never a crash; a value
// must be writable as JSON, and a fault's text must take one of its four forms. A reply the
// plain reader takes must have the same value through the document tree. A load answer's own
// reading must fail with the same text or give what the general reader's value gives.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "odoo/xmlrpc_parse.hpp"
#include "platform/value/json_write.hpp"
#include "platform/value/text.hpp"

namespace {

bool is_known_error(std::string_view text) {
  static constexpr std::string_view fixed[] = {
      "XML Parse Error",
      "No params in response",
      "No param in params",
      "No value in param",
      "Fault has no value",
      "Empty value node",
      "Member missing name",
      "Member missing value",
      "Database yang Anda isi tidak ditemukan (does not exist).",
      "Akses Ditolak: Cek Username dan Password Anda.",
  };
  for (const auto f : fixed)
    if (text == f) return true;
  return text.starts_with("Odoo Error: ") || text.find("\n\n📝 DETAIL LOG:\n") != std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  auto parsed = qv::odoo::parse_xmlrpc_response(body);
  if (parsed) {
    // Texts come from a well-formed document, so they are UTF-8 and the writer keeps them so.
    if (!qv::text::is_valid_utf8(qv::json::write(*parsed))) std::abort();
  } else if (!is_known_error(parsed.error().message)) {
    std::abort();
  }
  if (const auto plain = qv::odoo::read_plain_xmlrpc_response(body)) {
    const auto tree = qv::odoo::parse_xmlrpc_response_tree(body);
    if (!tree || qv::json::write(*tree) != qv::json::write(*plain)) std::abort();
  }
  const auto load = qv::odoo::parse_load_response(body);
  if (load.has_value() != parsed.has_value()) std::abort();
  if (!load) {
    if (load.error().message != parsed.error().message) std::abort();
  } else {
    const qv::odoo::LoadReply whole = qv::odoo::load_reply_of(*parsed);
    if (load->id_count != whole.id_count || qv::json::write(load->messages) != qv::json::write(whole.messages)) {
      std::abort();
    }
  }
  for (auto line : qv::odoo::fault_lines(body)) {
    if (line.empty()) std::abort();
  }
  return 0;
}
