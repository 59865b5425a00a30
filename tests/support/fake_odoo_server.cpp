/*
 * Answers XML-RPC calls for the tests. Each connection of the loopback server runs serve, which
 * loops over requests, hands POSTs on the two RPC paths to handle, and wraps each body in an HTTP
 * answer. handle parses the call, records its body and method, and either picks a scripted Reply
 * for authenticate or search_read or passes load calls to answer_load. Scripted replies and
 * recordings share one mutex, so the test thread can script and inspect while connection threads
 * answer. answer_load releases that mutex while it sleeps and runs the handler, so load calls can
 * overlap and be counted in flight.
 */
#include "fake_odoo_server.hpp"

#include <algorithm>
#include <thread>

#include "xmlrpc_codec.hpp"

namespace qv::test {

namespace {

// Strings are kept as they are and other items become their JSON dump, so 5 gives "5" and null
// gives "null". A non-array gives an empty list.
std::vector<std::string> texts_of(const Value& array) {
  std::vector<std::string> texts;
  if (!array.is_array()) return texts;
  for (const auto& item : array) texts.push_back(item.is_string() ? item.get<std::string>() : item.dump());
  return texts;
}

// The uid is the second parameter. It is 0 when there are fewer than two parameters or the second
// is not an integer.
std::int64_t uid_of(const std::vector<Value>& params) {
  return params.size() > 1 && params[1].is_number_integer() ? params[1].get<std::int64_t>() : 0;
}

// Gives the text at position i, or "" when it is missing or not a string. handle reads the model
// at 3 and the method at 4.
std::string text_param(const std::vector<Value>& params, std::size_t i) {
  return params.size() > i && params[i].is_string() ? params[i].get<std::string>() : std::string();
}

}  // namespace

Reply Reply::value(const Value& value) { return {200, method_response(value)}; }
Reply Reply::fault(std::string_view fault_string, int code) { return {200, fault_response(code, fault_string)}; }
Reply Reply::http_status(int status) { return {status, "stand-in status"}; }
Reply Reply::raw(std::string body) { return {200, std::move(body)}; }

Reply Reply::load_result(std::size_t rows, Array messages) {
  // As Odoo answers: an error message (a message without a type counts as one) rolls the
  // whole call back and gives no ids; warnings alone come with the stored rows' ids.
  const bool rejected = std::any_of(messages.begin(), messages.end(), [](const Value& m) {
    if (!m.is_object()) return false;
    const auto type = m.find("type");
    // A missing type, a non-string type or the type "error" rejects the call. Messages that are
    // not objects never reject.
    return type == m.end() || !type->is_string() || type->get<std::string>() == "error";
  });
  if (rejected) return value(Value{{"ids", false}, {"messages", messages}});
  Array ids;
  // With rows 3 and only warnings, ids are [1, 2, 3]. With rows 0, ids is an empty array rather
  // than false.
  for (std::size_t i = 1; i <= rows; ++i) ids.emplace_back(static_cast<std::int64_t>(i));
  return value(Value{{"ids", ids}, {"messages", messages}});
}

Value record(std::int64_t id, std::string_view key_field, Value key) {
  Value object = Value::object();
  object["id"] = id;
  object[std::string(key_field)] = std::move(key);
  return object;
}

// server_ is declared last, so it is built after the mutex and the scripted state its connection
// threads touch. authenticate answers uid 2 until rescripted.
FakeOdooServer::FakeOdooServer()
    : authenticate_reply_(Reply::value(2)), server_([this](Connection& connection) { serve(connection); }) {}

FakeOdooServer::~FakeOdooServer() = default;

void FakeOdooServer::serve(Connection& connection) {
  // Keep-alive: the client's connection pool sends call after call on one connection.
  while (auto request = connection.read_request()) {
    // Any other method or path gets 404 with an empty body, and the loop goes on to the next
    // request on the same connection.
    int status = 404;
    std::string body;
    if (request->method == "POST" && (request->path == "/xmlrpc/2/common" || request->path == "/xmlrpc/2/object")) {
      status = 200;
      body = handle(request->path, request->body, status);
    }
    const std::string status_line = "HTTP/1.1 " + std::to_string(status) + " Stand-in";
    // A failed send means the client is gone, and returning ends this connection.
    if (!connection.send(http_answer(status_line, "Content-Type: text/xml\r\n", body))) return;
  }
}

std::string FakeOdooServer::url() const { return server_.url(); }

Value FakeOdooServer::config_json() const {
  return Value{{"url", url()}, {"db", "db"}, {"username", "admin"}, {"password", "pw"}};
}

void FakeOdooServer::on_authenticate(Reply reply) {
  std::lock_guard lock(mutex_);
  authenticate_reply_ = std::move(reply);
}

void FakeOdooServer::set_records(const std::string& model, Array records) {
  on_search_read(model, Reply::value(Value(std::move(records))));
}

void FakeOdooServer::on_search_read(const std::string& model, Reply reply) {
  std::lock_guard lock(mutex_);
  search_read_replies_.insert_or_assign(model, std::move(reply));
}

void FakeOdooServer::on_load(LoadHandler handler) {
  std::lock_guard lock(mutex_);
  load_handler_ = std::move(handler);
}

void FakeOdooServer::set_load_delay(std::chrono::milliseconds delay) {
  std::lock_guard lock(mutex_);
  load_delay_ = delay;
}

std::vector<std::string> FakeOdooServer::bodies() const {
  std::lock_guard lock(mutex_);
  return bodies_;
}

std::vector<std::string> FakeOdooServer::methods() const {
  std::lock_guard lock(mutex_);
  return methods_;
}

std::vector<LoadCall> FakeOdooServer::load_calls() const {
  std::lock_guard lock(mutex_);
  return load_calls_;
}

// For each load call that sent `field`, the field's position in call.fields picks the cell of
// every row. Two calls whose rows hold "A" and "B" in that column give {"A": 2, "B": 2}. The
// counting works on the copy from load_calls, so the mutex is not held while counting.
std::map<std::string, int> FakeOdooServer::load_values(std::string_view field) const {
  std::map<std::string, int> seen;
  for (const LoadCall& call : load_calls()) {
    const auto found = std::find(call.fields.begin(), call.fields.end(), field);
    if (found == call.fields.end()) continue;
    const auto column = static_cast<std::size_t>(found - call.fields.begin());
    for (const auto& row : call.rows) ++seen[row.at(column)];
  }
  return seen;
}

std::vector<SearchReadCall> FakeOdooServer::search_read_calls() const {
  std::lock_guard lock(mutex_);
  return search_read_calls_;
}

std::size_t FakeOdooServer::max_concurrent_loads() const {
  std::lock_guard lock(mutex_);
  return max_loads_in_flight_;
}

// Returns true at once if enough loads are already answered; answer_load notifies after each
// answer it counts.
bool FakeOdooServer::wait_for_answered_loads(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return answered_cv_.wait_for(lock, timeout, [&] { return loads_answered_ >= count; });
}

// The body is recorded before the parse result is checked, so bodies() also holds requests that
// fail to parse. Those record the method "?" and are answered 400 with the parse message.
std::string FakeOdooServer::handle(const std::string& path, const std::string& body, int& status) {
  auto call = parse_method_call(body);
  std::unique_lock lock(mutex_);
  bodies_.push_back(body);
  if (!call) {
    methods_.push_back("?");
    status = 400;
    return call.error().message;
  }
  // On the common path only authenticate is known. Its scripted reply may carry any HTTP status,
  // not only 200.
  if (path == "/xmlrpc/2/common") {
    methods_.push_back(call->method);
    if (call->method != "authenticate") return fault_response(1, "unknown method " + call->method);
    status = authenticate_reply_.status;
    return authenticate_reply_.body;
  }
  // Calls need at least six parameters, up to the args at index 5. Shorter calls and other methods
  // get fault 1 named after the XML-RPC method.
  if (call->method != "execute_kw" || call->params.size() < 6) {
    methods_.push_back(call->method);
    return fault_response(1, "unknown method " + call->method);
  }
  const std::string method = text_param(call->params, 4);
  methods_.push_back(method);
  if (method == "search_read") {
    // domain is the first element of the args array, and fields come from kwargs["fields"]. Both
    // stay empty when absent.
    SearchReadCall read{uid_of(call->params), text_param(call->params, 3), Value(), {}};
    if (call->params[5].is_array() && !call->params[5].empty()) read.domain = call->params[5][0];
    if (call->params.size() > 6 && call->params[6].is_object() && call->params[6].contains("fields")) {
      read.fields = texts_of(call->params[6]["fields"]);
    }
    search_read_calls_.push_back(read);
    const auto scripted = search_read_replies_.find(read.model);
    // A model with nothing scripted answers an empty array, that is, no records.
    const Reply reply = scripted == search_read_replies_.end() ? Reply::value(Value::array()) : scripted->second;
    status = reply.status;
    return reply.body;
  }
  if (method == "load") {
    // answer_load takes the mutex itself, and std::mutex is not recursive. Releasing it here also
    // lets other connections be answered during a load's delay and handler.
    lock.unlock();
    const Reply reply = answer_load(call->params);
    status = reply.status;
    return reply.body;
  }
  return fault_response(1, "unknown model method " + method);
}

// Records the call, takes its arrival index, counts it in flight and copies the handler and delay,
// all under the lock, then answers outside it. Two loads arriving together with a 100 ms delay are
// both in flight at once, so max_concurrent_loads reads 2.
Reply FakeOdooServer::answer_load(const std::vector<Value>& params) {
  LoadCall call{uid_of(params), text_param(params, 3), {}, {}};
  const Value& args = params[5];
  // args must be [fields, rows]; any other shape records the call with no fields and no rows.
  if (args.is_array() && args.size() == 2) {
    call.fields = texts_of(args[0]);
    for (const auto& row : args[1]) call.rows.push_back(texts_of(row));
  }
  std::size_t index = 0;
  LoadHandler handler;
  std::chrono::milliseconds delay{0};
  {
    std::lock_guard lock(mutex_);
    index = load_calls_.size();
    load_calls_.push_back(call);
    ++loads_in_flight_;
    max_loads_in_flight_ = std::max(max_loads_in_flight_, loads_in_flight_);
    handler = load_handler_;
    delay = load_delay_;
  }
  if (delay.count() > 0) std::this_thread::sleep_for(delay);
  // index is the call's position in load_calls_, so a handler can answer only the second load
  // (index 1) differently. With no handler, every row gets an id.
  Reply reply = handler ? handler(call, index) : Reply::load_result(call.rows.size());
  {
    // Counted out before the answer is written, so a call the client already sees answered
    // is never counted as in flight.
    std::lock_guard lock(mutex_);
    --loads_in_flight_;
    ++loads_answered_;
  }
  answered_cv_.notify_all();
  return reply;
}

}  // namespace qv::test
