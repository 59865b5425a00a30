#pragma once
// The HTTP POST that carries every request to the server (libcurl).

#include <cstddef>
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

// A request body whose exact length is known before its text is written, so that the text
// can be written straight into libcurl's upload buffer instead of into a string first and
// then copied there. Used on the calling thread only, while one post_xmlrpc call runs.
class RequestBody {
 public:
  RequestBody() = default;
  RequestBody(const RequestBody&) = delete;
  RequestBody& operator=(const RequestBody&) = delete;

  // The body's length in bytes, and the Content-Length sent.
  [[nodiscard]] virtual std::size_t size() const = 0;
  // Writes the whole body, exactly size() bytes, at `out`; may be asked for more than once.
  virtual void write(char* out) const noexcept = 0;
  // The same bytes as one text, which stays valid while the post lasts; for when libcurl
  // takes the body in several pieces. May allocate.
  [[nodiscard]] virtual std::string_view text() = 0;

 protected:
  ~RequestBody() = default;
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
// The same with a body that libcurl may have written straight into its own buffer.
[[nodiscard]] Result<void> post_xmlrpc(const OdooClient& client, std::string_view endpoint, RequestBody& body,
                                       std::string& answer);

}  // namespace qv::odoo
