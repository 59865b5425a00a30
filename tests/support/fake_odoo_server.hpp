#pragma once
// A stand-in Odoo server for integration tests: an in-process HTTP server (the loopback
// harness, one thread per connection) on a free port that routes `authenticate`, `execute_kw`/`search_read` and
// `execute_kw`/`load`, answers as scripted (values, faults, HTTP statuses, raw bodies,
// latency, per-row messages) and records what it received.
//
// Scripting and recording functions are safe to call from any thread while the server runs.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "loopback_server.hpp"
#include "platform/value/value.hpp"

namespace qv::test {

// One scripted answer.
struct Reply {
  int status = 200;
  std::string body;

  static Reply value(const Value& value);
  static Reply fault(std::string_view fault_string, int code = 1);
  static Reply http_status(int status);  // with a short text body
  static Reply raw(std::string body);
  // A load answer as Odoo gives it: ids 1..rows and the given messages, or no ids (false)
  // when a message is an error.
  static Reply load_result(std::size_t rows, Array messages = {});
};

struct LoadCall {
  std::int64_t uid = 0;
  std::string model;
  std::vector<std::string> fields;
  std::vector<std::vector<std::string>> rows;
};

struct SearchReadCall {
  std::int64_t uid = 0;
  std::string model;
  Value domain;
  std::vector<std::string> fields;
};

// A lookup record {id, key_field: key}.
[[nodiscard]] Value record(std::int64_t id, std::string_view key_field, Value key);

class FakeOdooServer {
 public:
  // Decides the answer to one load call; `index` counts load calls from 0 in arrival order.
  using LoadHandler = std::function<Reply(const LoadCall& call, std::size_t index)>;

  FakeOdooServer();  // listening once constructed
  ~FakeOdooServer();
  FakeOdooServer(const FakeOdooServer&) = delete;
  FakeOdooServer& operator=(const FakeOdooServer&) = delete;

  [[nodiscard]] std::string url() const;
  // The page's connection settings for this server: db "db", user "admin", password "pw".
  [[nodiscard]] Value config_json() const;

  // Default: the user id 2.
  void on_authenticate(Reply reply);
  // search_read on `model` answers these records (default for any model: no records).
  void set_records(const std::string& model, Array records);
  void on_search_read(const std::string& model, Reply reply);
  // Default: every load succeeds with one id per row and no messages.
  void on_load(LoadHandler handler);
  // Every load call is answered only after this delay.
  void set_load_delay(std::chrono::milliseconds delay);

  [[nodiscard]] std::vector<std::string> bodies() const;   // every request body, in arrival order
  [[nodiscard]] std::vector<std::string> methods() const;  // "authenticate", "search_read", "load" ...
  [[nodiscard]] std::vector<LoadCall> load_calls() const;  // in arrival order
  // How many times each value of `field` reached the server in a load call.
  [[nodiscard]] std::map<std::string, int> load_values(std::string_view field) const;
  [[nodiscard]] std::vector<SearchReadCall> search_read_calls() const;
  [[nodiscard]] std::size_t max_concurrent_loads() const;
  // Waits until at least `count` load calls have been answered; false on time-out.
  [[nodiscard]] bool wait_for_answered_loads(std::size_t count, std::chrono::milliseconds timeout) const;

 private:
  void serve(Connection& connection);
  std::string handle(const std::string& path, const std::string& body, int& status);
  Reply answer_load(const std::vector<Value>& params);

  mutable std::mutex mutex_;
  mutable std::condition_variable answered_cv_;
  // guarded by mutex_:
  Reply authenticate_reply_;
  std::map<std::string, Reply> search_read_replies_;
  LoadHandler load_handler_;
  std::chrono::milliseconds load_delay_{0};
  std::vector<std::string> bodies_;
  std::vector<std::string> methods_;
  std::vector<LoadCall> load_calls_;
  std::vector<SearchReadCall> search_read_calls_;
  std::size_t loads_in_flight_ = 0;
  std::size_t max_loads_in_flight_ = 0;
  std::size_t loads_answered_ = 0;

  LoopbackServer server_;  // last: its threads stop before what they use goes
};

}  // namespace qv::test
