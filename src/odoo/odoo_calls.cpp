/*
 * Builds the XML-RPC request texts for authenticate, search_read and load, sends them through
 * post_xmlrpc, and turns the answers into results. Each request is appended piece by piece into
 * one string from the fixed templates, with text parameters escaped and the uid written as decimal
 * digits. The load that takes CallBuffers wraps its request in LoadRequestBody, which writes the
 * head at once and, for packed rows, only sizes the rows and the request's end, so they can be
 * written later into libcurl's buffer or after the head. The other calls build one whole string
 * and parse the answer into a Value.
 */
#include "odoo/odoo_calls.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>

#include "odoo/access_denied.hpp"
#include "odoo/http_transport.hpp"
#include "odoo/xmlrpc_parse.hpp"

namespace qv::odoo {
namespace {

// The request templates are the wire format towards the server, blank for blank: the
// lines below are joined by "\n" only, and nothing follows the last one.
constexpr std::string_view kDeclaration = "<?xml version='1.0'?>\n";
constexpr std::string_view kCallOpen = "            <methodCall>\n";
constexpr std::string_view kParamsOpen = "            <params>\n";
constexpr std::string_view kCallClose = "            </params>\n            </methodCall>";
constexpr std::string_view kStringParamOpen = "                <param><value><string>";
constexpr std::string_view kStringParamClose = "</string></value></param>\n";
constexpr std::string_view kIntParamOpen = "                <param><value><int>";
constexpr std::string_view kIntParamClose = "</int></value></param>\n";
// What follows the rows of a load request, before kCallClose.
constexpr std::string_view kLoadRowsClose =
    "</data></array></value>\n"
    "                </data></array></value></param>\n";

// The text goes through append_escaped_xml_text before it is placed between the string tags, so a
// database name, password or model is never copied in raw.
void append_string_param(std::string& out, std::string_view text) {
  out.append(kStringParamOpen);
  append_escaped_xml_text(out, text);
  out.append(kStringParamClose);
}

void append_uid_param(std::string& out, std::int64_t uid) {
  // 24 bytes hold any int64 in decimal, which is at most 19 digits plus a sign, so to_chars cannot
  // run out of room; its ptr marks the end of the digits, e.g. uid 7 writes the single digit "7".
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, uid).ptr;
  out.append(kIntParamOpen);
  out.append(digits, end);
  out.append(kIntParamClose);
}

// The head shared by both execute_kw requests, up to the method name.
void append_execute_kw_head(std::string& out, const OdooClient& client, std::int64_t uid, std::string_view model,
                            std::string_view method) {
  // execute_kw takes its parameters in the order db, uid, password, model, method; each caller
  // appends that method's own arguments after this head.
  out.append(kDeclaration);
  out.append(kCallOpen);
  out.append("            <methodName>execute_kw</methodName>\n");
  out.append(kParamsOpen);
  append_string_param(out, client.db);
  append_uid_param(out, uid);
  append_string_param(out, client.password);
  append_string_param(out, model);
  append_string_param(out, method);
}

// An estimate for reserve, not an exact size: each name's length plus a 32-byte allowance for the
// markup around it, e.g. names of 4 and 6 bytes give 74.
std::size_t texts_size(const std::vector<std::string>& texts) {
  std::size_t size = 0;
  for (const std::string& text : texts) size += text.size() + 32;
  return size;
}

// A transport error is passed on unchanged; only a body that was received is parsed.
Result<Value> call(const OdooClient& client, const std::string& endpoint, std::string request) {
  Result<std::string> answer = post_xmlrpc(client, endpoint, std::move(request));
  if (!answer) return std::unexpected(std::move(answer.error()));
  return parse_xmlrpc_response(*answer);
}

// Only a load is sent through a request body, so its answer is read as one.
Result<LoadReply> call(const OdooClient& client, const std::string& endpoint, RequestBody& request,
                       std::string& reply) {
  // The answer lands in `reply`, the caller's buffer, so its memory is reused from call to call.
  if (Result<void> sent = post_xmlrpc(client, endpoint, request, reply); !sent) {
    return std::unexpected(std::move(sent.error()));
  }
  return parse_load_response(reply);
}

// Everything of a load request before its rows, written over `out`.
void write_load_head(std::string& out, const OdooClient& client, std::int64_t uid, std::string_view model,
                     const std::vector<std::string>& fields) {
  // Clearing keeps the capacity of a reused buffer, and reserve never shrinks it; 800 is an
  // allowance for the fixed template text on top of the variable parts.
  out.clear();
  out.reserve(800 + client.db.size() + client.password.size() + model.size() + texts_size(fields));
  append_execute_kw_head(out, client, uid, model, "load");
  out.append("                <param><value><array><data>\n");
  out.append("                    <value><array><data>");
  append_field_names(out, fields);
  out.append("</data></array></value>\n");
  // The head stops inside the rows' array, so whatever comes next must be the rows and then
  // kLoadRowsClose.
  out.append("                    <value><array><data>");
}

// What follows a load request's rows.
constexpr std::size_t kLoadEndSize = kLoadRowsClose.size() + kCallClose.size();
// Writing packed rows may run up to kSpill bytes past their end; those bytes land where the end of
// the request is written right afterwards and are overwritten, so they stay inside the body only
// while the end is at least that long.
static_assert(kLoadEndSize >= PackedRowsText::kSpill, "the rows' spill must land where the end is written");

// The rest of a load request after its head.
void append_load_rows(std::string& out, RowsView rows) {
  // append_rows is told that kLoadEndSize bytes follow the rows, the same room the spill rule
  // above relies on.
  append_rows(out, rows, kLoadEndSize);
  out.append(kLoadRowsClose);
  out.append(kCallClose);
}

// A load request as the transport's body. Its head is written into the call's request text
// at once; packed rows, as a batch's are, are only sized, and written with the end of the
// request either straight into libcurl's buffer or after the head when a text is asked
// for. Other rows are written into the text at once.
class LoadRequestBody final : public RequestBody {
 public:
  // `request` is the caller's buffer and must outlive this body; with packed rows it holds only
  // the head until text() fills in the rest.
  LoadRequestBody(std::string& request, const OdooClient& client, std::int64_t uid, std::string_view model,
                  const std::vector<std::string>& fields, RowsView rows)
      : request_(request) {
    write_load_head(request_, client, uid, model, fields);
    head_size_ = request_.size();
    if (const PackedRows* packed = rows.packed_rows()) {
      rows_.emplace(*packed);
      // The size is known before any row is written: head, rows' size and end, summed in the order
      // write_after_head writes them.
      size_ = head_size_ + rows_->size() + kLoadEndSize;
    } else {
      append_load_rows(request_, rows);
      size_ = request_.size();
    }
  }

  [[nodiscard]] std::size_t size() const override { return size_; }

  void write(char* out) const noexcept override {
    if (!rows_) {
      // Without packed rows the whole body is already in request_, so one copy writes it.
      std::memcpy(out, request_.data(), size_);
      return;
    }
    // copy_n returns the position just past the head, where the rows begin.
    write_after_head(std::copy_n(request_.data(), head_size_, out));
  }

  [[nodiscard]] std::string_view text() override {
    // After one call request_ already has the body's length, so later calls return the same text
    // without rewriting it; without packed rows the lengths match from the start.
    if (request_.size() != size_) {
      // The length is the body's, not the one handed in: g++ 12 hands in the new capacity,
      // which may be larger.
      request_.resize_and_overwrite(size_, [&](char* base, std::size_t) {
        // resize_and_overwrite keeps the existing head bytes, so only what follows the head is
        // written.
        write_after_head(base + head_size_);
        return size_;
      });
    }
    return request_;
  }

 private:
  // Used only when rows_ holds packed rows; writes the rows, then the end of the rows' array, then
  // the end of the call.
  void write_after_head(char* out) const noexcept {
    out = rows_->write(out);
    out = std::copy(kLoadRowsClose.begin(), kLoadRowsClose.end(), out);
    std::copy(kCallClose.begin(), kCallClose.end(), out);
  }

  std::string& request_;
  std::size_t head_size_ = 0;
  std::optional<PackedRowsText> rows_;
  std::size_t size_ = 0;
};

}  // namespace

// authenticate takes db, username, password and an empty array as its fourth parameter.
std::string authenticate_request(const OdooClient& client) {
  std::string out;
  out.reserve(400 + client.db.size() + client.username.size() + client.password.size());
  out.append(kDeclaration);
  out.append(kCallOpen);
  out.append("            <methodName>authenticate</methodName>\n");
  out.append(kParamsOpen);
  append_string_param(out, client.db);
  append_string_param(out, client.username);
  append_string_param(out, client.password);
  out.append("                <param><value><array><data></data></array></value></param>\n");
  out.append(kCallClose);
  return out;
}

// The domain is moved into a Value and encoded by value_to_xmlrpc; the fields go as the keyword
// argument "fields" in a struct parameter.
std::string search_read_request(const OdooClient& client, std::int64_t uid, std::string_view model, Array domain,
                                const std::vector<std::string>& fields) {
  std::string out;
  out.reserve(900 + client.db.size() + client.password.size() + model.size() + texts_size(fields));
  append_execute_kw_head(out, client, uid, model, "search_read");
  out.append("                <param><value><array><data>\n");
  out.append("                    <value>");
  out.append(value_to_xmlrpc(Value(std::move(domain))));
  out.append("</value>\n");
  out.append("                </data></array></value></param>\n");
  out.append("                <param><value><struct>\n");
  out.append("                    <member>\n");
  out.append("                        <name>fields</name>\n");
  out.append("                        <value><array><data>");
  append_field_names(out, fields);
  out.append("</data></array></value>\n");
  out.append("                    </member>\n");
  out.append("                </struct></value></param>\n");
  out.append(kCallClose);
  return out;
}

// The whole request as one text, the same bytes LoadRequestBody::text() produces for these
// arguments.
void write_load_request(std::string& out, const OdooClient& client, std::int64_t uid, std::string_view model,
                        const std::vector<std::string>& fields, RowsView rows) {
  write_load_head(out, client, uid, model, fields);
  append_load_rows(out, rows);
}

std::string load_request(const OdooClient& client, std::int64_t uid, std::string_view model,
                         const std::vector<std::string>& fields, RowsView rows) {
  std::string out;
  write_load_request(out, client, uid, model, fields, rows);
  return out;
}

std::string load_request(const OdooClient& client, std::int64_t uid, std::string_view model,
                         const std::vector<std::string>& fields, const Rows& rows) {
  return load_request(client, uid, model, fields, RowsView(rows));
}

// The uid may be parsed as a signed or an unsigned integer; an unsigned one is accepted only up to
// the int64 maximum. A false answer means access denied, true is reported as an unexpected
// boolean, and anything else as an unreadable format.
Result<std::int64_t> xmlrpc_authenticate(const OdooClient& client) {
  Result<Value> answer = call(client, common_endpoint(client.url), authenticate_request(client));
  if (!answer) return std::unexpected(std::move(answer.error()));
  if (answer->is_number_integer()) return answer->get<std::int64_t>();
  if (answer->is_number_unsigned() &&
      answer->get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return static_cast<std::int64_t>(answer->get<std::uint64_t>());
  }
  if (answer->is_boolean()) {
    if (!answer->get<bool>()) return fail(std::string(kAccessDeniedText));
    return fail("Odoo memberikan respon boolean tidak terduga");
  }
  return fail("Gagal autentikasi. Format tidak dipahami.");
}

Result<Array> xmlrpc_search_read(const OdooClient& client, std::int64_t uid, std::string_view model, Array domain,
                                 std::vector<std::string> fields) {
  Result<Value> answer =
      call(client, object_endpoint(client.url), search_read_request(client, uid, model, std::move(domain), fields));
  if (!answer) return std::unexpected(std::move(answer.error()));
  // Any answer that is not an array is an error; the array itself is moved out rather than copied.
  if (!answer->is_array()) return fail("Respon tidak sesuai format array.");
  return std::move(answer->get_ref<Array&>());
}

Result<Value> xmlrpc_load(const OdooClient& client, std::int64_t uid, std::string_view model,
                          const std::vector<std::string>& fields, RowsView rows) {
  return call(client, object_endpoint(client.url), load_request(client, uid, model, fields, rows));
}

Result<Value> xmlrpc_load(const OdooClient& client, std::int64_t uid, std::string_view model,
                          const std::vector<std::string>& fields, const Rows& rows) {
  return xmlrpc_load(client, uid, model, fields, RowsView(rows));
}

// The request is written into buffers.request before the call starts, and the answer read into
// buffers.reply.
Result<LoadReply> xmlrpc_load(const OdooClient& client, std::int64_t uid, std::string_view model,
                              const std::vector<std::string>& fields, RowsView rows, CallBuffers& buffers) {
  LoadRequestBody request(buffers.request, client, uid, model, fields, rows);
  return call(client, object_endpoint(client.url), request, buffers.reply);
}

}  // namespace qv::odoo
