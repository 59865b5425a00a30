// The application's command names, through the dispatcher the program installs: exactly the
// six names are taken, and the shell answers every other one as not found.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "config/app_config.hpp"
#include "config/page_assets.hpp"
#include "lib/dispatcher.hpp"
#include "platform/shell/fake_backend.hpp"
#include "platform/shell/shell.hpp"

namespace qv {
namespace {

// Accepts every event and drops it, since emit always returns true, so commands can be dispatched
// without a window to receive their events.
class NoEvents final : public shell::AppHandle {
 public:
  bool emit(std::string_view, std::string) override { return true; }
};

// Every taken name, sent with an empty object for its arguments, must be accepted and then
// answered with an "invalid args" rejection that names the command. Every other name must be
// declined: false is returned and the responder is released unanswered. The declined names differ
// from a taken one only by case, a leading or trailing space, a prefix, a suffix or a plugin form,
// or they are empty.
TEST(DispatchCommand, TakesExactlyTheSixNames) {
  struct Case {
    std::string name;
    bool taken;
  };
  const Case cases[] = {
      {"get_file_sheets", true},
      {"get_file_headers", true},
      {"count_file_rows", true},
      {"authenticate", true},
      {"validate_import", true},
      {"start_import", true},
      {"Authenticate", false},
      {"start_import ", false},
      {" start_import", false},
      {"START_IMPORT", false},
      {"start", false},
      {"start_import_x", false},
      {"", false},
      {"plugin:dialog|open", false},
  };
  for (const Case& c : cases) {
    // The promise is shared so that the responder's lambda owns it while the test keeps only the
    // future. A declined request then drops the last owner, which breaks the promise.
    auto answer = std::make_shared<std::promise<shell::Responder::Answer>>();
    auto answered = answer->get_future();
    shell::CommandRequest request{
        c.name,
        Value::object(),
        "main",
        "main",
        std::make_shared<NoEvents>(),
        shell::Responder([answer = std::move(answer)](shell::Responder::Answer a) { answer->set_value(a); })};
    // The name is printed in quotes so that a leading or trailing space shows in a failure
    // message.
    EXPECT_EQ(dispatch_command(std::move(request)), c.taken) << '"' << c.name << '"';
    if (c.taken) {
      // Taken with no arguments: the command's task finds the first missing key and says so.
      ASSERT_EQ(answered.wait_for(std::chrono::seconds(10)), std::future_status::ready) << c.name;
      const shell::Responder::Answer a = answered.get();
      EXPECT_FALSE(a.resolved) << c.name;
      EXPECT_TRUE(a.body.starts_with("invalid args `")) << c.name << ": " << a.body;
      EXPECT_NE(a.body.find("for command `" + c.name + "`"), std::string::npos) << a.body;
    } else {
      // The promise lives only in the responder: released unanswered, it is broken.
      ASSERT_EQ(answered.wait_for(std::chrono::seconds(0)), std::future_status::ready)
          << "a declined request is released unanswered: " << c.name;
      EXPECT_THROW(answered.get(), std::future_error) << c.name;
    }
  }
}

// The real dispatcher is installed in a shell on a fake backend. A name it declines comes back as
// a reject script for its call id, with the name kept exactly as sent: the trailing space of
// "start_import " gives two spaces before "not found".
TEST(DispatchCommand, TheShellRejectsNamesItDoesNotTakeWithTheNameAsSent) {
  auto backend = std::make_shared<shell::FakeBackend>();
  auto context = config::generate_context(config::embedded_page_assets());
  ASSERT_TRUE(context);
  shell::Builder builder;
  builder.invoke_handler(&dispatch_command);
  auto app = builder.build(std::move(*context), backend);
  ASSERT_TRUE(app);
  ASSERT_TRUE(app->run());
  backend->post_message(R"({"id":1,"cmd":"Authenticate","args":{}})");
  backend->post_message(R"({"id":2,"cmd":"start_import ","args":{}})");
  // Handles both posted messages, and each must leave exactly one script behind.
  backend->run_pending();
  ASSERT_EQ(backend->scripts().size(), 2u);
  EXPECT_EQ(backend->scripts()[0], R"(window.__qv_ipc.reject(1,"Command Authenticate not found"))");
  EXPECT_EQ(backend->scripts()[1], R"(window.__qv_ipc.reject(2,"Command start_import  not found"))");
}

}  // namespace
}  // namespace qv
