// Faults of the network and of the server during an import, injected between the program
// and the stand-in Odoo server by the fault proxy. Each case checks what the user is shown
// (the answer, the events, the error list) and what reached the server: no row may be lost
// without a message, sent twice, or counted twice.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <set>

#include "fault_proxy.hpp"
#include "fake_odoo_server.hpp"
#include "recording_app.hpp"
#include "temp_files.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kRows = 10;
constexpr std::uint64_t kBatchSize = 2;  // five batches

struct Progress {
  double progress = 0;
  std::string message;
  std::uint64_t current = 0;
  std::uint64_t total = 0;
  std::vector<std::string> errors;
};

std::vector<Progress> progress_of(const test::RecordingApp& app) {
  std::vector<Progress> events;
  for (const auto& event : app.events()) {
    const Value& v = event.value;
    events.push_back({v["progress"].is_number() ? v["progress"].get<double>() : -1.0, v["message"].get<std::string>(),
                      v["current"].get<std::uint64_t>(), v["total"].get<std::uint64_t>(),
                      v["errors"].get<std::vector<std::string>>()});
  }
  return events;
}

std::string ref(std::size_t i) { return "r" + std::to_string(i); }

std::string csv_of_rows(std::size_t rows) {
  std::string text = "Name,Ref\n";
  for (std::size_t i = 0; i < rows; ++i) text += "name " + std::to_string(i) + "," + ref(i) + "\n";
  return text;
}

// A load answer whose value is `depth` arrays, one inside the other.
std::string nested_reply(std::size_t depth) {
  std::string body = "<methodResponse><params><param><value>";
  for (std::size_t i = 0; i < depth; ++i) body += "<array><data><value>";
  for (std::size_t i = 0; i < depth; ++i) body += "</value></data></array>";
  return body + "</value></param></params></methodResponse>";
}

bool holds_ref(const std::vector<std::vector<std::string>>& rows, const std::string& wanted) {
  return std::any_of(rows.begin(), rows.end(),
                     [&](const auto& row) { return std::find(row.begin(), row.end(), wanted) != row.end(); });
}

Value mapping() {
  return Value{{"Name", {{"odoo_field", "name"}, {"lookup", nullptr}}}, {"Ref", {{"odoo_field", "ref"}}}};
}

Value import_args(const Value& config, const std::string& path, std::uint64_t batch_size = kBatchSize) {
  return Value{{"odooConfig", config},   {"filePath", path},     {"sheetName", nullptr},
               {"model", "res.partner"}, {"mapping", mapping()}, {"batchSize", batch_size}};
}

class ImportFaultTest : public ::testing::Test {
 protected:
  test::FakeOdooServer server_;
  test::FaultProxy proxy_{server_.url()};
  test::TempDir dir_;
  std::shared_ptr<test::RecordingApp> app_ = std::make_shared<test::RecordingApp>();
};

// One batch (the one holding r4 and r5) meets the fault; the other four go through.
TEST_F(ImportFaultTest, AFaultOnOneBatchCostsThatBatchAloneAndSaysSo) {
  struct Case {
    const char* name;
    test::Action action;
    const char* error;     // the one text in the error list; null: the batch succeeds
    int stand_in_copies;   // how often the faulted batch reaches the stand-in
    int proxied_requests;  // load requests holding the faulted batch that the proxy saw
  };
  const Case cases[] = {
      {"500 after the server got the batch", test::Action::status_after_pass_on(500),
       "Batch error: HTTP Error: 500 Internal Server Error", 1, 1},
      {"502 from a gateway", test::Action::status_after_pass_on(502), "Batch error: HTTP Error: 502 Bad Gateway", 1, 1},
      {"garbage instead of XML", test::Action::garbage_after_pass_on("\x01\x02 <<not xml"),
       "Batch error: XML Parse Error", 1, 1},
      {"a reply of arrays nested 100,000 deep", test::Action::garbage_after_pass_on(nested_reply(100'000)),
       "Batch error: XML Parse Error", 1, 1},
      {"an HTML error page", test::Action::garbage_after_pass_on("<html><body>Bad gateway</body></html>"),
       "Batch error: No params in response", 1, 1},
      {"connection closed halfway through the answer", test::Action::cut(), "Batch error: Failed to read response body",
       1, 1},
      {"connection closed before any answer", test::Action::close(), "Batch error: Failed to send HTTP request", 1, 1},
      {"a redirect back to itself", test::Action::redirect_loop(), "Batch error: Failed to send HTTP request", 0, 11},
      // A few seconds stand for a slow server; the run has no time-out, so it just waits.
      {"an answer three seconds late", test::Action::delayed(3s), nullptr, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::FakeOdooServer server;
    test::FaultProxy proxy(server.url());
    auto app = std::make_shared<test::RecordingApp>();
    proxy.set_script([&](const test::ProxiedRequest& request) {
      return request.call == "load" && holds_ref(request.rows, "r4") ? c.action : test::Action::relay();
    });
    const std::string path = dir_.write("rows.csv", csv_of_rows(kRows));

    const auto outcome = test::dispatch_and_wait("start_import", import_args(proxy.config_json(), path), app);
    ASSERT_TRUE(outcome.answered);
    EXPECT_TRUE(outcome.resolved) << outcome.body;
    EXPECT_EQ(outcome.body, "null");

    const auto events = progress_of(*app);
    ASSERT_FALSE(events.empty());
    const Progress& summary = events.back();
    // The user is told which rows of the file may be missing: r4 and r5 are rows 6 and 7.
    const std::vector<std::string> expected_errors =
        c.error ? std::vector<
                      std::string>{c.error,
                                   "Rows 6-7 of the file may not have been imported: the batch got no valid answer."}
                : std::vector<std::string>{};
    EXPECT_EQ(summary.errors, expected_errors);
    EXPECT_EQ(summary.message,
              c.error ? "⚠️ Import finished with 2 errors out of 10 records. 2 records were not imported."
                      : "✅ Import Complete! 10 records imported successfully.");
    EXPECT_EQ(summary.progress, 1.0);
    EXPECT_EQ(summary.current, kRows);
    EXPECT_EQ(summary.total, kRows);

    // Every batch's result is applied exactly once, and the count only grows, by whole
    // batches, and never past what was sent.
    std::size_t applied = 0;
    std::uint64_t last = 0;
    for (const auto& e : events) {
      if (!e.message.starts_with("Importing... ")) continue;
      ++applied;
      EXPECT_GE(e.current, last);
      EXPECT_EQ(e.current % kBatchSize, 0u);
      EXPECT_LE(e.current, kRows);
      EXPECT_EQ(e.total, kRows);
      last = e.current;
    }
    EXPECT_EQ(applied, kRows / kBatchSize);
    if (!c.error) {
      EXPECT_EQ(last, kRows);
    }

    // What the server got: every other row once, the faulted batch as often as it was let through.
    const auto seen = server.load_values("ref");
    for (std::size_t i = 0; i < kRows; ++i) {
      const int expected = (i == 4 || i == 5) ? c.stand_in_copies : 1;
      const auto it = seen.find(ref(i));
      EXPECT_EQ(it == seen.end() ? 0 : it->second, expected) << ref(i);
    }
    std::size_t faulted_requests = 0;
    for (const auto& request : proxy.requests())
      if (request.call == "load" && holds_ref(request.rows, "r4")) ++faulted_requests;
    EXPECT_EQ(faulted_requests, static_cast<std::size_t>(c.proxied_requests));
  }
}

TEST_F(ImportFaultTest, ConnectionsRefusedAfterTheFirstBatchFailEveryLaterBatch) {
  std::mutex mutex;
  std::optional<std::size_t> first_load;
  proxy_.set_script([&](const test::ProxiedRequest& request) {
    if (request.call != "load") return test::Action::relay();
    {
      std::lock_guard lock(mutex);
      if (!first_load) {
        first_load = request.arrival;
        return test::Action::relay();
      }
    }
    // Batches already on their way wait for the first one's answer, then the server goes.
    proxy_.wait_for_finished_loads(1, 30s);
    return test::Action::refuse();
  });
  const std::string path = dir_.write("rows.csv", csv_of_rows(kRows));

  const auto outcome = test::dispatch_and_wait("start_import", import_args(proxy_.config_json(), path), app_);
  ASSERT_TRUE(outcome.answered);
  EXPECT_TRUE(outcome.resolved) << outcome.body;

  const auto events = progress_of(*app_);
  ASSERT_FALSE(events.empty());
  const Progress& summary = events.back();
  EXPECT_EQ(summary.message, "⚠️ Import finished with 8 errors out of 10 records. 8 records were not imported.");
  // Batches leave in parallel, so the one that got through need not be the first: four of
  // the five batches are named, each once, and the one that got through is not.
  std::vector<std::string> errors = summary.errors;
  std::sort(errors.begin(), errors.end());
  ASSERT_EQ(errors.size(), 8u);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(errors[i], "Batch error: Failed to send HTTP request");
  std::set<std::string> named(errors.begin() + 4, errors.end());
  EXPECT_EQ(named.size(), 4u);
  for (std::size_t batch = 0; batch < kRows / kBatchSize; ++batch) {
    const std::string text = "Rows " + std::to_string(batch * kBatchSize + 2) + "-" +
                             std::to_string(batch * kBatchSize + kBatchSize + 1) +
                             " of the file may not have been imported: the batch got no valid answer.";
    named.erase(text);
  }
  EXPECT_TRUE(named.empty()) << *named.begin();
  EXPECT_EQ(summary.current, kRows);

  // Only the first batch reached the server, once.
  const auto seen = server_.load_values("ref");
  EXPECT_EQ(seen.size(), kBatchSize);
  for (const auto& [key, copies] : seen) EXPECT_EQ(copies, 1) << key;
  EXPECT_EQ(server_.load_calls().size(), 1u);
}

TEST_F(ImportFaultTest, AServerThatFailsTheLogInStopsTheRunBeforeAnyEvent) {
  struct Case {
    const char* name;
    test::Action action;
    const char* rejection;
  };
  const Case cases[] = {
      {"500", test::Action::status_after_pass_on(500), "HTTP Error: 500 Internal Server Error"},
      {"cut answer", test::Action::cut(), "Failed to read response body"},
      {"closed connection", test::Action::close(), "Failed to send HTTP request"},
      {"redirect loop", test::Action::redirect_loop(), "Failed to send HTTP request"},
      {"garbage", test::Action::garbage_after_pass_on("}{"), "XML Parse Error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::FakeOdooServer server;
    test::FaultProxy proxy(server.url());
    proxy.set_script([&](const test::ProxiedRequest& request) {
      return request.call == "authenticate" ? c.action : test::Action::relay();
    });
    auto app = std::make_shared<test::RecordingApp>();
    const std::string path = dir_.write("rows.csv", csv_of_rows(kRows));
    const auto outcome = test::dispatch_and_wait("start_import", import_args(proxy.config_json(), path), app);
    ASSERT_TRUE(outcome.answered);
    EXPECT_FALSE(outcome.resolved);
    EXPECT_EQ(outcome.body, c.rejection);
    EXPECT_TRUE(app->events().empty());
    EXPECT_TRUE(server.load_calls().empty());
  }
}

TEST_F(ImportFaultTest, ALookupReadThatFailsStopsTheRunBeforeAnyRowIsSent) {
  proxy_.set_script([&](const test::ProxiedRequest& request) {
    return request.call == "search_read" ? test::Action::cut() : test::Action::relay();
  });
  const std::string path = dir_.write("rows.csv", csv_of_rows(kRows));
  Value args = import_args(proxy_.config_json(), path);
  args["mapping"]["Name"]["lookup"] = Value{{"model", "res.country"}, {"key_field", "name"}};
  const auto outcome = test::dispatch_and_wait("start_import", args, app_);
  ASSERT_TRUE(outcome.answered);
  EXPECT_FALSE(outcome.resolved);
  EXPECT_EQ(outcome.body, "Lookup failed for res.country: Failed to read response body");
  const auto events = progress_of(*app_);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].message, "Caching lookup: Name...");
  EXPECT_TRUE(server_.load_calls().empty());
}

// The validation reports a server fault inside its answer: the probe of the target model
// fails, the lookup model is still read, and the file is not opened.
TEST_F(ImportFaultTest, AValidationProbeThatFailsIsReportedInItsAnswer) {
  struct Case {
    const char* name;
    test::Action action;
    const char* detail;
  };
  const Case cases[] = {
      {"502", test::Action::status_after_pass_on(502), "HTTP Error: 502 Bad Gateway"},
      {"cut answer", test::Action::cut(), "Failed to read response body"},
      {"closed connection", test::Action::close(), "Failed to send HTTP request"},
      {"garbage", test::Action::garbage_after_pass_on("\x01"), "XML Parse Error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::FakeOdooServer server;
    test::FaultProxy proxy(server.url());
    proxy.set_script([&](const test::ProxiedRequest& request) {
      return request.call == "search_read" && request.body.find("res.partner") != std::string::npos
                 ? c.action
                 : test::Action::relay();
    });
    Value args{
        {"odooConfig", proxy.config_json()},
        {"filePath", dir_.file("never-opened.csv")},
        {"sheetName", nullptr},
        {"model", "res.partner"},
        {"mapping",
         Value{{"Country",
                {{"odoo_field", "country_id"}, {"lookup", {{"model", "res.country"}, {"key_field", "name"}}}}}}}};
    const auto outcome = test::dispatch_and_wait("validate_import", args, app_);
    ASSERT_TRUE(outcome.answered);
    EXPECT_TRUE(outcome.resolved) << outcome.body;
    const Value expected{
        {"total_rows", 0},
        {"errors",
         {std::string("Model target Odoo 'res.partner' gagal divalidasi. Cek penulisan, detail: ") + c.detail}}};
    EXPECT_EQ(parse_json(outcome.body).value_or(Value()), expected) << outcome.body;
    std::size_t lookup_reads = 0;
    for (const auto& call : server.search_read_calls()) lookup_reads += call.model == "res.country";
    EXPECT_EQ(lookup_reads, 1u);
  }
}

}  // namespace
}  // namespace qv
