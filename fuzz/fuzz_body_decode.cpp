// An answer's Content-Type and body as input (the first line is the header's value, the
// rest the body): decoding never fails and always gives well-formed UTF-8, which the reply
// parser then reads as it would the server's answer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "odoo/xmlrpc_parse.hpp"
#include "platform/text/body_decode.hpp"
#include "platform/value/text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t line_end = input.find('\n');
  const std::string_view content_type =
      line_end == std::string_view::npos ? std::string_view() : input.substr(0, line_end);
  const std::string_view body = line_end == std::string_view::npos ? input : input.substr(line_end + 1);
  const std::string text = qv::text::decode_body(body, content_type);
  if (!qv::text::is_valid_utf8(text)) std::abort();
  (void)qv::odoo::parse_xmlrpc_response(text);
  return 0;
}
