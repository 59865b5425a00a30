#include "test_servers.hpp"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <set>
#include <stdexcept>
#include <vector>

namespace qv::odoo::test {
namespace {

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// Reads one request: the head up to the blank line, then Content-Length bytes of body.
bool read_request(int connection, ReceivedRequest& request) {
  std::string data;
  char buffer[65536];
  std::size_t head_end = std::string::npos;
  while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
    const ssize_t got = recv(connection, buffer, sizeof buffer, 0);
    if (got <= 0) return false;
    data.append(buffer, static_cast<std::size_t>(got));
  }
  const std::string head = data.substr(0, head_end);
  std::size_t line_end = head.find("\r\n");
  const std::string request_line = head.substr(0, line_end);
  const std::size_t first_blank = request_line.find(' ');
  const std::size_t second_blank = request_line.find(' ', first_blank + 1);
  request.method = request_line.substr(0, first_blank);
  request.path = request_line.substr(first_blank + 1, second_blank - first_blank - 1);
  std::size_t content_length = 0;
  while (line_end != std::string::npos && line_end < head.size()) {
    const std::size_t start = line_end + 2;
    line_end = head.find("\r\n", start);
    const std::string line = head.substr(start, line_end == std::string::npos ? std::string::npos : line_end - start);
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    request.headers.emplace_back(line.substr(0, colon), value);
    if (equals_ignoring_case(line.substr(0, colon), "content-length")) content_length = std::stoul(value);
  }
  request.body = data.substr(head_end + 4);
  while (request.body.size() < content_length) {
    const ssize_t got = recv(connection, buffer, sizeof buffer, 0);
    if (got <= 0) return false;
    request.body.append(buffer, static_cast<std::size_t>(got));
  }
  return true;
}

void send_all(int connection, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = send(connection, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
}

}  // namespace

std::string ReceivedRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (equals_ignoring_case(key, name)) return value;
  }
  return {};
}

bool ReceivedRequest::has_header(std::string_view name) const {
  for (const auto& entry : headers) {
    if (equals_ignoring_case(entry.first, name)) return true;
  }
  return false;
}

RawHttpServer::RawHttpServer(Script script, bool keep_alive) : script_(std::move(script)), keep_alive_(keep_alive) {
  listener_ = socket(AF_INET, SOCK_STREAM, 0);
  if (listener_ < 0) throw std::runtime_error("socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener_, 16) != 0) {
    throw std::runtime_error("bind");
  }
  socklen_t length = sizeof address;
  getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { serve(); });
}

RawHttpServer::~RawHttpServer() {
  stopping_ = true;
  shutdown(listener_, SHUT_RDWR);  // wakes the blocked accept
  thread_.join();
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    for (const int connection : open_connections_) shutdown(connection, SHUT_RDWR);
    threads.swap(connection_threads_);
  }
  for (std::thread& thread : threads) thread.join();
  close(listener_);
}

std::string RawHttpServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

std::vector<ReceivedRequest> RawHttpServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

int RawHttpServer::connections() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(connection_threads_.size());
}

void RawHttpServer::serve() {
  while (!stopping_) {
    const int connection = accept(listener_, nullptr, nullptr);
    if (connection < 0) {
      if (stopping_) return;
      continue;
    }
    std::lock_guard lock(mutex_);
    open_connections_.push_back(connection);
    connection_threads_.emplace_back([this, connection] { serve_connection(connection); });
  }
}

void RawHttpServer::serve_connection(int connection) {
  for (;;) {
    ReceivedRequest request;
    if (!read_request(connection, request)) break;
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(request);
    }
    const std::string answer = script_(request);
    send_all(connection, answer);
    if (answer.empty() || !keep_alive_) break;
  }
  // Half-close and drain, so that the client sees the whole answer before the end.
  shutdown(connection, SHUT_WR);
  char buffer[4096];
  while (recv(connection, buffer, sizeof buffer, 0) > 0) {
  }
  std::lock_guard lock(mutex_);
  std::erase(open_connections_, connection);
  close(connection);
}

Certificate make_self_signed_certificate() {
  char folder[] = "/tmp/qv-odoo-tls-XXXXXX";
  if (mkdtemp(folder) == nullptr) throw std::runtime_error("mkdtemp");
  Certificate certificate{std::string(folder) + "/cert.pem", std::string(folder) + "/key.pem"};
  const std::string command =
      "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost "
      "-addext subjectAltName=DNS:localhost,IP:127.0.0.1 -keyout " +
      certificate.key_path + " -out " + certificate.certificate_path + " >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("openssl req failed");
  return certificate;
}

ScriptedHttpServer::ScriptedHttpServer(Handler handler) : server_(std::make_unique<httplib::Server>()) {
  start(std::move(handler));
}

ScriptedHttpServer::ScriptedHttpServer(Handler handler, const Certificate& certificate)
    : server_(std::make_unique<httplib::SSLServer>(certificate.certificate_path.c_str(), certificate.key_path.c_str())),
      https_(true) {
  start(std::move(handler));
}

void ScriptedHttpServer::start(Handler handler) {
  auto recording = [this, handler = std::move(handler)](const httplib::Request& request, httplib::Response& response) {
    ReceivedRequest received{request.method, request.path, {}, request.body, request.remote_port};
    for (const auto& [name, value] : request.headers) {
      if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT") continue;
      received.headers.emplace_back(name, value);
    }
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(std::move(received));
    }
    handler(request, response);
  };
  server_->Post(".*", recording);
  server_->Get(".*", recording);
  server_->set_keep_alive_timeout(2);
  server_->set_keep_alive_max_count(1000);
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("bind_to_any_port");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

ScriptedHttpServer::~ScriptedHttpServer() {
  server_->stop();
  thread_.join();
}

std::string ScriptedHttpServer::url(std::string_view path) const {
  return std::string(https_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

std::vector<ReceivedRequest> ScriptedHttpServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

int ScriptedHttpServer::connections() const {
  std::lock_guard lock(mutex_);
  std::set<int> ports;
  for (const ReceivedRequest& request : requests_) ports.insert(request.remote_port);
  return static_cast<int>(ports.size());
}

}  // namespace qv::odoo::test
