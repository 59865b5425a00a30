#pragma once
// The HTTP POST that carries every request to the server (libcurl).

#include <memory>
#include <string>
#include <string_view>

#include "odoo/http_status.hpp"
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

// Posts `body` as text/xml to `endpoint` and returns the answer body decoded by its
// charset (platform/text/body_decode.hpp). Errors:
// "Failed to send HTTP request", "HTTP Error: {code} {reason}", "Failed to read response body".
// Blocks the calling thread until the answer has been read; no time-out.
[[nodiscard]] Result<std::string> post_xmlrpc(const OdooClient& client, std::string_view endpoint, std::string body);
// The same, with the decoded answer in `answer` on success; its memory is reused for the
// answer's bytes, so a caller that keeps it between calls allocates it about once.
[[nodiscard]] Result<void> post_xmlrpc(const OdooClient& client, std::string_view endpoint, std::string_view body,
                                       std::string& answer);

}  // namespace qv::odoo
