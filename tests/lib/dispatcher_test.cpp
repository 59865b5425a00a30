#include "lib/dispatcher.hpp"

#include <gtest/gtest.h>

#include <future>

#include "engine_test_helpers.hpp"
#include "temp_files.hpp"

namespace qv {
namespace {

using test::json;

TEST(Dispatcher, TakesExactlyTheSixNames) {
  const char* const others[] = {"Authenticate", "start_import ", " get_file_sheets", "get_file", "", "plugin:dialog|open",
                                "count_file_rows\n", "START_IMPORT"};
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
    EXPECT_NE(outcome.body.find("for command `" + std::string(name) + "`: command " + name + " missing required key"),
              std::string::npos)
        << outcome.body;
  }
}

// The dispatcher returns at once; the command answers later from its own task, and other
// commands are answered meanwhile.
TEST(Dispatcher, ReturnsBeforeTheCommandAnswers) {
  test::FakeOdooServer server;
  test::TempDir dir;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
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
  ASSERT_TRUE(dispatch_command(std::move(request)));

  const auto other = test::dispatch_and_wait("get_file_sheets", Value{{"path", "x.CSV"}});
  EXPECT_TRUE(other.resolved);
  EXPECT_EQ(other.body, R"(["CSV Data"])");
  EXPECT_EQ(answered.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);

  release.set_value();
  const auto a = answered.get();
  EXPECT_TRUE(a.resolved);
  EXPECT_EQ(a.body, "null");
}

}  // namespace
}  // namespace qv
