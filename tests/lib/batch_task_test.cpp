/*
 * Tests how a batch's reply becomes a BatchOutcome, how BatchRows stores and rebuilds rows, how
 * BatchShelf hands storage back for reuse, and how import_batch_task sends one batch to a fake
 * server. Reply cases check the error lines, the fate (stored, rejected or unanswered) and the row
 * count. XML-RPC bodies are read two ways, by parse_load_response and by parse_xmlrpc_response
 * followed by load_reply_of, and both must agree. Task cases give each job the only permit of a
 * one-permit semaphore to show the permit comes back however the call ends.
 */
#include "lib/batch_task.hpp"

#include <gtest/gtest.h>

#include "fake_odoo_server.hpp"
#include "odoo/http_transport.hpp"
#include "odoo/xmlrpc_encode.hpp"
#include "platform/value/text.hpp"
#include "test_json.hpp"

namespace qv {
namespace {

using test::json;

// Builds count two-cell rows named r0, r1 and so on. The second cell holds a quote, a backslash
// and a tab, so the debug form in an error line must escape them, as in ["r1", "x\"y\\z\t"].
odoo::Rows rows_of(std::size_t count) {
  odoo::Rows rows;
  for (std::size_t i = 0; i < count; ++i) rows.push_back({"r" + std::to_string(i), "x\"y\\z\t"});
  return rows;
}

// No messages, or a reply that is not an object, stores the batch with no errors. A message whose
// type is "error", missing or not text rejects the batch. A warning rejects it only when ids is
// missing, false or empty, and messages that are not objects are skipped.
TEST(BatchOutcome, ReplyReading) {
  const odoo::Rows plain = rows_of(500);
  const BatchRows rows = BatchRows::from_rows(plain);
  const std::string row2 = text::debug_list(plain[2]);
  constexpr BatchFate stored = BatchFate::stored;
  constexpr BatchFate rejected = BatchFate::rejected;
  struct Case {
    const char* name;
    const char* reply;
    std::vector<std::string> errors;
    BatchFate fate;
  };
  // A line is "type: message", with "error" and "Unknown error" as defaults. An integer record
  // prefixes "[Row n] ", and the row's debug list follows after " | Data: " only when n indexes a
  // row. Record 500 of 500 rows gives "[Row 500] error: M " with a trailing space. Fractional,
  // text and 2^63 records count as absent.
  const Case cases[] = {
      {"ids and no messages", R"({"ids":[1,2],"messages":[]})", {}, stored},
      {"no messages member", R"({"ids":[1]})", {}, stored},
      {"messages null", R"({"messages":null})", {}, stored},
      {"reply not an object", R"([1,2])", {}, stored},
      {"reply false", R"(false)", {}, stored},
      {"record in range",
       R"({"messages":[{"type":"error","message":"M","record":2}]})",
       {"[Row 2] error: M | Data: " + row2},
       rejected},
      {"record one past the batch",
       R"({"messages":[{"type":"error","message":"M","record":500}]})",
       {"[Row 500] error: M "},
       rejected},
      {"negative record",
       R"({"messages":[{"type":"error","message":"M","record":-1}]})",
       {"[Row -1] error: M "},
       rejected},
      {"fractional record is no record",
       R"({"messages":[{"type":"error","message":"M","record":2.0}]})",
       {"error: M"},
       rejected},
      {"record beyond the signed range",
       R"({"messages":[{"message":"M","record":9223372036854775808}]})",
       {"error: M"},
       rejected},
      {"record as text is no record", R"({"messages":[{"message":"M","record":"2"}]})", {"error: M"}, rejected},
      {"defaults for type and message", R"({"messages":[{"message":5}]})", {"error: Unknown error"}, rejected},
      {"a warning without ids fails", R"({"messages":[{"type":"warning","message":"W"}]})", {"warning: W"}, rejected},
      {"a warning with ids was stored",
       R"({"ids":[4],"messages":[{"type":"warning","message":"W"}]})",
       {"warning: W"},
       stored},
      {"ids false with a warning",
       R"({"ids":false,"messages":[{"type":"warning","message":"W"}]})",
       {"warning: W"},
       rejected},
      {"empty ids with a warning",
       R"({"ids":[],"messages":[{"type":"warning","message":"W"}]})",
       {"warning: W"},
       rejected},
      {"an error beside ids still fails",
       R"({"ids":[4],"messages":[{"type":"warning","message":"W"},{"type":"error","message":"E"}]})",
       {"warning: W", "error: E"},
       rejected},
      {"a typeless message beside ids is an error",
       R"({"ids":[4],"messages":[{"message":"E"}]})",
       {"error: E"},
       rejected},
      {"a type that is no text is an error",
       R"({"ids":[4],"messages":[{"type":1,"message":"E"}]})",
       {"error: E"},
       rejected},
      {"non-objects skipped", R"({"messages":["text",5,null,[1]]})", {}, stored},
      {"order kept",
       R"({"messages":[{"message":"a","record":0},"skip",{"type":"info","message":"b"}]})",
       {"[Row 0] error: a | Data: " + text::debug_list(plain[0]), "info: b"},
       rejected},
  };
  for (const auto& c : cases) {
    // Every outcome carries back the row count it was given, 500 here, whatever the reply says.
    const BatchOutcome outcome = batch_outcome(odoo::load_reply_of(json(c.reply)), rows, 500);
    EXPECT_EQ(outcome.errors, c.errors) << c.name;
    EXPECT_EQ(outcome.fate, c.fate) << c.name;
    EXPECT_EQ(outcome.row_count, 500u) << c.name;
  }
  // A reply that failed to arrive becomes one "Batch error: " line with its text, and the fate is
  // unanswered rather than rejected.
  const BatchOutcome failed =
      batch_outcome(Result<odoo::LoadReply>(std::unexpected(Error("HTTP Error: 502 Bad Gateway"))), rows, 500);
  EXPECT_EQ(failed.errors, std::vector<std::string>{"Batch error: HTTP Error: 502 Bad Gateway"});
  EXPECT_EQ(failed.fate, BatchFate::unanswered);
}

// The outcome of a reply read as a load answer, and of the same reply read whole.
std::pair<BatchOutcome, BatchOutcome> outcomes_of(std::string_view body, const BatchRows& rows) {
  // An error from reading the whole value passes through unchanged, so both paths meet the same
  // failure.
  Result<Value> whole = odoo::parse_xmlrpc_response(body);
  const Result<odoo::LoadReply> from_whole =
      whole ? Result<odoo::LoadReply>(odoo::load_reply_of(std::move(*whole))) : std::unexpected(whole.error());
  // The row count 3 matches the three rows that the only caller builds.
  return {batch_outcome(odoo::parse_load_response(body), rows, 3), batch_outcome(from_whole, rows, 3)};
}

TEST(BatchOutcome, ALoadAnswerEndsAsTheWholeReplyEnds) {
  const odoo::Rows plain = rows_of(3);
  const BatchRows rows = BatchRows::from_rows(plain);
  const std::string row1 = " | Data: " + text::debug_list(plain[1]);
  // answer wraps an already-typed XML-RPC value in the params of a method response.
  const auto answer = [](std::string_view typed) {
    return "<?xml version='1.0'?>\n<methodResponse>\n<params>\n<param>\n<value>" + std::string(typed) +
           "</value>\n</param>\n</params>\n</methodResponse>\n";
  };
  // The answer Python's marshaller writes for this value.
  const auto answer_of = [&](const char* value) { return answer(odoo::value_to_xmlrpc(json(value))); };
  // Lets the ids array carry raw, possibly malformed items beside a single warning that has no
  // message text, which shows whether each item still counts as an id.
  const auto with_ids = [&](std::string_view ids_items) {
    return answer("<struct><member><name>ids</name><value><array><data>" + std::string(ids_items) +
                  "</data></array></value></member><member><name>messages</name><value><array><data><value><struct>"
                  "<member><name>type</name><value><string>warning</string></value></member></struct></value>"
                  "</data></array></value></member></struct>");
  };
  constexpr BatchFate stored = BatchFate::stored;
  constexpr BatchFate rejected = BatchFate::rejected;
  constexpr BatchFate unanswered = BatchFate::unanswered;
  struct Case {
    const char* name;
    std::string body;
    std::vector<std::string> errors;
    BatchFate fate;
  };
  // An int item that overflows or is malformed still counts as an id, so the warning beside it is
  // stored, while an empty value gives no id and the warning rejects. A body that is not a params
  // answer is unanswered. A fault repeats its faultString under a detail-log heading, a mismatched
  // closing tag is a parse error, and a page without params says so.
  const Case cases[] = {
      {"ids and no messages", answer_of(R"({"ids":[1,2,3],"messages":[]})"), {}, stored},
      {"ids and no messages member", answer_of(R"({"ids":[1,2,3]})"), {}, stored},
      {"other members", answer_of(R"({"ids":[1,2,3],"messages":[],"nextrow":0,"x":{"y":[true]}})"), {}, stored},
      {"messages without texts beside ids",
       answer_of(R"({"ids":[1],"messages":[{"record":1},5,[true]]})"),
       {"[Row 1] error: Unknown error" + row1},
       rejected},
      {"messages that are no objects", answer_of(R"({"ids":[1],"messages":[5,[true]]})"), {}, stored},
      {"warnings with ids",
       answer_of(R"({"ids":[1,2],"messages":[{"type":"warning","message":"W","record":1}]})"),
       {"[Row 1] warning: W" + row1},
       stored},
      {"errors with ids false",
       answer_of(R"({"ids":false,"messages":[{"type":"error","message":"E"},{"type":"error","message":"F"}]})"),
       {"error: E", "error: F"},
       rejected},
      {"a warning with empty ids",
       answer_of(R"({"ids":[],"messages":[{"type":"warning","message":"W"}]})"),
       {"warning: W"},
       rejected},
      {"a warning with ids not an array",
       answer_of(R"({"ids":3,"messages":[{"type":"warning","message":"W"}]})"),
       {"warning: W"},
       rejected},
      {"a warning with ids a struct",
       answer_of(R"({"ids":{"a":1},"messages":[{"type":"warning","message":"W"}]})"),
       {"warning: W"},
       rejected},
      {"a warning beside ids out of range",
       with_ids("<value><int>99999999999999999999</int></value>"),
       {"warning: Unknown error"},
       stored},
      {"a warning beside a malformed id", with_ids("<value><int>1x</int></value>"), {"warning: Unknown error"}, stored},
      {"a warning beside an empty value, no id", with_ids("<value></value>"), {"warning: Unknown error"}, rejected},
      {"no struct", answer_of("[1,2,3]"), {}, stored},
      {"a fault",
       "<?xml version='1.0'?>\n<methodResponse>\n<fault>\n<value><struct><member><name>faultString</name><value>"
       "<string>ValueError: bad</string></value></member></struct></value>\n</fault>\n</methodResponse>\n",
       {"Batch error: ValueError: bad\n\n📝 DETAIL LOG:\nValueError: bad"},
       unanswered},
      {"a malformed id element", with_ids("<value><int>1</i></value>"), {"Batch error: XML Parse Error"}, unanswered},
      {"an HTML page", "<html><body>Bad Gateway</body></html>", {"Batch error: No params in response"}, unanswered},
  };
  for (const Case& c : cases) {
    // load comes from parse_load_response and whole from the full parse. Row count is checked only
    // on load, since both take it from the same argument.
    const auto [load, whole] = outcomes_of(c.body, rows);
    EXPECT_EQ(load.errors, c.errors) << c.name;
    EXPECT_EQ(load.fate, c.fate) << c.name;
    EXPECT_EQ(load.row_count, 3u) << c.name;
    EXPECT_EQ(whole.errors, c.errors) << c.name;
    EXPECT_EQ(whole.fate, c.fate) << c.name;
  }
}

// Cells are kept as text and rebuilt into the same rows, including empty cells and rows made only
// of empty cells. Rows with no cells still count toward size. After a move, the source is empty
// and takes new rows.
TEST(BatchRows, HoldsRowsOfTexts) {
  const odoo::Rows rows = {{"a", "", "ccc"}, {"", "", ""}, {"x\ny", "é", ""}};
  const BatchRows batch = BatchRows::from_rows(rows);
  EXPECT_EQ(batch.size(), 3u);
  EXPECT_EQ(batch.to_rows(), rows);
  // cell takes a row index and then a column index, both from zero: row 2, column 1 is "é".
  EXPECT_EQ(batch.cell(2, 1), "é");
  EXPECT_TRUE(BatchRows().empty());
  const BatchRows widthless = BatchRows::from_rows(odoo::Rows(4));
  EXPECT_EQ(widthless.size(), 4u);
  EXPECT_EQ(widthless.to_rows(), odoo::Rows(4));

  BatchRows from = BatchRows::from_rows(rows);
  const BatchRows to = std::move(from);
  EXPECT_EQ(to.to_rows(), rows);
  EXPECT_TRUE(from.empty());  // NOLINT(bugprone-use-after-move): the state after a move is defined
  from.add_cell("again");
  from.end_row();
  EXPECT_EQ(from.to_rows(), (odoo::Rows{{"again"}}));
}

// A row added whole lands where the same cells added one by one do, after rows of either
// kind, so its cells' ends count from the text already held.
TEST(BatchRows, WholeRowsMatchRowsAddedCellByCell) {
  // whole_from 0 adds every row whole, 5 adds every row cell by cell, and each value in between
  // switches partway through. The rows include an empty one and a long cell. text_bytes must match
  // from_rows too, so both ways hold the same amount of text.
  const odoo::Rows rows = {{"a", "", "ccc"}, {}, {"", "", ""}, {"x\ny", "é", "", "long text of a cell"}, {"z"}};
  for (std::size_t whole_from = 0; whole_from <= rows.size(); ++whole_from) {
    BatchRows batch;
    for (std::size_t r = 0; r < rows.size(); ++r) {
      if (r >= whole_from) {
        // add_row takes views over the row's cells rather than the strings themselves.
        const std::vector<std::string_view> cells(rows[r].begin(), rows[r].end());
        batch.add_row(cells);
        continue;
      }
      for (const auto& cell : rows[r]) batch.add_cell(cell);
      batch.end_row();
    }
    EXPECT_EQ(batch.to_rows(), rows) << "whole from row " << whole_from;
    EXPECT_EQ(batch.text_bytes(), BatchRows::from_rows(rows).text_bytes()) << "whole from row " << whole_from;
  }
}

// A run's memory stays that of a few batches however many it sends: the shelf gives back
// what it kept, emptied, and keeps no more than it was made for.
TEST(BatchShelf, KeepsTheRoomOfAFewBatches) {
  // A shelf made for two batches is offered three, each with 100 rows, a 5000-byte request buffer
  // and a 7000-byte reply buffer. Only two come back, with empty rows and buffers that keep their
  // capacity. The third take finds nothing kept: its rows are empty and its reply buffer is
  // smaller than 7000.
  BatchShelf shelf(2);
  for (int i = 0; i < 3; ++i) {
    shelf.keep(BatchRows::from_rows(rows_of(100)), odoo::CallBuffers{std::string(5000, 'q'), std::string(7000, 'a')});
  }
  for (int i = 0; i < 2; ++i) {
    BatchRows rows = shelf.take_rows();
    EXPECT_TRUE(rows.empty()) << i;
    rows.add_cell("again");
    rows.end_row();
    EXPECT_EQ(rows.to_rows(), (odoo::Rows{{"again"}})) << i;
    const odoo::CallBuffers buffers = shelf.take_call_buffers();
    EXPECT_GE(buffers.request.capacity(), 5000u) << i;
    EXPECT_GE(buffers.reply.capacity(), 7000u) << i;
  }
  EXPECT_TRUE(shelf.take_rows().empty());
  EXPECT_LT(shelf.take_call_buffers().reply.capacity(), 7000u);
}

TEST(BatchOutcome, EmptyRowDebugForm) {
  // One row with no cells, which is still counted as a row.
  const auto rows = BatchRows::from_rows(odoo::Rows{odoo::Row{}});
  ASSERT_EQ(rows.size(), 1u);
  const auto outcome =
      batch_outcome(odoo::load_reply_of(json(R"({"messages":[{"message":"m","record":0}]})")), rows, 1);
  // An empty row prints as [] after " | Data: ".
  EXPECT_EQ(outcome.errors, std::vector<std::string>{"[Row 0] error: m | Data: []"});
}

// reply is what the fake server answers to the load call, and errors is the outcome's expected
// list.
struct TaskCase {
  const char* name;
  test::Reply reply;
  std::vector<std::string> errors;
};

// Each case runs one job that holds the only permit of a one-permit semaphore. After
// import_batch_task returns, the permit must be back, whether the call stored the rows, got an
// HTTP status or was rejected for one row. Row count is checked only when no errors are expected.
TEST(ImportBatchTask, SendsTheBatchAndGivesThePermitBack) {
  test::FakeOdooServer server;
  auto config = odoo::read_odoo_config(server.config_json());
  ASSERT_TRUE(config);
  const auto client = odoo::make_client(*config);
  const auto model = std::make_shared<const std::string>("res.partner");
  const auto fields = std::make_shared<const std::vector<std::string>>(std::vector<std::string>{"name", "ref"});
  const std::vector<TaskCase> cases = {
      {"success", test::Reply::load_result(2), {}},
      {"HTTP status", test::Reply::http_status(500), {"Batch error: HTTP Error: " + odoo::status_text(500)}},
      {"per-row message",
       test::Reply::load_result(0, json(R"([{"type":"error","message":"bad","record":1}])").get<Array>()),
       {"[Row 1] error: bad | Data: [\"r1\", \"x\\\"y\\\\z\\t\"]"}},
  };
  for (const auto& c : cases) {
    // Sets the server's answer for this case's load call. c is captured by reference and stays
    // alive for the iteration.
    server.on_load([&](const test::LoadCall&, std::size_t) { return c.reply; });
    auto permits = runtime::make_semaphore(1);
    BatchJob job;
    job.rows = BatchRows::from_rows(rows_of(2));
    job.row_count = 2;
    job.uid = 2;
    job.client = client;
    job.model = model;
    job.fields = fields;
    // The job takes the semaphore's only permit, so available() reads 1 again only once the task
    // gives it back.
    job.permit = permits->acquire();
    const BatchOutcome outcome = import_batch_task(std::move(job));
    EXPECT_EQ(outcome.errors, c.errors) << c.name;
    if (c.errors.empty()) {
      EXPECT_EQ(outcome.row_count, 2u) << c.name;
    }
    EXPECT_EQ(permits->available(), 1u) << c.name;
  }
  // The server records one load call per case. The first call shows that the job's model, uid,
  // fields and rows reach the server unchanged.
  const auto calls = server.load_calls();
  ASSERT_EQ(calls.size(), cases.size());
  EXPECT_EQ(calls[0].model, "res.partner");
  EXPECT_EQ(calls[0].uid, 2);
  EXPECT_EQ(calls[0].fields, (std::vector<std::string>{"name", "ref"}));
  EXPECT_EQ(calls[0].rows, rows_of(2));
}

}  // namespace
}  // namespace qv
