/*
 * Drives the start_import command end to end against test::FakeOdooServer, recording each progress
 * event and the requests the run makes. A run logs in, caches each lookup with a search_read,
 * counts the file's records and then sends rows in batches through load calls. Progress is 0.05
 * after login, 0.1 and 0.15 around each lookup, and 0.2 once the count is known. After that it is
 * 0.2 plus 0.8 times the processed share. Batch replies become error texts and a final summary.
 * Argument, login, file and lookup failures end the run early with an error body. Two tests swap
 * the batch body through run_import_with_batch_task_for_testing to force exact timing or a
 * throwing task.
 */
#include "lib/import_run.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <set>
#include <thread>

#include "engine_test_helpers.hpp"
#include "odoo/http_transport.hpp"
#include "temp_files.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;
using test::json;
using test::Progress;

// Expected progress in the row phase: processed over total, scaled into 0.2 to 1.0. For example, 2
// of 5 gives 0.4 * 0.8 + 0.2, about 0.52. 1000 of 2000 gives 0.6000000000000001 in doubles, and
// the run must compute it the same way for EXPECT_EQ to pass.
double progress_of(std::uint64_t processed, std::uint64_t total) {
  return static_cast<double>(processed) / static_cast<double>(total) * 0.8 + 0.2;
}

// Progress message of the row phase, e.g. "Importing... 2/5".
std::string importing(std::uint64_t processed, std::uint64_t total) {
  return "Importing... " + std::to_string(processed) + "/" + std::to_string(total);
}

// Each test gets a fresh fake server, temporary directory and recording app. start_import
// dispatches the command and waits for its answer, and events() reads the progress recorded on
// app_. Tests that run several cases replace app_ so each case starts with no events.
class ImportRunTest : public ::testing::Test {
 protected:
  test::CommandOutcome start_import(const Value& args) { return test::dispatch_and_wait("start_import", args, app_); }
  std::vector<Progress> events() const { return test::progress_events(*app_); }

  test::FakeOdooServer server_;
  test::TempDir dir_;
  std::shared_ptr<test::RecordingApp> app_ = std::make_shared<test::RecordingApp>();
};

TEST_F(ImportRunTest, CsvRunSendsLookupIdsAndReportsEveryStep) {
  // Record 11 has no name (false), and only 2 entries are expected to be cached for the Product
  // lookup.
  server_.set_records("product.product", {test::record(7, "name", "Widget"), test::record(9, "name", "Gadget"),
                                          test::record(11, "name", false)});
  // The sent names come from the first Name column, not the second. The quoted "Eve, Jr." and the
  // quoted field with a line break each stay one field, so the file holds five records.
  const std::string path = dir_.write("orders.csv",
                                      "Name,Product,Note,Name\n"
                                      "Alice,Widget,n1,X\n"
                                      "Bob,Gadget ,n2,Y\n"
                                      "Carol,,n3,Z\n"
                                      "Dan,Gizmo,n4,W\n"
                                      "\"Eve, Jr.\",Gadget,\"multi\nline\",V\n");
  // Note has no target field, so it is left out of the load. Missing is not a file column, so its
  // field ref is sent empty on each row. The lookup column is sent as product_id/.id carrying the
  // cached id.
  const Value mapping = json(R"({
    "Name": {"odoo_field": "name", "lookup": null},
    "Product": {"odoo_field": "product_id", "lookup": {"model": "product.product", "key_field": "name"}},
    "Note": {"odoo_field": ""},
    "Missing": {"odoo_field": "ref"}})");

  // Batch size 2 over five records gives load calls of 2, 2 and 1 rows.
  const auto outcome = start_import(test::import_args(server_, path, mapping, 2));
  ASSERT_TRUE(outcome.answered);
  EXPECT_TRUE(outcome.resolved) << outcome.body;
  // A successful run answers with null.
  EXPECT_EQ(outcome.body, "null");

  // A progress event follows the batches at 2 and 4 rows; the last batch reaches 1.0 before the
  // completion message.
  const std::vector<Progress> expected = {
      {0.05, "Authenticated. Preparing...", 0, 0, {}},
      {0.1, "Caching lookup: Product...", 0, 0, {}},
      {0.15, "Cached 2 entries for Product", 0, 0, {}},
      {0.2, "Found 5 records. Starting streaming import...", 0, 5, {}},
      {progress_of(2, 5), importing(2, 5), 2, 5, {}},
      {progress_of(4, 5), importing(4, 5), 4, 5, {}},
      {1.0, importing(5, 5), 5, 5, {}},
      {1.0, "✅ Import Complete! 5 records imported successfully.", 5, 5, {}},
  };
  EXPECT_EQ(events(), expected);

  // One search_read for the one lookup, over all records (empty domain), asking only for id and
  // the key field.
  const auto reads = server_.search_read_calls();
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(reads[0].model, "product.product");
  EXPECT_EQ(reads[0].domain, Value::array());
  EXPECT_EQ(reads[0].fields, (std::vector<std::string>{"id", "name"}));

  const auto calls = server_.load_calls();
  ASSERT_EQ(calls.size(), 3u);
  // Batch sizes go into a multiset because the order in which load calls arrive is not checked.
  std::multiset<std::size_t> sizes;
  std::vector<std::map<std::string, std::string>> rows;
  for (const auto& call : calls) {
    EXPECT_EQ(call.model, "res.partner");
    EXPECT_EQ(call.uid, 2);
    EXPECT_EQ(std::set<std::string>(call.fields.begin(), call.fields.end()),
              (std::set<std::string>{"name", "product_id/.id", "ref"}));
    EXPECT_EQ(call.fields, calls[0].fields) << "one field order for the whole run";
    sizes.insert(call.rows.size());
    for (auto& row : test::rows_by_field(call)) rows.push_back(std::move(row));
  }
  EXPECT_EQ(sizes, (std::multiset<std::size_t>{1, 2, 2}));
  // Batches may finish in any order, so rows are sorted by name before comparing.
  std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.at("name") < b.at("name"); });
  using R = std::map<std::string, std::string>;
  // Carol's empty product and Dan's unknown Gizmo both send an empty id rather than failing the
  // row.
  const std::vector<R> expected_rows = {
      {{"name", "Alice"}, {"product_id/.id", "7"}, {"ref", ""}},
      {{"name", "Bob"}, {"product_id/.id", "9"}, {"ref", ""}},  // trimmed, as the validation trims it
      {{"name", "Carol"}, {"product_id/.id", ""}, {"ref", ""}},
      {{"name", "Dan"}, {"product_id/.id", ""}, {"ref", ""}},
      {{"name", "Eve, Jr."}, {"product_id/.id", "9"}, {"ref", ""}},
  };
  EXPECT_EQ(rows, expected_rows);
}

TEST_F(ImportRunTest, ProgressOfHalfAndWholeRun) {
  const std::string path =
      dir_.write("big.csv", test::csv_text("Name", 2000, [](std::size_t i) { return "n" + std::to_string(i); }));
  const auto outcome = start_import(test::import_args(server_, path, json(R"({"Name":{"odoo_field":"name"}})"), 1000));
  ASSERT_TRUE(outcome.resolved) << outcome.body;
  const auto got = events();
  // Without lookups there are no 0.1 or 0.15 events: login, found, two batches and the summary
  // make five.
  ASSERT_EQ(got.size(), 5u);
  // 0.5 * 0.8 + 0.2 is 0.6000000000000001 in doubles, written out so the comparison is exact.
  EXPECT_EQ(got[2], (Progress{0.6000000000000001, "Importing... 1000/2000", 1000, 2000, {}}));
  EXPECT_EQ(got[3], (Progress{1.0, "Importing... 2000/2000", 2000, 2000, {}}));
  EXPECT_EQ(got[4], (Progress{1.0, "✅ Import Complete! 2000 records imported successfully.", 2000, 2000, {}}));
  // The event payload writes that double with full digits and 1.0 with its fraction.
  EXPECT_EQ(app_->events()[2].payload.substr(0, 31), R"({"progress":0.6000000000000001,)");
  EXPECT_EQ(app_->events()[4].payload.substr(0, 17), R"({"progress":1.0,")");
}

TEST_F(ImportRunTest, BatchSizes) {
  const std::string path = dir_.write("three.csv", "Name\na\nb\nc\n");
  struct Case {
    const char* name;
    std::uint64_t batch_size;
    std::multiset<std::size_t> batches;
  };
  // A batch size of 0 sends each row alone, like 1. Any size at or above the row count sends one
  // batch of all three.
  const Case cases[] = {
      {"zero: every row alone", 0, {1, 1, 1}},
      {"one", 1, {1, 1, 1}},
      {"two", 2, {1, 2}},
      {"all rows", 3, {3}},
      {"the page's fallback", 1000000, {3}},
      {"the largest u64", std::numeric_limits<std::uint64_t>::max(), {3}},
  };
  // Load calls pile up on the shared server across cases, so seen marks where this case's calls
  // begin.
  std::size_t seen = 0;
  for (const auto& c : cases) {
    app_ = std::make_shared<test::RecordingApp>();
    Value args = test::import_args(server_, path, json(R"({"Name":{"odoo_field":"name"}})"));
    args["batchSize"] = c.batch_size;
    const auto outcome = start_import(args);
    ASSERT_TRUE(outcome.resolved) << c.name << ": " << outcome.body;
    const auto calls = server_.load_calls();
    std::multiset<std::size_t> batches;
    for (std::size_t i = seen; i < calls.size(); ++i) batches.insert(calls[i].rows.size());
    seen = calls.size();
    EXPECT_EQ(batches, c.batches) << c.name;
    const auto got = events();
    // Login, found, one progress event per batch and the summary.
    ASSERT_EQ(got.size(), 2 + c.batches.size() + 1) << c.name;
    EXPECT_EQ(got.back(), (Progress{1.0, "✅ Import Complete! 3 records imported successfully.", 3, 3, {}})) << c.name;
    // The last progress event before the summary reports all three rows.
    EXPECT_EQ(got[got.size() - 2].current, 3u) << c.name;
  }
}

TEST_F(ImportRunTest, FileWithoutRows) {
  struct Case {
    const char* name;
    const char* text;
  };
  for (const Case& c : {Case{"header only", "Name\n"}, Case{"empty file", ""}}) {
    app_ = std::make_shared<test::RecordingApp>();
    const std::string path = dir_.write("empty.csv", c.text);
    const auto outcome = start_import(test::import_args(server_, path, json(R"({"Name":{"odoo_field":"name"}})")));
    ASSERT_TRUE(outcome.resolved) << c.name << ": " << outcome.body;
    // Neither the header-only file nor the empty file has records, so no batch progress is sent.
    // The run goes straight from 0.2 to the completion message.
    const std::vector<Progress> expected = {
        {0.05, "Authenticated. Preparing...", 0, 0, {}},
        {0.2, "Found 0 records. Starting streaming import...", 0, 0, {}},
        {1.0, "✅ Import Complete! 0 records imported successfully.", 0, 0, {}},
    };
    EXPECT_EQ(events(), expected) << c.name;
  }
  // Neither file leads to a load call.
  EXPECT_TRUE(server_.load_calls().empty());
}

// With no mapped field, rows are still sent as empty lists in batches: 3 rows at batch size 2 make
// calls of 1 and 2 rows.
TEST_F(ImportRunTest, NoActiveMappingStillSendsEmptyRows) {
  const std::string path = dir_.write("rows.csv", "A,B\n1,2\n3,4\n5,6\n");
  const auto outcome = start_import(test::import_args(server_, path, json(R"({"A":{"odoo_field":""}})"), 2));
  ASSERT_TRUE(outcome.resolved) << outcome.body;
  std::multiset<std::size_t> sizes;
  for (const auto& call : server_.load_calls()) {
    EXPECT_TRUE(call.fields.empty());
    for (const auto& row : call.rows) EXPECT_TRUE(row.empty());
    sizes.insert(call.rows.size());
  }
  EXPECT_EQ(sizes, (std::multiset<std::size_t>{1, 2}));
}

TEST_F(ImportRunTest, ServerMessagesAndFailuresBecomeErrorTexts) {
  const std::string path = dir_.write("three.csv", "Name\na\nb\nc\n");
  // Rows 2-4 are the three data rows below the header, all in the single batch.
  const std::string rejected = "Rows 2-4 of the file were not imported: the server rejected the whole batch.";
  const std::string unanswered = "Rows 2-4 of the file may not have been imported: the batch got no valid answer.";
  const std::string stored_summary = "✅ Import Complete! 3 records imported successfully.";
  struct Case {
    const char* name;
    test::Reply reply;
    std::vector<std::string> errors;
    std::uint64_t processed;  // after the final drain
    std::string summary;
  };
  // Batch size 10 puts all three rows in one batch. An error rejects the whole batch and reads
  // "[Row N] type: message | Data: [...]" with the batch's N-th row. A message without record has
  // neither prefix nor data, and one without type counts as an error. A warning with stored ids
  // leaves the batch stored; with ids false the batch is rejected. The error count is the number
  // of texts.
  const Case cases[] = {
      {"an error rolls the batch back",
       test::Reply::load_result(
           3, json(R"([{"type":"error","message":"Bad name","record":1},{"type":"warning","message":"Look"}])")
                  .get<Array>()),
       {"[Row 1] error: Bad name | Data: [\"b\"]", "warning: Look", rejected},
       0,
       "⚠️ Import finished with 3 errors out of 3 records. 3 records were not imported."},
      {"a message without a type is an error",
       test::Reply::load_result(3, json(R"([{"message":"Odd"}])").get<Array>()),
       {"error: Odd", rejected},
       0,
       "⚠️ Import finished with 2 errors out of 3 records. 3 records were not imported."},
      {"warnings with ids: stored, and the user sees them",
       test::Reply::load_result(3, json(R"([{"type":"warning","message":"Twice","record":0}])").get<Array>()),
       {"[Row 0] warning: Twice | Data: [\"a\"]"},
       3,
       stored_summary},
      {"warnings without ids: not stored",
       test::Reply::value(json(R"({"ids":false,"messages":[{"type":"warning","message":"Look"}]})")),
       {"warning: Look", rejected},
       0,
       "⚠️ Import finished with 2 errors out of 3 records. 3 records were not imported."},
      {"HTTP status",
       test::Reply::http_status(500),
       {"Batch error: HTTP Error: " + odoo::status_text(500), unanswered},
       0,
       "⚠️ Import finished with 2 errors out of 3 records. 3 records were not imported."},
  };
  for (const auto& c : cases) {
    app_ = std::make_shared<test::RecordingApp>();
    // The handler captures c by reference and is replaced before each run, so each case gets its
    // own reply.
    server_.on_load([&](const test::LoadCall&, std::size_t) { return c.reply; });
    const auto outcome = start_import(test::import_args(server_, path, json(R"({"Name":{"odoo_field":"name"}})"), 10));
    ASSERT_TRUE(outcome.resolved) << c.name << ": " << outcome.body;
    const auto got = events();
    ASSERT_EQ(got.size(), 4u) << c.name;
    // A failed batch applied in the final drain counts none of its rows.
    EXPECT_EQ(got[2], (Progress{progress_of(c.processed, 3), importing(c.processed, 3), c.processed, 3, c.errors}))
        << c.name;
    // The summary reports the total as current even when no rows were stored, and it keeps the
    // same error list.
    EXPECT_EQ(got[3], (Progress{1.0, c.summary, 3, 3, c.errors})) << c.name;
  }
}

// Batches of 500 over 1,600 rows: the first is refused with 3 messages, the second gets a
// fault, the third is stored and the fourth (100 rows) is refused with 105 messages.
TEST_F(ImportRunTest, FailedBatchesNameTheFileRowsTheyLeftOut) {
  const std::string path =
      dir_.write("rows.csv", test::csv_text("Name", 1600, [](std::size_t i) { return "r" + std::to_string(i); }));
  // Builds count error messages, each pointing at record i of its batch.
  const auto messages = [](int count) {
    Array list;
    for (int i = 0; i < count; ++i) list.push_back(Value{{"type", "error"}, {"message", "no"}, {"record", i}});
    return list;
  };
  // Batches are told apart by their first cell. r0 starts file rows 2-501, r500 starts rows
  // 502-1001, and r1500 starts rows 1502-1601, the last 100.
  server_.on_load([&](const test::LoadCall& call, std::size_t) {
    const std::string& first = call.rows.at(0).at(0);
    if (first == "r0") return test::Reply::load_result(call.rows.size(), messages(3));
    if (first == "r500") return test::Reply::fault("ValueError: broken");
    if (first == "r1500") return test::Reply::load_result(call.rows.size(), messages(105));
    return test::Reply::load_result(call.rows.size());
  });
  const auto outcome = start_import(test::import_args(server_, path, json(R"({"Name":{"odoo_field":"name"}})"), 500));
  ASSERT_TRUE(outcome.resolved) << outcome.body;
  const Progress summary = events().back();
  // 112 errors: 3 plus a rows text, the fault's text plus a rows text, and 105 plus a rows text.
  // 500 + 500 + 100 = 1100 rows were not imported.
  EXPECT_EQ(summary.message,
            "⚠️ Import finished with 112 errors out of 1600 records. 1100 records were not imported.");
  ASSERT_EQ(summary.errors.size(), 112u);
  const auto count = [&](const std::string& text) {
    return std::count(summary.errors.begin(), summary.errors.end(), text);
  };
  EXPECT_EQ(count("Rows 2-501 of the file were not imported: the server rejected the whole batch."), 1);
  EXPECT_EQ(count("Rows 502-1001 of the file may not have been imported: the batch got no valid answer."), 1);
  EXPECT_EQ(count("Rows 1502-1601 of the file were not imported: the server rejected the whole batch."), 1);
  // Each batch's own texts come first, then the rows it left out.
  const auto rows_text =
      std::find(summary.errors.begin(), summary.errors.end(),
                "Rows 502-1001 of the file may not have been imported: the batch got no valid answer.");
  // The faulted batch's "Batch error" text sits right before its rows text.
  ASSERT_NE(rows_text, summary.errors.begin());
  EXPECT_TRUE(std::prev(rows_text)->starts_with("Batch error: ")) << *std::prev(rows_text);
}

TEST_F(ImportRunTest, LookupIdsAreTextAndNegativeIdsKeepTheirSign) {
  server_.set_records("res.country", {test::record(-4, "code", "X"), test::record(12, "code", 3)});
  // X matches the record with id -4, and 3 matches the numeric key 3. 3.0 matches nothing and
  // sends an empty id. The blank line gives no record, so three rows are sent.
  const std::string path = dir_.write("c.csv", "Country\nX\n3\n3.0\n\n");
  const auto outcome = start_import(test::import_args(
      server_, path,
      json(R"({"Country":{"odoo_field":"country_id","lookup":{"model":"res.country","key_field":"code"}}})")));
  ASSERT_TRUE(outcome.resolved) << outcome.body;
  const auto calls = server_.load_calls();
  ASSERT_EQ(calls.size(), 1u);
  // Ids go out as text with their sign, -4 as "-4".
  EXPECT_EQ(calls[0].rows, (std::vector<std::vector<std::string>>{{"-4"}, {"12"}, {""}}));
}

// Results applied between batches count a failed full batch as processed; the final drain
// does not. The test-only batch body makes the timing certain: the first batch ends at
// once but keeps its permit a little longer, so the fourth batch, which needs that permit,
// starts only after the first has finished; the sweep that follows applies it.
TEST_F(ImportRunTest, FailedBatchInASweepCountsItsRows) {
  // Config and mapping are read directly because this test calls the run function without
  // dispatching the command.
  auto server_config = odoo::read_odoo_config(server_.config_json());
  ASSERT_TRUE(server_config);
  auto mapping = read_mapping(json(R"({"Name":{"odoo_field":"name"}})"));
  ASSERT_TRUE(mapping);
  const std::string path = dir_.write("four.csv", "Name\na\nb\nc\nd\n");

  // Threads that hold the first batch's permit. They are joined before the expectations, so none
  // outlives the locals it captured.
  std::vector<std::thread> permit_keepers;
  std::mutex keepers_mutex;
  // Called per batch at batch size 1. The batch holding "a" hands its permit to a thread that
  // releases it after 100 ms, and returns a rejected outcome at once. Every other batch sleeps 400
  // ms and is stored.
  const auto body = [&](BatchJob job) -> BatchOutcome {
    if (job.rows.cell(0, 0) == "a") {
      // Several batch tasks may append at once, hence the lock.
      std::lock_guard lock(keepers_mutex);
      permit_keepers.emplace_back([permit = std::move(job.permit)]() mutable {
        std::this_thread::sleep_for(100ms);
        permit.release();
      });
      return {job.row_count, {"first failed"}, BatchFate::rejected};
    }
    std::this_thread::sleep_for(400ms);
    return {job.row_count, {}, BatchFate::stored};
  };
  test::RecordingApp app;
  auto ran =
      run_import_with_batch_task_for_testing(app, *server_config, path, std::nullopt, "res.partner", *mapping, 1, body);
  for (auto& keeper : permit_keepers) keeper.join();
  ASSERT_TRUE(ran) << ran.error().message;
  const std::vector<std::string> errors = {
      "first failed", "Rows 2-2 of the file were not imported: the server rejected the whole batch."};
  // The rejected batch is applied in a sweep, so it counts as processed and progress runs 1, 2, 3,
  // 4. Its two texts appear from the first progress event on, and the summary still counts its one
  // row as not imported.
  const std::vector<Progress> expected = {
      {0.05, "Authenticated. Preparing...", 0, 0, {}},
      {0.2, "Found 4 records. Starting streaming import...", 0, 4, {}},
      {progress_of(1, 4), importing(1, 4), 1, 4, errors},
      {progress_of(2, 4), importing(2, 4), 2, 4, errors},
      {progress_of(3, 4), importing(3, 4), 3, 4, errors},
      {1.0, importing(4, 4), 4, 4, errors},
      {1.0, "⚠️ Import finished with 2 errors out of 4 records. 1 records were not imported.", 4, 4, errors},
  };
  EXPECT_EQ(test::progress_events(app), expected);
}

TEST_F(ImportRunTest, TaskThatThrowsBecomesTaskPanicText) {
  auto config = odoo::read_odoo_config(server_.config_json());
  auto mapping = read_mapping(json(R"({"Name":{"odoo_field":"name"}})"));
  const std::string path = dir_.write("two.csv", "Name\na\nb\n");
  // Both rows fall in one batch of 10. In the first run the batch starting with "a" throws a
  // standard exception; the second run throws a plain int.
  const auto body = [](BatchJob job) -> BatchOutcome {
    if (job.rows.cell(0, 0) == "a") throw std::runtime_error("boom \"x\"");
    return {job.row_count, {}};
  };
  test::RecordingApp app;
  auto ran =
      run_import_with_batch_task_for_testing(app, *config, path, std::nullopt, "res.partner", *mapping, 10, body);
  ASSERT_TRUE(ran);
  auto ran_single = run_import_with_batch_task_for_testing(app, *config, path, std::nullopt, "res.partner", *mapping,
                                                           10, [](BatchJob) -> BatchOutcome { throw 5; });
  ASSERT_TRUE(ran_single);
  const auto got = test::progress_events(app);
  // Each run sends login, found, one progress event and the summary: four events each.
  ASSERT_EQ(got.size(), 8u);
  const auto is_panic = [](const std::string& text, const std::string& suffix) {
    return text.starts_with("Task panic: task ") && text.ends_with(suffix);
  };
  // Nothing says whether a batch whose task broke was stored, so its rows are named.
  const std::string rows_text = "Rows 2-3 of the file may not have been imported: the batch got no valid answer.";
  ASSERT_EQ(got[2].errors.size(), 2u);
  // The panic text quotes the exception message with its inner quotes escaped; the task name
  // between "task " and " panicked" is not checked.
  EXPECT_TRUE(is_panic(got[2].errors[0], " panicked with message \"boom \\\"x\\\"\"")) << got[2].errors[0];
  EXPECT_EQ(got[2].errors[1], rows_text);
  // A batch whose task broke counts none of its rows as processed.
  EXPECT_EQ(got[2].current, 0u);
  EXPECT_EQ(got[3].message, "⚠️ Import finished with 2 errors out of 2 records. 2 records were not imported.");
  ASSERT_EQ(got[6].errors.size(), 2u);
  // A thrown int has no message, so the text ends at "panicked".
  EXPECT_TRUE(is_panic(got[6].errors[0], " panicked")) << got[6].errors[0];
  EXPECT_EQ(got[6].errors[1], rows_text);
}

TEST_F(ImportRunTest, WorkbookRunAppliesResultsOnlyAtTheEnd) {
  // Two records whose keys differ only in number form, both cached.
  server_.set_records("product.product",
                      {test::record(5, "default_code", 1001.0), test::record(6, "default_code", 1001)});
  Value rows = Value::array();
  rows.push_back({"Name", "Qty", "Price", "Active", "Code", "Dup", "Dup", "Blank"});
  // 3000 data rows under eight headers: two columns share the header Dup, and Blank is always
  // null.
  for (int i = 0; i < 3000; ++i) rows.push_back({"n" + std::to_string(i), i, 2.5, i % 2 == 0, 1001, "L", "R", nullptr});
  const std::string path = dir_.file("book.xlsx");
  // Data is the second sheet and is chosen by the sheet argument below.
  Value sheets = json(R"([{"title": "Other", "rows": [["x"]]}, {"title": "Data", "rows": []}])");
  sheets[1]["rows"] = rows;
  ASSERT_TRUE(test::write_workbook(path, sheets));
  const Value mapping = json(R"({
    "Name": {"odoo_field": "name"}, "Qty": {"odoo_field": "qty"}, "Price": {"odoo_field": "price"},
    "Active": {"odoo_field": "active"}, "Dup": {"odoo_field": "dup"}, "Blank": {"odoo_field": "blank"},
    "Absent": {"odoo_field": "absent"},
    "Code": {"odoo_field": "product_id", "lookup": {"model": "product.product", "key_field": "default_code"}}})");
  // The first batch is answered last; its result is still applied first.
  server_.on_load([](const test::LoadCall& call, std::size_t) {
    // Only the batch holding n0, the first batch, is held back.
    if (!call.rows.empty() && std::find(call.rows[0].begin(), call.rows[0].end(), "n0") != call.rows[0].end()) {
      std::this_thread::sleep_for(300ms);
    }
    return test::Reply::load_result(call.rows.size());
  });

  const auto outcome = start_import(test::import_args(server_, path, mapping, 1000, "Data"));
  ASSERT_TRUE(outcome.resolved) << outcome.body;
  // Progress still comes in batch order, 1000 then 2000, though the first batch is answered last.
  const std::vector<Progress> expected = {
      {0.05, "Authenticated. Preparing...", 0, 0, {}},
      {0.1, "Caching lookup: Code...", 0, 0, {}},
      {0.15, "Cached 2 entries for Code", 0, 0, {}},
      {0.2, "Found 3000 records. Starting streaming import...", 0, 3000, {}},
      {progress_of(1000, 3000), "Importing... 1000/3000", 1000, 3000, {}},
      {progress_of(2000, 3000), "Importing... 2000/3000", 2000, 3000, {}},
      {1.0, "Importing... 3000/3000", 3000, 3000, {}},
      {1.0, "✅ Import Complete! 3000 records imported successfully.", 3000, 3000, {}},
  };
  EXPECT_EQ(events(), expected);

  // The rightmost Dup column supplies dup. The null Blank cell and the absent column both send
  // empty text.
  std::map<std::string, std::map<std::string, std::string>> by_name;
  for (const auto& call : server_.load_calls()) {
    for (auto& row : test::rows_by_field(call)) by_name[row["name"]] = row;
  }
  ASSERT_EQ(by_name.size(), 3000u);
  using R = std::map<std::string, std::string>;
  // Whole numbers go without a fraction, so the code 1001 is the integer key, not 1001.0.
  EXPECT_EQ(by_name["n0"], (R{{"name", "n0"},
                              {"qty", "0"},
                              {"price", "2.5"},
                              {"active", "true"},
                              {"dup", "R"},
                              {"blank", ""},
                              {"absent", ""},
                              {"product_id/.id", "6"}}));
  // n7 is odd, so active is false, and its qty goes out as the whole number "7".
  EXPECT_EQ(by_name["n7"]["qty"], "7");
  EXPECT_EQ(by_name["n7"]["active"], "false");
}

TEST_F(ImportRunTest, ArgumentErrorsEndBeforeAnyRequest) {
  // A valid argument set that each case changes in one key.
  const Value good = test::import_args(server_, dir_.write("a.csv", "A\n1\n"), json(R"({"A":{"odoo_field":"a"}})"));
  struct Case {
    const char* key;
    Value value;  // null with `remove`: the key is removed
    bool remove;
    const char* text;
  };
  // Each missing or mistyped key gives a fixed message naming the key, the command and the
  // problem. The mapping case gives an entry as a one-element list instead of an object.
  const Case cases[] = {
      {"odooConfig", nullptr, true,
       "invalid args `odooConfig` for command `start_import`: command start_import missing required key odooConfig"},
      {"odooConfig", json(R"({"url":"u"})"), false,
       "invalid args `odooConfig` for command `start_import`: missing field `db`"},
      {"filePath", nullptr, true,
       "invalid args `filePath` for command `start_import`: command start_import missing required key filePath"},
      {"filePath", 3, false,
       "invalid args `filePath` for command `start_import`: invalid type: integer `3`, expected a string"},
      {"sheetName", 5, false,
       "invalid args `sheetName` for command `start_import`: invalid type: integer `5`, expected a string"},
      {"model", nullptr, true,
       "invalid args `model` for command `start_import`: command start_import missing required key model"},
      {"mapping", nullptr, true,
       "invalid args `mapping` for command `start_import`: command start_import missing required key mapping"},
      {"mapping", json(R"({"A":["a"]})"), false,
       "invalid args `mapping` for command `start_import`: invalid length 1, expected struct FieldMapping with 2 "
       "elements"},
      {"batchSize", nullptr, true,
       "invalid args `batchSize` for command `start_import`: command start_import missing required key batchSize"},
      {"batchSize", -1, false,
       "invalid args `batchSize` for command `start_import`: invalid value: integer `-1`, expected u64"},
  };
  for (const auto& c : cases) {
    Value args = good;
    if (c.remove) {
      args.erase(c.key);
    } else {
      args[c.key] = c.value;
    }
    const auto outcome = start_import(args);
    // The command is handled and answered, but rejected.
    ASSERT_TRUE(outcome.handled && outcome.answered) << c.key;
    EXPECT_FALSE(outcome.resolved) << c.key;
    EXPECT_EQ(outcome.body, c.text) << c.key;
  }
  // The first bad argument in reading order is the one reported.
  Value both = good;
  both.erase("model");
  both["filePath"] = false;
  EXPECT_EQ(start_import(both).body,
            "invalid args `filePath` for command `start_import`: invalid type: boolean `false`, expected a string");
  // No bad argument set led to a progress event or a server request.
  EXPECT_TRUE(app_->events().empty());
  EXPECT_TRUE(server_.methods().empty());
}

TEST_F(ImportRunTest, EarlyEnds) {
  const std::string csv = dir_.write("a.csv", "A\n1\n");
  const std::string not_a_workbook = dir_.write("a.xlsx", "A\n1\n");
  const std::string book = dir_.file("b.xlsx");
  ASSERT_TRUE(test::write_workbook(book, json(R"([{"title": "S", "rows": [["A"], [1]]}])")));
  const Value plain = json(R"({"A":{"odoo_field":"a"}})");
  struct Case {
    const char* name;
    std::function<void()> script;
    std::string path;
    Value sheet;
    const char* text;
    std::vector<std::string> messages;  // of the events sent before the end
  };
  // A refused login and a login fault give the same text and no events. The later cases fail after
  // login, so only its message was sent. "s" differs in case from the sheet "S", so no sheet
  // matches.
  const std::vector<Case> cases = {
      {"log-in refused",
       [&] { server_.on_authenticate(test::Reply::value(false)); },
       csv,
       "CSV Data",
       "Akses Ditolak: Cek Username dan Password Anda.",
       {}},
      {"log-in fault",
       [&] { server_.on_authenticate(test::Reply::fault("Access Denied")); },
       csv,
       "CSV Data",
       "Akses Ditolak: Cek Username dan Password Anda.",
       {}},
      {"CSV file missing",
       [] {},
       dir_.file("gone.csv"),
       "CSV Data",
       "No such file or directory (os error 2)",
       {"Authenticated. Preparing..."}},
      {"not a workbook", [] {}, not_a_workbook, nullptr, "Cannot open Excel file", {"Authenticated. Preparing..."}},
      {"no such sheet", [] {}, book, "s", "Error reading worksheet", {"Authenticated. Preparing..."}},
  };
  for (const auto& c : cases) {
    app_ = std::make_shared<test::RecordingApp>();
    // The server persists across cases, so login is reset to succeed with uid 2 before each case's
    // script changes it.
    server_.on_authenticate(test::Reply::value(2));
    c.script();
    const auto outcome = start_import(test::import_args(server_, c.path, plain, 10, c.sheet));
    ASSERT_TRUE(outcome.answered) << c.name;
    EXPECT_FALSE(outcome.resolved) << c.name;
    EXPECT_EQ(outcome.body, c.text) << c.name;
    std::vector<std::string> messages;
    for (const auto& e : events()) messages.push_back(e.message);
    EXPECT_EQ(messages, c.messages) << c.name;
  }
  // No case reaches a load call.
  EXPECT_TRUE(server_.load_calls().empty());
}

TEST_F(ImportRunTest, FailedLookupReadEndsTheRunAndLaterModelsAreNotRead) {
  // bad.model answers search_read with a string instead of a list.
  server_.on_search_read("bad.model", test::Reply::value("not a list"));
  const Value mapping = json(R"({
    "A": {"odoo_field": "a", "lookup": {"model": "one.model", "key_field": "name"}},
    "B": {"odoo_field": "", "lookup": {"model": "bad.model", "key_field": "name"}},
    "C": {"odoo_field": "c", "lookup": {"model": "three.model", "key_field": "name"}}})");
  // The CSV file does not exist, yet the lookup failure is what the run reports.
  const auto outcome = start_import(test::import_args(server_, dir_.file("never-opened.csv"), mapping));
  ASSERT_TRUE(outcome.answered);
  EXPECT_EQ(outcome.body, "Lookup failed for bad.model: Respon tidak sesuai format array.");
  const auto reads = server_.search_read_calls();
  ASSERT_FALSE(reads.empty());
  // Column B's lookup is read even though its odoo_field is empty, and it is the last read made.
  EXPECT_EQ(reads.back().model, "bad.model");
  std::vector<Progress> expected = {{0.05, "Authenticated. Preparing...", 0, 0, {}}};
  // Expected events are rebuilt from the reads actually made, so the test holds whatever order the
  // lookups run in. The failed read gets a "Caching" event but no "Cached" one.
  const std::map<std::string, std::string> column_of = {{"one.model", "A"}, {"bad.model", "B"}, {"three.model", "C"}};
  for (const auto& read : reads) {
    const std::string column = column_of.at(read.model);
    expected.push_back({0.1, "Caching lookup: " + column + "...", 0, 0, {}});
    if (read.model != "bad.model") expected.push_back({0.15, "Cached 0 entries for " + column, 0, 0, {}});
  }
  EXPECT_EQ(events(), expected);
}

// A bad record ends the run at once: the batches already started go on, the rows of the
// unfinished batch are never sent.
TEST_F(ImportRunTest, BadCsvRecordAfterTwoFullBatches) {
  // 2300 well-formed rows, then a two-field row, then 50 more rows. bad_at is the byte offset
  // where the short row starts.
  std::string text = test::csv_text("A,B,C", 2300, [](std::size_t i) { return std::to_string(i) + ",b,c"; });
  const std::size_t bad_at = text.size();
  text += "short,row\n";
  for (int i = 0; i < 50; ++i) text += "x,y,z\n";
  const std::string path = dir_.write("bad.csv", text);
  const auto outcome =
      start_import(test::import_args(server_, path, json(R"({"A":{"odoo_field":"a"},"C":{"odoo_field":"c"}})"), 1000));
  ASSERT_TRUE(outcome.answered);
  EXPECT_FALSE(outcome.resolved);
  EXPECT_EQ(outcome.body, "CSV error: record 2301 (line: 2302, byte: " + std::to_string(bad_at) +
                              "): found record with 2 fields, but the previous record has 3 fields");
  const auto got = events();
  ASSERT_GE(got.size(), 2u);
  // The run first reports 2351 records, the short row counted, before the row phase meets the
  // error.
  EXPECT_EQ(got[1], (Progress{0.2, "Found 2351 records. Starting streaming import...", 0, 2351, {}}));
  for (std::size_t i = 2; i < got.size(); ++i) {
    EXPECT_TRUE(got[i].message.starts_with("Importing... ")) << got[i];
    // Progress never passes the two full batches.
    EXPECT_LE(got[i].current, 2000u);
  }
  // Waits until both full batches are answered, then gives a third call time to appear. None
  // should, so the 300 rows before the short one are never sent.
  ASSERT_TRUE(server_.wait_for_answered_loads(2, 10s));
  std::this_thread::sleep_for(200ms);
  const auto calls = server_.load_calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].rows.size() + calls[1].rows.size(), 2000u);
}

TEST_F(ImportRunTest, AtMostThreeLoadCallsAtOnce) {
  // Each load takes 200 ms, so calls overlap long enough to count.
  server_.set_load_delay(200ms);
  const std::string path =
      dir_.write("bound.csv", test::csv_text("A", 120, [](std::size_t i) { return std::to_string(i); }));
  const auto outcome = start_import(test::import_args(server_, path, json(R"({"A":{"odoo_field":"a"}})"), 10));
  ASSERT_TRUE(outcome.resolved) << outcome.body;
  // 120 rows in batches of 10 make 12 load calls.
  EXPECT_EQ(server_.load_calls().size(), 12u);
  // The peak of concurrent loads equals MAX_PARALLEL_BATCHES: the limit is reached and not passed.
  EXPECT_EQ(server_.max_concurrent_loads(), MAX_PARALLEL_BATCHES);
  EXPECT_EQ(events().back().message, "✅ Import Complete! 120 records imported successfully.");
}

}  // namespace
}  // namespace qv
