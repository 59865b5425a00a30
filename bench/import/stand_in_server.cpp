// A fast stand-in Odoo server for the whole-import comparison. It answers `authenticate`,
// `search_read` (one lookup model of N records {id, name: "Product {i}"}) and `load`, whose
// rows it counts without parsing them: every row is one "<array>" element, besides the
// three arrays of the call itself. It must cost far less than the importers it serves.
//
//   import-stand-in-server [--port P] [--load-delay-ms D] [--lookup-records N]
//
// Prints "port P" once it listens. GET /stats answers "loads L rows R"; POST /reset clears
// the counters. Runs until killed.

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>

namespace {

std::size_t count_of(std::string_view text, std::string_view token) {
  std::size_t count = 0;
  for (std::size_t at = text.find(token); at != std::string_view::npos; at = text.find(token, at + token.size())) {
    ++count;
  }
  return count;
}

std::string response(std::string_view value) {
  std::string out = "<?xml version='1.0'?>\n<methodResponse>\n<params>\n<param>\n<value>";
  out += value;
  out += "</value>\n</param>\n</params>\n</methodResponse>\n";
  return out;
}

std::string lookup_records(int count) {
  std::string value = "<array><data>";
  for (int i = 0; i < count; ++i) {
    value += "<value><struct><member><name>id</name><value><int>" + std::to_string(i + 1) +
             "</int></value></member><member><name>name</name><value><string>Product " + std::to_string(i) +
             "</string></value></member></struct></value>";
  }
  value += "</data></array>";
  return response(value);
}

std::string load_answer(std::size_t rows) {
  std::string value = "<struct><member><name>ids</name><value><array><data>";
  for (std::size_t i = 1; i <= rows; ++i) value += "<value><int>" + std::to_string(i) + "</int></value>";
  value += "</data></array></value></member><member><name>messages</name><value><array><data></data></array></value>";
  value += "</member></struct>";
  return response(value);
}

}  // namespace

int main(int argc, char** argv) {
  int port = 0;
  int delay_ms = 0;
  int lookup_count = 1000;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--port") == 0) port = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--load-delay-ms") == 0) delay_ms = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--lookup-records") == 0) lookup_count = std::atoi(argv[i + 1]);
  }
  const std::string auth_answer = response("<int>2</int>");
  const std::string lookup_answer = lookup_records(lookup_count);
  std::atomic<std::uint64_t> loads{0};
  std::atomic<std::uint64_t> rows{0};

  httplib::Server server;
  server.new_task_queue = [] { return new httplib::ThreadPool(16); };
  // Answers go out at once: with Nagle on, the body of an answer waits for the client to
  // acknowledge its head, which adds a delayed-acknowledgement pause to every call.
  server.set_tcp_nodelay(true);
  server.set_keep_alive_max_count(100000);
  server.Post("/xmlrpc/2/common",
              [&](const httplib::Request&, httplib::Response& res) { res.set_content(auth_answer, "text/xml"); });
  server.Post("/xmlrpc/2/object", [&](const httplib::Request& req, httplib::Response& res) {
    // The method name stands among the first parameters, well inside the first kilobyte.
    const std::string_view head(req.body.data(), std::min<std::size_t>(req.body.size(), 1024));
    if (head.find("<string>search_read</string>") != std::string_view::npos) {
      res.set_content(lookup_answer, "text/xml");
      return;
    }
    const std::size_t arrays = count_of(req.body, "<array>");
    const std::size_t batch_rows = arrays >= 3 ? arrays - 3 : 0;
    loads += 1;
    rows += batch_rows;
    if (delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    res.set_content(load_answer(batch_rows), "text/xml");
  });
  server.Get("/stats", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content("loads " + std::to_string(loads.load()) + " rows " + std::to_string(rows.load()) + "\n",
                    "text/plain");
  });
  server.Post("/reset", [&](const httplib::Request&, httplib::Response& res) {
    loads = 0;
    rows = 0;
    res.set_content("ok\n", "text/plain");
  });

  if (port == 0) {
    port = server.bind_to_any_port("127.0.0.1");
  } else if (!server.bind_to_port("127.0.0.1", port)) {
    port = -1;
  }
  if (port <= 0) {
    std::fprintf(stderr, "import-stand-in-server: cannot listen\n");
    return 1;
  }
  std::printf("port %d\n", port);
  std::fflush(stdout);
  return server.listen_after_bind() ? 0 : 1;
}
