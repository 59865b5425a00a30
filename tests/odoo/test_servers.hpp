#pragma once
// Stand-in HTTP servers for the transport tests, on free loopback ports.
// - RawHttpServer writes exactly the bytes a script returns, so answers can be malformed,
//   cut short or missing. Each connection is served on its own thread (the loopback
//   harness); it is closed after one answer, or, with keep_alive, only by the client or an
//   empty answer.
// - ScriptedHttpServer is a real HTTP/1.1 server (cpp-httplib, optionally TLS) with
//   keep-alive, for redirects, TLS and connection reuse.
// Both record what they received; the recording functions are safe on any thread.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "loopback_server.hpp"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace qv::odoo::test {

// `connection` tells the connections apart.
using ReceivedRequest = qv::test::HttpRequest;

class RawHttpServer {
 public:
  // Returns the bytes to answer with; an empty text closes the connection at once.
  using Script = std::function<std::string(const ReceivedRequest&)>;

  explicit RawHttpServer(Script script, bool keep_alive = false);
  ~RawHttpServer();
  RawHttpServer(const RawHttpServer&) = delete;
  RawHttpServer& operator=(const RawHttpServer&) = delete;

  [[nodiscard]] std::string url(std::string_view path = "/xmlrpc/2/object") const;
  [[nodiscard]] std::vector<ReceivedRequest> requests() const;
  [[nodiscard]] int connections() const;  // accepted so far

 private:
  Script script_;
  bool keep_alive_;
  mutable std::mutex mutex_;
  std::vector<ReceivedRequest> requests_;  // guarded by mutex_
  qv::test::LoopbackServer server_;        // last: its threads stop before the rest goes
};

// A self-signed certificate for "localhost" and 127.0.0.1 in a fresh temporary folder.
struct Certificate {
  std::string certificate_path;
  std::string key_path;
};
[[nodiscard]] Certificate make_self_signed_certificate();

class ScriptedHttpServer {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  explicit ScriptedHttpServer(Handler handler);
  ScriptedHttpServer(Handler handler, const Certificate& certificate);  // HTTPS
  ~ScriptedHttpServer();
  ScriptedHttpServer(const ScriptedHttpServer&) = delete;
  ScriptedHttpServer& operator=(const ScriptedHttpServer&) = delete;

  [[nodiscard]] std::string url(std::string_view path = "/xmlrpc/2/object") const;
  [[nodiscard]] std::vector<ReceivedRequest> requests() const;
  // How many TCP connections the recorded requests came on.
  [[nodiscard]] int connections() const;

 private:
  void start(Handler handler);

  std::unique_ptr<httplib::Server> server_;
  bool https_ = false;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<ReceivedRequest> requests_;  // guarded by mutex_
};

}  // namespace qv::odoo::test
