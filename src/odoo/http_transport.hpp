#pragma once
// The HTTP POST that carries every request to the server (libcurl).

#include <memory>
#include <string>
#include <string_view>

#include "odoo/odoo_client.hpp"

namespace qv::odoo {

// One connection pool: connections, TLS sessions and name lookups are shared by every
// call made through it. Safe for concurrent calls from any number of threads.
class HttpClient {
 public:
  HttpClient();
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  struct Impl;
  Impl& impl() const { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

// Posts `body` as text/xml to `endpoint` and returns the decoded answer body. Errors:
// "Failed to send HTTP request", "HTTP Error: {code} {reason}", "Failed to read response body".
// Blocks the calling thread until the answer has been read; no time-out.
[[nodiscard]] Result<std::string> post_xmlrpc(const OdooClient& client, std::string_view endpoint, std::string body);

// "404 Not Found", "599 <unknown status code>".
[[nodiscard]] std::string status_text(long code);

// Decodes an answer body by the charset label of its Content-Type (WHATWG Encoding
// Standard; UTF-8 by default; a byte-order mark first; malformed bytes to U+FFFD).
[[nodiscard]] std::string decode_body(std::string_view bytes, std::string_view content_type);
// The same; a body that is well-formed UTF-8 already becomes the text without a copy.
[[nodiscard]] std::string decode_body(std::string&& bytes, std::string_view content_type);

}  // namespace qv::odoo
