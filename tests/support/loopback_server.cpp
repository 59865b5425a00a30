#include "loopback_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <stdexcept>

#include "platform/text/ascii.hpp"

namespace qv::test {

using text::equals_ignoring_ascii_case;

// The first header whose name matches in any ASCII case wins. A present header with an empty value
// also gives "".
std::string HttpRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (equals_ignoring_ascii_case(key, name)) return value;
  }
  return {};
}

bool HttpRequest::has_header(std::string_view name) const {
  return std::any_of(headers.begin(), headers.end(),
                     [&](const auto& entry) { return equals_ignoring_ascii_case(entry.first, name); });
}

// Reads until the head ends in a blank line, parses it, then reads until Content-Length body bytes
// are buffered. Bytes beyond that stay in pending_, so pipelined requests come out one per call.
std::optional<HttpRequest> Connection::read_request() {
  char buffer[65536];
  const auto receive = [&] {
    const ssize_t got = ::recv(socket_, buffer, sizeof buffer, 0);
    if (got <= 0) return false;
    pending_.append(buffer, static_cast<std::size_t>(got));
    return true;
  };
  std::size_t head_end;
  while ((head_end = pending_.find("\r\n\r\n")) == std::string::npos) {
    // If the client closes before a whole head arrives, no request is returned and the connection
    // ends.
    if (!receive()) return std::nullopt;
  }
  const std::string head = pending_.substr(0, head_end);
  pending_.erase(0, head_end + 4);

  HttpRequest request;
  request.connection = number_;
  std::size_t line_end = head.find("\r\n");
  const std::string_view request_line = std::string_view(head).substr(0, line_end);
  const std::size_t first_blank = request_line.find(' ');
  const std::size_t second_blank = request_line.find(' ', first_blank + 1);
  // "POST /xmlrpc/2/object HTTP/1.1" gives method POST and path /xmlrpc/2/object. A line with
  // fewer than two spaces counts as no HTTP.
  if (first_blank == std::string::npos || second_blank == std::string::npos) return std::nullopt;
  request.method = request_line.substr(0, first_blank);
  request.path = request_line.substr(first_blank + 1, second_blank - first_blank - 1);
  std::size_t content_length = 0;
  while (line_end != std::string::npos) {
    const std::size_t start = line_end + 2;
    line_end = head.find("\r\n", start);
    const std::string_view line = std::string_view(head).substr(start, line_end - start);
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    // Header lines without a colon are skipped. Only leading spaces are stripped from the value,
    // not trailing ones.
    request.headers.emplace_back(line.substr(0, colon), value);
    if (equals_ignoring_ascii_case(line.substr(0, colon), "content-length")) {
      // An unparsable Content-Length leaves 0, so the body is taken as empty. A repeated header
      // means the last one wins.
      std::from_chars(value.data(), value.data() + value.size(), content_length);
    }
  }
  while (pending_.size() < content_length) {
    if (!receive()) return std::nullopt;
  }
  request.body = pending_.substr(0, content_length);
  pending_.erase(0, content_length);
  return request;
}

bool Connection::send(std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns writing to a closed peer into an error return instead of SIGPIPE, which
    // would end the whole test process.
    const ssize_t sent = ::send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

LoopbackServer::LoopbackServer(Handler handler) : handler_(std::move(handler)) {
  listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
  if (listener_ < 0) throw std::runtime_error("loopback server: no socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free port, which getsockname then reads back.
  address.sin_port = 0;
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 64) != 0) {
    ::close(listener_);
    throw std::runtime_error("loopback server: cannot listen");
  }
  socklen_t length = sizeof address;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
}

LoopbackServer::~LoopbackServer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    for (const int socket : open_sockets_) ::shutdown(socket, SHUT_RDWR);  // wakes a blocked read
  }
  // Shutting down the listener wakes the blocked accept. The acceptor then sees stopping_ and
  // returns, so the join below does not hang.
  stop_accepting();
  acceptor_.join();
  ::close(listener_);
  // No worker is added once the acceptor is gone.
  for (std::thread& worker : workers_) worker.join();
}

std::string LoopbackServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

int LoopbackServer::connections() const {
  std::lock_guard lock(mutex_);
  return accepted_;
}

void LoopbackServer::stop_accepting() {
  std::lock_guard lock(mutex_);
  if (!accepting_) return;
  accepting_ = false;
  // A listening socket shut down refuses new connections and wakes the blocked accept; it
  // stays open until the acceptor is joined, so its number is not reused under it.
  ::shutdown(listener_, SHUT_RDWR);
}

void LoopbackServer::accept_loop() {
  for (;;) {
    const int socket = ::accept(listener_, nullptr, nullptr);
    std::lock_guard lock(mutex_);
    // Once stopping, a socket accepted in the race is closed unserved.
    if (stopping_ || !accepting_) {
      if (socket >= 0) ::close(socket);
      return;
    }
    if (socket < 0) continue;  // a connection that went before it was taken
    // Answers leave at once instead of after a delayed acknowledgement.
    const int yes = 1;
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    open_sockets_.push_back(socket);
    const int number = ++accepted_;
    // number counts from 1 in accepting order. The socket is registered under the lock before its
    // worker starts, so the destructor can always reach it.
    workers_.emplace_back([this, socket, number] { serve(socket, number); });
  }
}

void LoopbackServer::serve(int socket, int number) {
  {
    Connection connection(socket, number);
    handler_(connection);
  }
  // Half-close and drain, so that the client reads the whole answer before the end instead
  // of a reset for bytes it sent that were never read.
  ::shutdown(socket, SHUT_WR);
  char buffer[4096];
  while (::recv(socket, buffer, sizeof buffer, 0) > 0) {
  }
  // The socket leaves open_sockets_ under the lock before it is closed, so the destructor never
  // shuts down a descriptor number already reused elsewhere.
  std::lock_guard lock(mutex_);
  std::erase(open_sockets_, socket);
  ::close(socket);
}

// Status "HTTP/1.1 200 OK", headers "Content-Type: text/xml\r\n" and body "ab" give that line,
// that header, "Content-Length: 2", a blank line and "ab".
std::string http_answer(std::string_view status_line, std::string_view headers, std::string_view body) {
  return std::string(status_line) + "\r\n" + std::string(headers) + "Content-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + std::string(body);
}

}  // namespace qv::test
