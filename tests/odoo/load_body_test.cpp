// A batch's load request is written straight into libcurl's upload buffer when that buffer
// holds it whole (up to 2 MiB), and is otherwise made a text once and sent in pieces. Either
// way the server must get exactly load_request's text under its exact Content-Length, once
// per send: again whole after a redirect that keeps the POST, and never again after the
// connection is dropped.

#include <gtest/gtest.h>
#include <httplib.h>

#include <string>
#include <vector>

#include "odoo/odoo_calls.hpp"
#include "packed_table.hpp"
#include "reply_texts.hpp"
#include "test_servers.hpp"

namespace qv::odoo {
namespace {

using test::PackedTable;
using test::RawHttpServer;
using test::ReceivedRequest;
using test::ScriptedHttpServer;

constexpr std::size_t kUploadBufferMax = std::size_t{2} << 20;  // libcurl's largest

const std::vector<std::string> kFields = {"name", "x<y", "ref"};

std::string ok_answer(std::string_view connection_header = "Connection: close\r\n") {
  return qv::test::http_answer("HTTP/1.1 200 OK", "Content-Type: text/xml\r\n" + std::string(connection_header),
                               test::reply("<nil/>"));
}

// `count` rows with markup at the edges of cells, an empty cell, text beyond ASCII, and a
// last cell that is short and ends in markup, right before the end of the request.
Rows rows_of(std::size_t count) {
  Rows rows;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    rows.push_back({"&Customer " + n + ">", i % 7 == 0 ? "" : "Jalan <" + n + "> Ünï 😀", "R" + n + "&"});
  }
  if (!rows.empty()) rows.back().back() = "<&";
  return rows;
}

// Rows whose request is exactly `size` bytes: the first cell takes up the difference.
Rows rows_for_request_of(const OdooClient& client, std::size_t size) {
  Rows rows = rows_of(size / 600);
  const std::size_t natural = load_request(client, 2, "res.partner", kFields, rows).size();
  rows.front().front() += std::string(size - natural, 'p');
  return rows;
}

struct Batch {
  const char* name;
  Rows rows;
};

// A batch's request of about 190 KiB, which libcurl takes whole, and one of about 2.3 MiB,
// which it takes in pieces.
std::vector<Batch> one_buffer_and_more() {
  return {{"a thousand rows", rows_of(1000)}, {"over 2 MiB", rows_of(12'000)}};
}

std::vector<Batch> batches(const OdooClient& client) {
  std::vector<Batch> all;
  all.push_back({"a few rows, within libcurl's own buffer", rows_of(5)});
  all.push_back({"a thousand rows", rows_of(1000)});
  all.push_back({"as large as the largest buffer", rows_for_request_of(client, kUploadBufferMax)});
  all.push_back({"a byte larger than the largest buffer", rows_for_request_of(client, kUploadBufferMax + 1)});
  // Larger than the text before it but not twice as large: the kept text grows to more
  // than it is asked for, and only the request's own bytes may go out.
  all.push_back({"half as large again as the largest buffer", rows_for_request_of(client, kUploadBufferMax * 3 / 2)});
  all.push_back({"over twice the largest buffer", rows_of(25'000)});
  all.push_back({"one row", rows_of(1)});
  all.push_back({"rows without cells", Rows{{}, {}}});
  all.push_back({"no rows", {}});
  return all;
}

TEST(LoadBody, TheServerGetsTheRequestTextWhateverTheBatchSize) {
  RawHttpServer server([](const ReceivedRequest&) { return ok_answer(); });
  const auto client = make_client({server.url(""), "d&b", "admin", "p<w>"});
  // One set of buffers for every batch, as a run reuses them: a large batch's text must
  // not leak into the next one's.
  CallBuffers buffers;
  const std::vector<Batch> all = batches(*client);
  for (const bool packed : {true, false}) {
    for (const Batch& batch : all) {
      SCOPED_TRACE(std::string(batch.name) + (packed ? ", packed" : ", as rows"));
      const PackedTable table(batch.rows);
      const Result<LoadReply> answer = packed ? xmlrpc_load(*client, 2, "res.partner", kFields, table.view(), buffers)
                                              : xmlrpc_load(*client, 2, "res.partner", kFields, batch.rows, buffers);
      ASSERT_TRUE(answer.has_value()) << answer.error().message;
      const std::string expected = load_request(*client, 2, "res.partner", kFields, batch.rows);
      const ReceivedRequest request = server.requests().back();
      EXPECT_TRUE(request.body == expected) << request.body.size() << " bytes, not " << expected.size();
      EXPECT_EQ(request.header("Content-Length"), std::to_string(expected.size()));
    }
  }
  EXPECT_EQ(server.requests().size(), 2 * all.size());
}

TEST(LoadBody, ARedirectThatKeepsThePostSendsTheWholeRequestAgain) {
  for (const int status : {307, 308}) {
    ScriptedHttpServer server([&](const httplib::Request& request, httplib::Response& response) {
      if (request.path == "/xmlrpc/2/object") {
        response.status = status;
        response.set_header("Location", "/moved/xmlrpc/2/object");
        return;
      }
      response.set_content(test::reply("<nil/>"), "text/xml");
    });
    const auto client = make_client({server.url(""), "db", "admin", "pw"});
    CallBuffers buffers;
    for (const Batch& batch : one_buffer_and_more()) {
      SCOPED_TRACE(std::to_string(status) + ", " + batch.name);
      const std::size_t before = server.requests().size();
      const PackedTable table(batch.rows);
      const Result<LoadReply> answer = xmlrpc_load(*client, 2, "res.partner", kFields, table.view(), buffers);
      ASSERT_TRUE(answer.has_value()) << answer.error().message;
      const std::string expected = load_request(*client, 2, "res.partner", kFields, batch.rows);
      const std::vector<ReceivedRequest> requests = server.requests();
      ASSERT_EQ(requests.size(), before + 2);
      for (std::size_t i = before; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i].method, "POST");
        EXPECT_TRUE(requests[i].body == expected) << "send " << i - before + 1;
      }
    }
  }
}

// The server takes the whole batch and closes the connection, which the client reused,
// without answering: the batch may have been stored, so it must not be sent again.
TEST(LoadBody, AConnectionDroppedAfterTheBatchFailsTheCallWithoutSendingItAgain) {
  for (const Batch& batch : one_buffer_and_more()) {
    SCOPED_TRACE(batch.name);
    RawHttpServer server(
        [](const ReceivedRequest& request) {
          return request.body.find("R0&amp;") == std::string::npos ? ok_answer("") : std::string();
        },
        /*keep_alive=*/true);
    const auto client = make_client({server.url(""), "db", "admin", "pw"});
    CallBuffers buffers;
    const Rows first = {{"warm-up", "", "W"}};
    ASSERT_TRUE(xmlrpc_load(*client, 2, "res.partner", kFields, PackedTable(first).view(), buffers).has_value());

    const PackedTable table(batch.rows);
    const Result<LoadReply> answer = xmlrpc_load(*client, 2, "res.partner", kFields, table.view(), buffers);
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error().message, "Failed to send HTTP request");
    const std::vector<ReceivedRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), 2U);
    EXPECT_EQ(requests[0].connection, requests[1].connection);
    EXPECT_TRUE(requests[1].body == load_request(*client, 2, "res.partner", kFields, batch.rows));
  }
}

}  // namespace
}  // namespace qv::odoo
