#include "fault_proxy.hpp"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <stdexcept>

#include "xmlrpc_codec.hpp"

namespace qv::test {

namespace {

bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

struct RawRequest {
  std::string method;
  std::string path;
  std::string body;
};

// Reads one request from the connection; none when the client closed it or sent junk.
std::optional<RawRequest> read_request(int fd, std::string& pending) {
  std::size_t head_end;
  while ((head_end = pending.find("\r\n\r\n")) == std::string::npos) {
    char buffer[16384];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return std::nullopt;
    pending.append(buffer, static_cast<std::size_t>(n));
  }
  const std::string head = pending.substr(0, head_end);
  pending.erase(0, head_end + 4);
  RawRequest request;
  const std::size_t line_end = head.find("\r\n");
  const std::string first = head.substr(0, line_end);
  const std::size_t space = first.find(' ');
  const std::size_t second_space = first.find(' ', space + 1);
  if (space == std::string::npos || second_space == std::string::npos) return std::nullopt;
  request.method = first.substr(0, space);
  request.path = first.substr(space + 1, second_space - space - 1);
  std::size_t length = 0;
  for (std::size_t at = line_end; at != std::string::npos && at < head.size();) {
    const std::size_t next = head.find("\r\n", at + 2);
    const std::string line = head.substr(at + 2, next == std::string::npos ? std::string::npos : next - at - 2);
    const std::size_t colon = line.find(':');
    if (colon != std::string::npos && lower(line.substr(0, colon)) == "content-length") {
      length = std::stoul(line.substr(colon + 1));
    }
    at = next;
  }
  while (pending.size() < length) {
    char buffer[65536];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return std::nullopt;
    pending.append(buffer, static_cast<std::size_t>(n));
  }
  request.body = pending.substr(0, length);
  pending.erase(0, length);
  return request;
}

std::string head(int status, std::string_view reason, std::size_t length, std::string_view extra = {}) {
  return "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) +
         "\r\nContent-Type: text/xml\r\nContent-Length: " + std::to_string(length) + "\r\n" + std::string(extra) +
         "\r\n";
}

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

FaultProxy::FaultProxy(std::string upstream) : upstream_(std::move(upstream)) {
  listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
  if (listener_ < 0) throw std::runtime_error("fault proxy: no socket");
  const int yes = 1;
  ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 64) != 0) {
    throw std::runtime_error("fault proxy: cannot listen");
  }
  socklen_t size = sizeof address;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
}

FaultProxy::~FaultProxy() {
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    for (const int fd : connections_) ::shutdown(fd, SHUT_RDWR);
  }
  stop_listening();
  acceptor_.join();
  {
    std::lock_guard lock(mutex_);
    workers = std::move(workers_);
  }
  for (auto& worker : workers) worker.join();
}

void FaultProxy::set_script(Script script) {
  std::lock_guard lock(mutex_);
  script_ = std::move(script);
}

std::string FaultProxy::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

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

void FaultProxy::stop_listening() {
  std::lock_guard lock(mutex_);
  if (listener_ < 0) return;
  ::shutdown(listener_, SHUT_RDWR);
  ::close(listener_);
  listener_ = -1;
}

void FaultProxy::accept_loop() {
  for (;;) {
    int listener;
    {
      std::lock_guard lock(mutex_);
      listener = listener_;
    }
    if (listener < 0) return;
    const int connection = ::accept(listener, nullptr, nullptr);
    if (connection < 0) return;
    std::lock_guard lock(mutex_);
    if (stopping_ || listener_ < 0) {
      ::close(connection);
      return;
    }
    connections_.push_back(connection);
    workers_.emplace_back([this, connection] { serve(connection); });
  }
}

void FaultProxy::serve(int connection) {
  httplib::Client upstream(upstream_);
  upstream.set_keep_alive(true);
  std::string pending;
  bool open = true;
  while (open) {
    auto raw = read_request(connection, pending);
    if (!raw) break;
    ProxiedRequest request{raw->path, std::move(raw->body), {}, {}, 0};
    describe(request);
    Script script;
    {
      std::lock_guard lock(mutex_);
      request.arrival = requests_.size();
      requests_.push_back(request);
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
        if (!relayed || !*relayed) {
          open = false;
          break;
        }
        open = send_all(connection, head((*relayed)->status, "Relayed", (*relayed)->body.size()) + (*relayed)->body);
        break;
      case Action::Kind::answer:
        open = send_all(connection, head(action.status, "Scripted", action.body.size()) + action.body);
        break;
      case Action::Kind::cut_after_head: {
        const std::string body = relayed && *relayed ? (*relayed)->body : std::string(400, ' ');
        send_all(connection, head(200, "OK", body.size()) + body.substr(0, body.size() / 2));
        open = false;
        break;
      }
      case Action::Kind::close_unanswered: open = false; break;
      case Action::Kind::redirect_to_self:
        open = send_all(connection, head(action.status, "Temporary Redirect", 0, "Location: " + request.path + "\r\n"));
        break;
      case Action::Kind::refuse_from_now:
        stop_listening();
        open = false;
        break;
    }
    if (request.call == "load") {
      {
        std::lock_guard lock(mutex_);
        ++finished_loads_;
      }
      finished_cv_.notify_all();
    }
  }
  std::lock_guard lock(mutex_);
  connections_.erase(std::remove(connections_.begin(), connections_.end(), connection), connections_.end());
  ::close(connection);
}

}  // namespace qv::test
