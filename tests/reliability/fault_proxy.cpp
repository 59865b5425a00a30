/*
 * Runs each accepted connection through serve, which reads requests in a loop, labels each from
 * its XML-RPC body and logs it. It then asks the script for an Action, optionally forwards a POST
 * upstream, and answers or misbehaves as the action's kind says. The script, the request log and
 * the finished-load count are shared with test threads under mutex_, and finished_cv_ wakes
 * whoever waits for load calls.
 */
#include "fault_proxy.hpp"

#include <httplib.h>

#include <optional>

#include "xmlrpc_codec.hpp"

namespace qv::test {

namespace {

std::string answer(int status, std::string_view reason, std::string_view body, std::string_view extra = {}) {
  return http_answer("HTTP/1.1 " + std::to_string(status) + " " + std::string(reason),
                     "Content-Type: text/xml\r\n" + std::string(extra), body);
}

// call stays "?" for a body that is no method call. For execute_kw with a string fifth parameter
// it becomes that name. For load with args [fields, rows], each cell is kept as text, non-strings
// as their JSON, so 5 becomes "5".
void describe(ProxiedRequest& request) {
  auto call = parse_method_call(request.body);
  if (!call) {
    request.call = "?";
    return;
  }
  request.call = call->method;
  if (call->method != "execute_kw" || call->params.size() < 6 || !call->params[4].is_string()) return;
  request.call = call->params[4].get<std::string>();
  const Value& args = call->params[5];
  if (request.call != "load" || !args.is_array() || args.size() != 2 || !args[1].is_array()) return;
  for (const auto& row : args[1]) {
    std::vector<std::string> texts;
    for (const auto& cell : row) texts.push_back(cell.is_string() ? cell.get<std::string>() : cell.dump());
    request.rows.push_back(std::move(texts));
  }
}

}  // namespace

FaultProxy::FaultProxy(std::string upstream)
    : upstream_(std::move(upstream)), server_([this](Connection& connection) { serve(connection); }) {}

FaultProxy::~FaultProxy() = default;

void FaultProxy::set_script(Script script) {
  std::lock_guard lock(mutex_);
  script_ = std::move(script);
}

std::string FaultProxy::url() const { return server_.url(); }

Value FaultProxy::config_json() const {
  return Value{{"url", url()}, {"db", "db"}, {"username", "admin"}, {"password", "pw"}};
}

std::vector<ProxiedRequest> FaultProxy::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

bool FaultProxy::wait_for_finished_loads(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return finished_cv_.wait_for(lock, timeout, [&] { return finished_loads_ >= count; });
}

void FaultProxy::serve(Connection& connection) {
  httplib::Client upstream(upstream_);
  upstream.set_keep_alive(true);
  bool open = true;
  while (open) {
    auto raw = connection.read_request();
    if (!raw) break;
    ProxiedRequest request{raw->path, std::move(raw->body), {}, {}, 0};
    describe(request);
    Script script;
    {
      std::lock_guard lock(mutex_);
      request.arrival = requests_.size();
      requests_.push_back(request);
      // The script is copied under the lock and run outside it, so a script that sleeps or calls
      // requests() neither blocks nor deadlocks other connections; arrival equals the request's
      // index in requests_.
      script = script_;
    }
    const Action action = script ? script(request) : Action::relay();
    if (action.delay.count() > 0) std::this_thread::sleep_for(action.delay);

    std::optional<httplib::Result> relayed;
    if (action.pass_on_first && raw->method == "POST") {
      relayed.emplace(upstream.Post(request.path, request.body, "text/xml"));
    }
    switch (action.kind) {
      case Action::Kind::relay:
        // No upstream answer, because the request was not forwarded or the httplib call failed,
        // ends the connection without a reply.
        if (!relayed || !*relayed) {
          open = false;
          break;
        }
        open = connection.send(answer((*relayed)->status, "Relayed", (*relayed)->body));
        break;
      case Action::Kind::answer: open = connection.send(answer(action.status, "Scripted", action.body)); break;
      case Action::Kind::cut_after_head: {
        // Without an upstream answer the body is 400 spaces. The cut drops the body's larger half:
        // for 400 bytes, 400 - 200 = 200 are dropped and the head plus 200 bytes go out; for 401,
        // 201 are dropped.
        const std::string body = relayed && *relayed ? (*relayed)->body : std::string(400, ' ');
        const std::string whole = answer(200, "OK", body);
        connection.send(std::string_view(whole).substr(0, whole.size() - (body.size() - body.size() / 2)));
        open = false;
        break;
      }
      case Action::Kind::close_unanswered: open = false; break;
      case Action::Kind::redirect_to_self:
        open = connection.send(answer(action.status, "Temporary Redirect", "", "Location: " + request.path + "\r\n"));
        break;
      case Action::Kind::refuse_from_now:
        server_.stop_accepting();
        open = false;
        break;
    }
    // Counted after the answer or the close, so a waiter in wait_for_finished_loads never sees a
    // load before the client has its outcome; the notify comes after the lock is released.
    if (request.call == "load") {
      {
        std::lock_guard lock(mutex_);
        ++finished_loads_;
      }
      finished_cv_.notify_all();
    }
  }
}

}  // namespace qv::test
