#pragma once
// The loopback HTTP harness under every stand-in server of the tests: it listens on a free
// port of 127.0.0.1, accepts on its own thread and serves each connection on a thread of
// its own with the handler it was given. The handler reads requests (head, then a body of
// Content-Length bytes) and writes whatever bytes it likes, so an answer can be sound,
// malformed, cut short, held back or missing; the connection ends when the handler returns.
// The destructor wakes every connection still open and joins all threads.
//
// Thread safety: port(), url(), connections() and stop_accepting() may be called from any
// thread, the handler included. A Connection belongs to the thread serving it.

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace qv::test {

struct HttpRequest {
  std::string method;
  std::string path;
  std::vector<std::pair<std::string, std::string>> headers;  // in arrival order, names as sent
  std::string body;
  int connection = 0;  // which connection it came on, counted from 1 in accepting order

  [[nodiscard]] std::string header(std::string_view name) const;  // first match, any case; "" if none
  [[nodiscard]] bool has_header(std::string_view name) const;
};

class Connection {
 public:
  Connection(int socket, int number) : socket_(socket), number_(number) {}
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // The next request; none once the client has closed the connection or sent no HTTP.
  [[nodiscard]] std::optional<HttpRequest> read_request();
  // False when the client is gone.
  bool send(std::string_view bytes);
  [[nodiscard]] int number() const { return number_; }

 private:
  int socket_;
  int number_;
  std::string pending_;  // bytes read past the last request
};

class LoopbackServer {
 public:
  using Handler = std::function<void(Connection&)>;

  explicit LoopbackServer(Handler handler);  // listening once constructed
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  [[nodiscard]] int port() const { return port_; }
  // "http://127.0.0.1:{port}" followed by `path`.
  [[nodiscard]] std::string url(std::string_view path = "") const;
  [[nodiscard]] int connections() const;  // accepted so far
  // Closes the listening socket: from now on connections are refused. Those already
  // accepted are served on.
  void stop_accepting();

 private:
  void accept_loop();
  void serve(int socket, int number);

  Handler handler_;
  int listener_ = -1;
  int port_ = 0;
  std::thread acceptor_;
  mutable std::mutex mutex_;
  // guarded by mutex_:
  bool accepting_ = true;
  bool stopping_ = false;
  int accepted_ = 0;
  std::vector<int> open_sockets_;
  std::vector<std::thread> workers_;
};

// An answer with the given status line, headers (each ending in "\r\n") and body, its
// Content-Length counted.
[[nodiscard]] std::string http_answer(std::string_view status_line, std::string_view headers, std::string_view body);

}  // namespace qv::test
