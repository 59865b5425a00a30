/*
 * Implements the two test servers and the certificate helper. RawHttpServer hands each request
 * read on a loopback connection to its script and writes the returned bytes verbatim.
 * ScriptedHttpServer wraps a cpp-httplib server, plain or TLS, that listens on its own thread.
 * Both record every request under a mutex before answering, so requests() returns a copy that can
 * be taken while serving goes on.
 */
#include "test_servers.hpp"

#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <set>
#include <stdexcept>

namespace qv::odoo::test {

// The callback runs once per accepted connection and keeps serving until one of three things
// happens: read_request yields nothing, the script returns an empty answer, or keep-alive is off,
// in which case one answer ends the connection.
RawHttpServer::RawHttpServer(Script script, bool keep_alive)
    : script_(std::move(script)), keep_alive_(keep_alive), server_([this](qv::test::Connection& connection) {
        while (auto request = connection.read_request()) {
          {
            // The request is recorded before its answer is sent, so by the time the client has the
            // reply, requests() already holds it.
            std::lock_guard lock(mutex_);
            requests_.push_back(*request);
          }
          const std::string answer = script_(*request);
          connection.send(answer);
          if (answer.empty() || !keep_alive_) break;
        }
      }) {}

RawHttpServer::~RawHttpServer() = default;

std::string RawHttpServer::url(std::string_view path) const { return server_.url(path); }

std::vector<ReceivedRequest> RawHttpServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

int RawHttpServer::connections() const { return server_.connections(); }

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
      // cpp-httplib stores these address entries among the request headers; dropping them leaves
      // only the headers the client actually sent.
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
  // The port is bound before the thread starts, so port_ is known at once. The wait loop below
  // keeps the constructor from returning until the server is running.
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// stop() makes listen_after_bind return, and the join waits for the thread to end before server_
// is destroyed.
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

// Counts distinct client ports among the recorded requests, since each TCP connection has its own
// remote port. For example, requests from ports 5001, 5001 and 5002 count as 2. A connection that
// sent no request is not counted.
int ScriptedHttpServer::connections() const {
  std::lock_guard lock(mutex_);
  std::set<int> ports;
  for (const ReceivedRequest& request : requests_) ports.insert(request.connection);  // its remote port
  return static_cast<int>(ports.size());
}

}  // namespace qv::odoo::test
