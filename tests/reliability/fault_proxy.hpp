#pragma once
// A fault-injecting HTTP proxy for the stand-in Odoo server: it listens on a free loopback
// port, reads each request itself and, as its script decides, passes it on to the stand-in
// and relays the answer, or misbehaves as a real network or gateway can: a status error,
// a body that is not XML-RPC, an answer cut off after its head, a connection closed before
// any answer, a redirect back to itself, an answer held back, refused connections.
// The stand-in records what reached it, so a test sees both what the user was told and
// what the server may have stored. Safe to script and read from any thread.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "loopback_server.hpp"
#include "platform/value/value.hpp"

namespace qv::test {

struct ProxiedRequest {
  std::string path;
  std::string body;
  std::string call;                            // "authenticate", "search_read", "load", or "?"
  std::vector<std::vector<std::string>> rows;  // of a load call
  std::size_t arrival = 0;                     // counts every request from 0
};

struct Action {
  enum class Kind {
    relay,             // pass on, answer with the stand-in's answer
    answer,            // answer `status` with `body` (text/xml)
    cut_after_head,    // full-length head and half the body, then close
    close_unanswered,  // close the connection without a byte of answer
    redirect_to_self,  // 307 back to the same path, the request not passed on
    refuse_from_now,   // close unanswered and stop accepting: later connections are refused
  };
  Kind kind = Kind::relay;
  bool pass_on_first = true;  // the stand-in sees the request before the fault (answer, cut, close)
  int status = 200;
  std::string body;
  std::chrono::milliseconds delay{0};  // before anything else is done

  static Action relay() { return {}; }
  static Action status_after_pass_on(int status) { return {Kind::answer, true, status, "gateway says no", {}}; }
  static Action garbage_after_pass_on(std::string body) { return {Kind::answer, true, 200, std::move(body), {}}; }
  static Action cut() { return {Kind::cut_after_head, true, 200, {}, {}}; }
  static Action close() { return {Kind::close_unanswered, true, 200, {}, {}}; }
  static Action redirect_loop() { return {Kind::redirect_to_self, false, 307, {}, {}}; }
  static Action refuse() { return {Kind::refuse_from_now, false, 200, {}, {}}; }
  static Action delayed(std::chrono::milliseconds by) { return {Kind::relay, true, 200, {}, by}; }
};

class FaultProxy {
 public:
  using Script = std::function<Action(const ProxiedRequest&)>;

  // `upstream` is the stand-in's address, e.g. "http://127.0.0.1:40123".
  explicit FaultProxy(std::string upstream);
  ~FaultProxy();
  FaultProxy(const FaultProxy&) = delete;
  FaultProxy& operator=(const FaultProxy&) = delete;

  void set_script(Script script);
  [[nodiscard]] std::string url() const;
  // The connection settings of the stand-in, pointed at the proxy.
  [[nodiscard]] Value config_json() const;

  [[nodiscard]] std::vector<ProxiedRequest> requests() const;
  // Waits until `count` load calls have been answered by the proxy (relayed or faulted).
  bool wait_for_finished_loads(std::size_t count, std::chrono::milliseconds timeout) const;

 private:
  void serve(Connection& connection);

  std::string upstream_;

  mutable std::mutex mutex_;
  mutable std::condition_variable finished_cv_;
  // guarded by mutex_:
  Script script_;
  std::vector<ProxiedRequest> requests_;
  std::size_t finished_loads_ = 0;

  LoopbackServer server_;  // last: its threads stop before what they use goes
};

}  // namespace qv::test
