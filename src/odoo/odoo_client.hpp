#pragma once
// The connection settings a command receives, the client of one command run, and the
// endpoint addresses of Odoo's XML-RPC interface.

#include <memory>
#include <string>
#include <string_view>

#include "platform/value/value.hpp"

namespace qv::odoo {

class HttpClient;  // http_transport.hpp

struct OdooConfig {
  std::string url;
  std::string db;
  std::string username;
  std::string password;
};

// Reads the settings from the page's JSON: an object (members met in key order; the four
// names are matched exactly and must hold strings; others are skipped) or an array of four
// strings. Fails with the JSON reader's texts ("missing field `url`", "invalid type: ...").
[[nodiscard]] Result<OdooConfig> read_odoo_config(const Value& value);

// The client of one command run. Read-only once made; an import run shares it with its
// batch tasks (std::shared_ptr<const OdooClient>), and any number of calls may use it at once.
struct OdooClient {
  std::string url;
  std::string db;
  std::string username;
  std::string password;
  std::shared_ptr<HttpClient> http;  // the run's connection pool
};

// Moves the settings over unchanged and makes a new HTTP client with default settings.
[[nodiscard]] std::shared_ptr<const OdooClient> make_client(OdooConfig config);

// url without its trailing "/" characters, then "/xmlrpc/2/common" or "/xmlrpc/2/object".
[[nodiscard]] std::string common_endpoint(std::string_view url);
[[nodiscard]] std::string object_endpoint(std::string_view url);

}  // namespace qv::odoo
