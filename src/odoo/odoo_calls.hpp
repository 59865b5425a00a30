#pragma once
// The three remote operations the system uses. Each blocks its thread until the server
// has answered; any number may run at once on one client.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "odoo/odoo_client.hpp"
#include "odoo/xmlrpc_encode.hpp"
#include "odoo/xmlrpc_parse.hpp"

namespace qv::odoo {

// What a caller keeps from call to call so that a series of calls reuses its memory: the
// request text and the answer body, each overwritten by the next call that is given them.
// A batch's request (packed rows) may be written straight into libcurl's buffer instead:
// `request` then holds only its head.
struct CallBuffers {
  std::string request;
  std::string reply;
};

// The request texts, byte for byte (exposed for tests and benchmarks).
[[nodiscard]] std::string authenticate_request(const OdooClient& client);
[[nodiscard]] std::string search_read_request(const OdooClient& client, std::int64_t uid, std::string_view model,
                                              Array domain, const std::vector<std::string>& fields);
[[nodiscard]] std::string load_request(const OdooClient& client, std::int64_t uid, std::string_view model,
                                       const std::vector<std::string>& fields, RowsView rows);
[[nodiscard]] std::string load_request(const OdooClient& client, std::int64_t uid, std::string_view model,
                                       const std::vector<std::string>& fields, const Rows& rows);
// The same text, written over `out`.
void write_load_request(std::string& out, const OdooClient& client, std::int64_t uid, std::string_view model,
                        const std::vector<std::string>& fields, RowsView rows);

[[nodiscard]] Result<std::int64_t> xmlrpc_authenticate(const OdooClient& client);
[[nodiscard]] Result<Array> xmlrpc_search_read(const OdooClient& client, std::int64_t uid, std::string_view model,
                                               Array domain, std::vector<std::string> fields);
// The rows are read only while the request is written, before the call waits on the server.
[[nodiscard]] Result<Value> xmlrpc_load(const OdooClient& client, std::int64_t uid, std::string_view model,
                                        const std::vector<std::string>& fields, RowsView rows);
[[nodiscard]] Result<Value> xmlrpc_load(const OdooClient& client, std::int64_t uid, std::string_view model,
                                        const std::vector<std::string>& fields, const Rows& rows);
// The same, writing the request into and reading the answer through `buffers`; of the
// answer only what parse_load_response reads is kept.
[[nodiscard]] Result<LoadReply> xmlrpc_load(const OdooClient& client, std::int64_t uid, std::string_view model,
                                            const std::vector<std::string>& fields, RowsView rows,
                                            CallBuffers& buffers);

}  // namespace qv::odoo
