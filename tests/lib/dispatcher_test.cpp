/*
 * Tests dispatch_command, which routes a command name to one of six handlers and answers through
 * the request's responder. A name must match exactly; any other name is reported as not handled. A
 * failure answers with the outermost error message and writes one line holding the whole cause
 * chain to standard error. Handlers run on their own task, so dispatch returns before the answer
 * arrives, and test::dispatch_and_wait is the blocking wrapper used for most calls.
 */
#include "lib/dispatcher.hpp"

#include <gtest/gtest.h>

#include <future>

#include "engine_test_helpers.hpp"
#include "temp_files.hpp"

namespace qv {
namespace {

using test::json;

TEST(Dispatcher, TakesExactlyTheSixNames) {
  // Near misses must all be declined: a different letter case, surrounding spaces or a newline, a
  // prefix, the empty name and a plugin-style name.
  const char* const others[] = {"Authenticate",       "start_import ",     " get_file_sheets", "get_file", "",
                                "plugin:dialog|open", "count_file_rows\n", "START_IMPORT"};
  for (const char* name : others) {
    const auto outcome = test::dispatch_and_wait(name, json("{}"));
    EXPECT_FALSE(outcome.handled) << '"' << name << '"';
  }
  const char* const six[] = {"get_file_sheets", "get_file_headers", "count_file_rows",
                             "authenticate",    "validate_import",  "start_import"};
  for (const char* name : six) {
    // Without arguments each command is taken and answers with its first argument error.
    const auto outcome = test::dispatch_and_wait(name, json("{}"));
    EXPECT_TRUE(outcome.handled) << name;
    ASSERT_TRUE(outcome.answered) << name;
    EXPECT_FALSE(outcome.resolved) << name;
    EXPECT_TRUE(outcome.body.starts_with("invalid args `")) << name << ": " << outcome.body;
    // Each command's first required key differs, so only the wording around the key is checked.
    EXPECT_NE(outcome.body.find("for command `" + std::string(name) + "`: command " + name + " missing required key"),
              std::string::npos)
        << outcome.body;
  }
}

// The page gets an error's outermost message; standard error gets one line with the whole
// chain of causes.
TEST(Dispatcher, WritesTheCauseChainOfAFailureToStandardError) {
  test::TempDir dir;
  const std::string not_a_workbook = dir.write("notes.xlsx", "plain text, no package");
  struct Case {
    const char* name;
    const char* command;
    Value args;
    const char* body;
    std::string line;  // the whole line, or its beginning when the causes come from a library
    // When false, the line is checked only for its prefix, for further text after that prefix, and
    // for ending in a single newline.
    bool whole;
  };
  // An argument error's cause repeats the missing-key reason, so that reason appears twice in the
  // chain line: once inside the wrapped message and once as its cause.
  const Case cases[] = {
      {"argument error", "authenticate", json("{}"),
       "invalid args `config` for command `authenticate`: command authenticate missing required key config",
       "authenticate failed: invalid args `config` for command `authenticate`: command authenticate missing "
       "required key config: command authenticate missing required key config",
       true},
      {"workbook that cannot be opened", "get_file_sheets", Value{{"path", not_a_workbook}}, "Cannot open Excel file",
       "get_file_sheets failed: Cannot open Excel file: ", false},
  };
  for (const auto& c : cases) {
    // Capturing brackets just the dispatch, so the captured text holds only what this case wrote.
    testing::internal::CaptureStderr();
    const auto outcome = test::dispatch_and_wait(c.command, c.args);
    const std::string written = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(outcome.answered) << c.name;
    EXPECT_FALSE(outcome.resolved) << c.name;
    EXPECT_EQ(outcome.body, c.body) << c.name;
    if (c.whole) {
      EXPECT_EQ(written, c.line + "\n") << c.name;
    } else {
      EXPECT_TRUE(written.starts_with(c.line)) << c.name << ": " << written;
      EXPECT_GT(written.size(), c.line.size() + 1) << c.name << ": " << written;  // a cause follows
      // The only newline is the last character, which keeps the whole chain on one line.
      EXPECT_EQ(written.find('\n'), written.size() - 1) << c.name << ": " << written;
    }
  }
}

// The dispatcher returns at once; the command answers later from its own task, and other
// commands are answered meanwhile.
TEST(Dispatcher, ReturnsBeforeTheCommandAnswers) {
  test::FakeOdooServer server;
  test::TempDir dir;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // Every load call blocks until release is set, which holds the import's answer back while the
  // test dispatches another command.
  server.on_load([released](const test::LoadCall& call, std::size_t) {
    released.wait();
    return test::Reply::load_result(call.rows.size());
  });
  std::promise<shell::Responder::Answer> answer;
  auto answered = answer.get_future();
  shell::CommandRequest request;
  request.name = "start_import";
  request.args = test::import_args(server, dir.write("one.csv", "A\nx\n"), json(R"({"A":{"odoo_field":"a"}})"));
  request.app = std::make_shared<test::RecordingApp>();
  request.responder = shell::Responder([&answer](shell::Responder::Answer a) { answer.set_value(std::move(a)); });
  // The call returns true as soon as the name is taken; the answer arrives later through the
  // responder lambda, which fulfils the promise.
  ASSERT_TRUE(dispatch_command(std::move(request)));

  const auto other = test::dispatch_and_wait("get_file_sheets", Value{{"path", "x.CSV"}});
  EXPECT_TRUE(other.resolved);
  EXPECT_EQ(other.body, R"(["CSV Data"])");
  // A zero-length wait shows the import is still unanswered even after the other command has
  // resolved.
  EXPECT_EQ(answered.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);

  // Releasing the blocked load lets the import finish, and it resolves with null.
  release.set_value();
  const auto a = answered.get();
  EXPECT_TRUE(a.resolved);
  EXPECT_EQ(a.body, "null");
}

}  // namespace
}  // namespace qv
