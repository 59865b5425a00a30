// The shell's side of the page protocol, driven through the fake window system: routing of
// page messages, the permission check, answers (each exactly once, on the main thread) and
// event delivery.

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "config/app_config.hpp"
#include "config/page_assets.hpp"
#include "platform/shell/fake_backend.hpp"
#include "platform/shell/shell.hpp"
#include "platform/shell/shell_arguments.hpp"

namespace qv::shell {
namespace {

// The application's handler for these tests, by command name. A plain function, as the
// shell requires, so the worker threads it starts are kept here for the test to join.
std::mutex workers_mutex;
// Threads started by test_handler; settle and TearDown join them, so every worker's answer exists
// before the page's scripts are read.
std::vector<std::thread> workers;

// Holding workers_mutex while joining works only because no worker takes that mutex itself.
void join_workers() {
  std::lock_guard lock(workers_mutex);
  for (std::thread& worker : workers) worker.join();
  workers.clear();
}

// Returning true means the handler took the request; false leaves the shell to reject it as
// "Command … not found", as the no_such_command case expects.
bool test_handler(CommandRequest request) {
  if (request.name == "echo") {
    // echo resolves with its arguments' JSON text, so the page gets its own arguments back as the
    // value.
    request.responder.resolve(request.args.dump());
    return true;
  }
  if (request.name == "later") {
    std::lock_guard lock(workers_mutex);
    // The request is moved into the worker, so the responder answers from another thread;
    // AnswersFromWorkersWaitForTheMainThread checks that the shell defers that answer to the main
    // loop.
    workers.emplace_back([request = std::move(request)]() mutable { request.responder.resolve("\"done\""); });
    return true;
  }
  if (request.name == "fails_later") {
    std::lock_guard lock(workers_mutex);
    workers.emplace_back([request = std::move(request)]() mutable { request.responder.reject("it failed"); });
    return true;
  }
  if (request.name == "twice") {
    // Only the first answer reaches the page, as resolve with 1; the second resolve and the reject
    // are dropped.
    request.responder.resolve("1");
    request.responder.resolve("2");
    request.responder.reject("3");
    return true;
  }
  if (request.name == "read_path") {
    // Reads its argument on a worker, as the application's commands do.
    std::lock_guard lock(workers_mutex);
    workers.emplace_back([request = std::move(request)]() mutable {
      // string_argument reads "path" and words its error with the command's name; a string
      // resolves null, anything else rejects with that message.
      auto path = string_argument(request.args, "path", "read_path");
      if (path) return request.responder.resolve("null");
      request.responder.reject(path.error().message);
    });
    return true;
  }
  if (request.name == "not_utf8") {
    // The byte 0xE9 on its own is not UTF-8; both this event payload and the answer below must
    // reach the page with U+FFFD in its place.
    request.app->emit("import-progress", "{\"message\":\"caf\xE9\"}");
    request.responder.resolve("\"caf\xE9\"");
    return true;
  }
  if (request.name == "fails_not_utf8") {
    request.responder.reject("caf\xE9 is gone");
    return true;
  }
  // The request, responder included, is destroyed unanswered here, and the shell then rejects it
  // as "Command drop ended without an answer".
  if (request.name == "drop") return true;  // takes the request and lets it go unanswered
  if (request.name == "emit") {
    std::lock_guard lock(workers_mutex);
    workers.emplace_back([request = std::move(request)]() mutable {
      // Emitted from a worker, the event must still be delivered on the main thread, which
      // scripts_off_main_thread counts.
      request.app->emit("import-progress", "{\"progress\":1.0}");
      request.responder.resolve("null");
    });
    return true;
  }
  return false;
}

// What the page received, read back from the scripts the shell ran in it.
struct Received {
  std::string kind;  // resolve, reject or event
  std::uint64_t id;  // call id, or the handler id for events
  // The parsed JSON after the id: the answer, the rejection text, or the event object.
  Value value;
};

// window.__qv_ipc.{resolve|reject|event}(NUMBER,JSON)
std::optional<Received> read_call(std::string_view script) {
  constexpr std::string_view prefix = "window.__qv_ipc.";
  if (!script.starts_with(prefix) || !script.ends_with(')')) return std::nullopt;
  script.remove_prefix(prefix.size());
  script.remove_suffix(1);
  const std::size_t open = script.find('(');
  // The first comma splits id from JSON, since an id has no comma and any comma inside the JSON
  // comes after it.
  const std::size_t comma = script.find(',');
  // A comma before the parenthesis means the text is not a call of this shape.
  if (open == std::string_view::npos || comma == std::string_view::npos || comma < open) return std::nullopt;
  Received call;
  call.kind = std::string(script.substr(0, open));
  if (call.kind != "resolve" && call.kind != "reject" && call.kind != "event") return std::nullopt;
  const std::string_view id = script.substr(open + 1, comma - open - 1);
  const auto [end, ec] = std::from_chars(id.data(), id.data() + id.size(), call.id);
  // from_chars must consume the whole id, so an empty id or one like "1x" is refused.
  if (ec != std::errc() || end != id.data() + id.size()) return std::nullopt;
  auto value = parse_json(script.substr(comma + 1));
  if (!value) return std::nullopt;
  call.value = std::move(*value);
  return call;
}

class PageBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override { start(); }
  void TearDown() override { join_workers(); }

  // Builds a fresh FakeBackend and App from the embedded context; run must succeed, which also
  // creates the window that OpensTheConfiguredWindow inspects.
  void start(Builder builder = default_builder()) {
    backend = std::make_shared<FakeBackend>();
    auto context = config::generate_context(config::embedded_page_assets());
    ASSERT_TRUE(context) << context.error().message;
    auto built = builder.build(std::move(*context), backend);
    ASSERT_TRUE(built) << built.error().message;
    app.emplace(std::move(*built));
    ASSERT_TRUE(app->run());
  }

  static Builder default_builder() {
    Builder builder;
    // Registers the shell-open, dialog and fs plugins, then test_handler for every other command.
    builder.plugin(make_shell_open_plugin()).plugin(make_dialog_plugin()).plugin(make_fs_plugin());
    builder.invoke_handler(&test_handler);
    return builder;
  }

  // By default the message comes from the page's own origin, which the permission check accepts;
  // tests pass another page to be refused.
  void post(std::uint64_t id, const std::string& cmd, const Value& args,
            std::string page = std::string(kPageOrigin) + "/index.html") {
    backend->post_message(Value{{"id", id}, {"cmd", cmd}, {"args", args}}.dump(), std::move(page));
  }

  // Lets every worker finish and the main loop run dry, then reads what reached the page.
  std::vector<Received> settle() {
    // Workers are joined first so their answers are queued, then run_pending runs the main-loop
    // work that turns them into scripts; scripts() holds every script since start, not only the
    // new ones.
    join_workers();
    backend->run_pending();
    std::vector<Received> received;
    for (const std::string& script : backend->scripts()) {
      auto call = read_call(script);
      if (!call) {
        ADD_FAILURE() << "unexpected script: " << script;
        continue;
      }
      received.push_back(std::move(*call));
    }
    return received;
  }

  std::shared_ptr<FakeBackend> backend;
  std::optional<App> app;
};

TEST_F(PageBridgeTest, AnswersEveryCallExactlyOnce) {
  struct Case {
    std::string cmd;
    Value args;
    std::string kind;
    Value answer;  // the resolved value, or the rejection text
  };
  const Value label{{"label", "main"}};
  const std::vector<Case> cases = {
      {"echo", {{"path", "a.csv"}}, "resolve", {{"path", "a.csv"}}},
      {"later", Value::object(), "resolve", "done"},
      {"fails_later", Value::object(), "reject", "it failed"},
      {"twice", Value::object(), "resolve", 1},
      {"drop", Value::object(), "reject", "Command drop ended without an answer"},
      {"no_such_command", Value::object(), "reject", "Command no_such_command not found"},
      {"plugin:window|minimize", label, "resolve", nullptr},
      {"plugin:window|maximize", label, "resolve", nullptr},
      {"plugin:window|toggle_maximize", label, "resolve", nullptr},
      {"plugin:window|start_dragging", label, "resolve", nullptr},
      {"plugin:window|set_title",
       {{"label", "main"}, {"value", "x"}},
       "reject",
       "Command plugin:window|set_title not allowed by ACL"},
      {"plugin:fs|write_file", Value::object(), "reject", "Command plugin:fs|write_file not allowed by ACL"},
      {"plugin:shell|execute", Value::object(), "reject", "Command plugin:shell|execute not allowed by ACL"},
      {"plugin:fs|read_text_file",
       {{"path", "/etc/hostname"}},
       "reject",
       "Command plugin:fs|read_text_file is not implemented by this shell"},
      {"plugin:window|is_maximized", label, "reject",
       "Command plugin:window|is_maximized is not implemented by this shell"},
      {"plugin:window|minimize", {{"label", "other"}}, "reject", "window not found"},
      {"plugin:window|minimize", Value::object(), "reject",
       "invalid args `label` for command `minimize`: command minimize missing required key label"},
      {"plugin:event|listen",
       {{"event", "import-progress"}, {"target", {{"kind", "Any"}}}, {"handler", 900}},
       "resolve",
       1},
      {"plugin:event|listen",
       {{"event", "import-progress"}, {"handler", "x"}},
       "reject",
       "invalid args `handler` for command `listen`: invalid type: string \"x\", expected u64"},
      {"plugin:event|unlisten", {{"event", "import-progress"}, {"eventId", 1}}, "resolve", nullptr},
  };
  // Calls get ids 1 to N in case order, so each answer is matched to its case by id.
  for (std::size_t i = 0; i < cases.size(); ++i) post(i + 1, cases[i].cmd, cases[i].args);
  const std::vector<Received> received = settle();

  std::map<std::uint64_t, std::vector<Received>> by_id;
  // Grouping by id makes a second answer to one call show up as two entries, which the size check
  // below refuses.
  for (const Received& r : received) by_id[r.id].push_back(r);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const auto& answers = by_id[i + 1];
    ASSERT_EQ(answers.size(), 1u) << c.cmd << " (call " << i + 1 << ")";
    EXPECT_EQ(answers[0].kind, c.kind) << c.cmd << ": " << answers[0].value.dump();
    EXPECT_EQ(answers[0].value, c.answer) << c.cmd;
  }
  // The total equals the number of cases, so no event or stray answer went out besides the one per
  // call.
  EXPECT_EQ(received.size(), cases.size());
  // Only the four granted window commands reached the window system, in the order posted; refused,
  // unimplemented and failed ones did not.
  EXPECT_EQ(backend->window_operations(),
            (std::vector<std::string>{"minimize", "maximize", "toggle_maximize", "start_dragging"}));
  EXPECT_EQ(backend->scripts_off_main_thread(), 0);
}

// What the README lists: of the granted commands, these eight are the shell's own; every
// other one is answered as not implemented.
TEST_F(PageBridgeTest, OfTheGrantedCommandsTheShellImplementsEight) {
  // Each granted command is posted with empty arguments; those rejected as not implemented are
  // left out, and the rest count as implemented even when they fail on the missing arguments.
  const PermissionList permissions = config::permission_list();
  std::vector<std::string> keys;
  for (const auto& [key, grants] : permissions.allowed) keys.push_back(key);
  for (std::size_t i = 0; i < keys.size(); ++i) post(i + 1, keys[i], Value::object());
  const auto received = settle();
  ASSERT_EQ(received.size(), keys.size());
  std::vector<std::string> implemented;
  for (const Received& r : received) {
    const std::string& key = keys[r.id - 1];
    if (r.kind == "reject" && r.value == "Command " + key + " is not implemented by this shell") continue;
    implemented.push_back(key);
  }
  std::ranges::sort(implemented);
  EXPECT_EQ(implemented,
            (std::vector<std::string>{"plugin:dialog|open", "plugin:event|listen", "plugin:event|unlisten",
                                      "plugin:window|close", "plugin:window|maximize", "plugin:window|minimize",
                                      "plugin:window|start_dragging", "plugin:window|toggle_maximize"}));
  // Pins the granted list at 108 commands, so a change to the permissions shows here.
  EXPECT_EQ(keys.size(), 108u);
}

TEST_F(PageBridgeTest, AnswersFromWorkersWaitForTheMainThread) {
  post(1, "later", Value::object());
  // Once the worker has answered, nothing has yet run in the page; only run_pending lets the
  // queued answer through.
  join_workers();
  EXPECT_TRUE(backend->scripts().empty()) << "an answer ran in the page outside the main loop";
  backend->run_pending();
  ASSERT_EQ(backend->scripts().size(), 1u);
  EXPECT_EQ(backend->scripts()[0], "window.__qv_ipc.resolve(1,\"done\")");
}

// Arguments nested far deeper than any page sends reach the command that reads them, which
// says what it found, and are freed without recursion on whichever thread ends up with them.
TEST_F(PageBridgeTest, DeeplyNestedArgumentsAreAnsweredByTheirReader) {
  // 300 000 opening and closing brackets, 600 000 characters in all, nest far beyond any real
  // argument.
  constexpr std::size_t kDepth = 300'000;
  const std::string deep = std::string(kDepth, '[') + std::string(kDepth, ']');
  struct Case {
    std::string cmd;
    std::string args;  // JSON text
    std::string rejection;
  };
  const Case cases[] = {
      {"read_path", R"({"path":)" + deep + "}",
       "invalid args `path` for command `read_path`: invalid type: sequence, expected a string"},
      {"plugin:window|minimize", R"({"label":)" + deep + "}",
       "invalid args `label` for command `minimize`: invalid type: sequence, expected a string"},
      {"plugin:dialog|open", R"({"options":{"filters":)" + deep + "}}",
       "invalid args `options` for command `open`: invalid type: sequence, expected struct DialogFilter"},
      {"plugin:event|listen", R"({"event":"import-progress","handler":)" + deep + "}",
       "invalid args `handler` for command `listen`: invalid type: sequence, expected u64"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // The message is built as text, so only the shell ever parses the deep nesting.
    backend->post_message(R"({"id":)" + std::to_string(i + 1) + R"(,"cmd":")" + cases[i].cmd + R"(","args":)" +
                          cases[i].args + "}");
  }
  const auto received = settle();
  ASSERT_EQ(received.size(), std::size(cases));
  std::map<std::uint64_t, Received> by_id;
  for (const Received& r : received) by_id.emplace(r.id, r);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(by_id[i + 1].kind, "reject") << cases[i].cmd;
    EXPECT_EQ(by_id[i + 1].value, cases[i].rejection) << cases[i].cmd;
  }
  // The minimize call was rejected on its label, so it never reached the window system.
  EXPECT_TRUE(backend->window_operations().empty());
}

TEST_F(PageBridgeTest, RejectionTextsAreJsonStrings) {
  // The command name holds a quote and a newline, and the rejection must carry them JSON-escaped
  // inside the script.
  post(3, "no such \"command\"\n", Value::object());
  settle();
  ASSERT_EQ(backend->scripts().size(), 1u);
  EXPECT_EQ(backend->scripts()[0], R"(window.__qv_ipc.reject(3,"Command no such \"command\"\n not found"))");
}

TEST_F(PageBridgeTest, MessagesWithoutAUsableIdGetNoAnswer) {
  // None of these has a positive whole-number id at the top level before the text breaks off, so
  // none can be answered; 0, negative, fractional and string ids are all unusable.
  const char* messages[] = {
      "not json",
      "[1,\"echo\",{}]",
      R"({"cmd":"echo","args":{}})",
      R"({"id":0,"cmd":"echo","args":{}})",
      R"({"id":-4,"cmd":"echo","args":{}})",
      R"({"id":1.5,"cmd":"echo","args":{}})",
      R"({"id":"7","cmd":"echo","args":{}})",
      R"({"cmd":"echo","args":"\ud800","id":10})",  // the id comes after the text breaks off
      R"({"args":{"id":11},"cmd":)",                // an id, but not the message's
      R"({"id":-12,"cmd":"echo","args":"\ud800"})",
  };
  for (const char* message : messages) backend->post_message(message);
  EXPECT_TRUE(settle().empty());

  // With a usable id, a missing cmd still gets a rejection, and a missing args becomes an empty
  // object that echo hands back.
  backend->post_message(R"({"id":8,"args":{}})");
  backend->post_message(R"({"id":9,"cmd":"echo"})");
  const auto received = settle();
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0].kind, "reject");
  EXPECT_EQ(received[0].id, 8u);
  EXPECT_EQ(received[1].kind, "resolve") << "a call without arguments gets an empty object";
  EXPECT_EQ(received[1].value, Value::object());
}

// A message that stops being JSON after its id still settles that call.
TEST_F(PageBridgeTest, UnreadableMessagesWithAnIdAreRejected) {
  // Each message has its id as the first key and breaks after it: a lone surrogate, cut-off text,
  // trailing text and an empty array element all get the same rejection for that id.
  const char* messages[] = {
      R"({"id":1,"cmd":"echo","args":{"path":"\ud800"}})",  // a lone surrogate, as JSON.stringify writes it
      R"({"id":2,"cmd":"echo","args":{"path":"a.cs)",
      R"({"id":3,"cmd":"echo","args":{}} trailing)",
      R"({ "id" : 4 , "cmd" : "echo", "args": [1,,2]})",
  };
  for (const char* message : messages) backend->post_message(message);
  const auto received = settle();
  ASSERT_EQ(received.size(), std::size(messages));
  for (std::size_t i = 0; i < received.size(); ++i) {
    EXPECT_EQ(received[i].kind, "reject") << messages[i];
    EXPECT_EQ(received[i].id, i + 1) << messages[i];
    EXPECT_EQ(received[i].value, Value("invalid message: the text is not JSON")) << messages[i];
  }
}

// Messages from any other origin, including a host that only begins with localhost, are refused
// the window command by the ACL; the application's echo still resolves.
TEST_F(PageBridgeTest, ContentFromElsewhereGetsNoShellCommands) {
  const std::string elsewhere = "https://example.com/index.html";
  post(1, "plugin:window|close", {{"label", "main"}}, elsewhere);
  post(2, "plugin:window|close", {{"label", "main"}}, "app://localhost.example.com/index.html");
  post(3, "echo", {{"x", 1}}, elsewhere);
  const auto received = settle();
  ASSERT_EQ(received.size(), 3u);
  EXPECT_EQ(received[0].value, "Command plugin:window|close not allowed by ACL");
  EXPECT_EQ(received[1].value, "Command plugin:window|close not allowed by ACL");
  EXPECT_EQ(received[2].kind, "resolve");
  EXPECT_TRUE(backend->window_operations().empty());
}

TEST(PageOrigin, IsTheAppSchemesLocalHostOnly) {
  struct Case {
    const char* uri;
    bool local;
  };
  // Only the app scheme with exactly the host localhost, no port, and then the end or a slash
  // counts as the page's origin.
  const Case cases[] = {
      {"app://localhost", true},
      {"app://localhost/", true},
      {"app://localhost/index.html", true},
      {"app://localhost/assets/index.js", true},
      {"app://localhost.example.com/index.html", false},
      {"app://localhostx", false},
      {"app://localhost:8080/index.html", false},
      {"app://other/index.html", false},
      {"https://localhost/index.html", false},
      {"app:localhost/index.html", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_page_origin(c.uri), c.local) << '"' << c.uri << '"';
}

TEST_F(PageBridgeTest, TheBareOriginIsThePagesOwn) {
  post(1, "plugin:window|minimize", {{"label", "main"}}, std::string(kPageOrigin));
  const auto received = settle();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].kind, "resolve") << received[0].value.dump();
  EXPECT_EQ(backend->window_operations(), (std::vector<std::string>{"minimize"}));
}

TEST_F(PageBridgeTest, EventsEmittedBeforeThePageIsReadyAreHeldBack) {
  // handle() gives a shared AppHandle; emit returns true because the event is held, though no page
  // has spoken yet.
  auto events = app->handle();
  EXPECT_TRUE(events->emit("import-progress", R"({"progress":0.25})"));
  EXPECT_TRUE(events->emit("import-progress", R"({"progress":0.5})"));
  EXPECT_TRUE(settle().empty());

  // The page's first message registers its listener; the held events follow, in order.
  post(1, "plugin:event|listen", {{"event", "import-progress"}, {"target", {{"kind", "Any"}}}, {"handler", 41}});
  const auto received = settle();
  std::vector<Value> payloads;
  for (const Received& r : received) {
    if (r.kind != "event") continue;
    EXPECT_EQ(r.id, 41u);
    EXPECT_EQ(r.value["event"], "import-progress");
    EXPECT_EQ(r.value["id"], 1);
    payloads.push_back(r.value["payload"]);
  }
  EXPECT_EQ(payloads, (std::vector<Value>{{{"progress", 0.25}}, {{"progress", 0.5}}}));
}

TEST_F(PageBridgeTest, EventsHeldForADocumentThatNeverSpokeGoWithIt) {
  EXPECT_TRUE(app->handle()->emit("import-progress", R"({"progress":0.25})"));
  settle();
  // load_page starts a new document, and events held for the old one are dropped with it.
  backend->load_page();  // reloaded before its first message
  EXPECT_TRUE(app->handle()->emit("import-progress", R"({"progress":0.5})"));
  post(1, "plugin:event|listen", {{"event", "import-progress"}, {"target", {{"kind", "Any"}}}, {"handler", 41}});
  std::vector<Value> payloads;
  for (const Received& r : settle()) {
    if (r.kind == "event") payloads.push_back(r.value["payload"]);
  }
  EXPECT_EQ(payloads, (std::vector<Value>{{{"progress", 0.5}}})) << "only what was emitted since the new document";
}

TEST_F(PageBridgeTest, EventsReachTheListenersOfTheirNameUntilUnlistened) {
  post(1, "plugin:event|listen", {{"event", "import-progress"}, {"target", {{"kind", "Any"}}}, {"handler", 10}});
  post(2, "plugin:event|listen", {{"event", "import-progress"}, {"target", {{"kind", "Any"}}}, {"handler", 11}});
  post(3, "plugin:event|listen", {{"event", "other"}, {"target", {{"kind", "Any"}}}, {"handler", 12}});
  settle();
  // Counts the listen answers already run so only the later scripts are examined.
  const std::size_t before = backend->scripts().size();

  post(4, "emit", Value::object());  // emits from a worker thread
  auto received = settle();
  std::vector<std::uint64_t> handlers;
  for (std::size_t i = before; i < received.size(); ++i) {
    if (received[i].kind == "event") handlers.push_back(received[i].id);
  }
  // Handlers 10 and 11 listen to import-progress and get the event in registration order; 12
  // listens to another name.
  EXPECT_EQ(handlers, (std::vector<std::uint64_t>{10, 11}));

  // Event id 1 belongs to the first listen, handler 10, so afterwards only 11 receives the event.
  post(5, "plugin:event|unlisten", {{"event", "import-progress"}, {"eventId", 1}});
  settle();
  const std::size_t after_unlisten = backend->scripts().size();
  EXPECT_TRUE(app->handle()->emit("import-progress", "{}"));
  received = settle();
  handlers.clear();
  // Every script after the unlisten is an event here, since emit from the handle gives no call an
  // answer.
  for (std::size_t i = after_unlisten; i < received.size(); ++i) handlers.push_back(received[i].id);
  EXPECT_EQ(handlers, (std::vector<std::uint64_t>{11}));
  EXPECT_EQ(backend->scripts_off_main_thread(), 0);
}

TEST_F(PageBridgeTest, ANewDocumentLosesListenersAndOpenCalls) {
  post(1, "plugin:event|listen", {{"event", "import-progress"}, {"target", {{"kind", "Any"}}}, {"handler", 5}});
  settle();
  // The worker answers only after the reload, and the emit finds no listener in the new document,
  // so neither adds a script.
  post(2, "later", Value::object());
  backend->load_page();  // reloaded before the answer arrived
  const std::size_t before = backend->scripts().size();
  EXPECT_TRUE(app->handle()->emit("import-progress", "{}"));
  settle();
  EXPECT_EQ(backend->scripts().size(), before) << "the old document's answer or event reached the new one";

  // Id 1 is reused, which works because the old document's calls are gone with it.
  post(1, "echo", Value::object());  // ids start again in a new document
  const auto received = settle();
  // received holds all scripts since start, so exactly one more than before.
  ASSERT_EQ(received.size(), before + 1);
  EXPECT_EQ(received.back().kind, "resolve");
}

TEST_F(PageBridgeTest, OpenDialogOffersTheFiltersInOrderAndAnswersThePath) {
  const Value filters = Value::array({Value{{"name", "Data files"}, {"extensions", {"csv", "xlsx"}}},
                                      Value{{"name", "CSV"}, {"extensions", {"csv"}}}});
  // The fake answers every dialog with this path until told otherwise.
  backend->answer_dialogs_with("/home/user/rows.csv");
  post(1, "plugin:dialog|open", {{"options", {{"multiple", false}, {"filters", filters}}}});
  auto received = settle();
  ASSERT_TRUE(backend->last_dialog().has_value());
  const auto& offered = backend->last_dialog()->filters;
  ASSERT_EQ(offered.size(), 2u);
  EXPECT_EQ(offered[0].name, "Data files");
  EXPECT_EQ(offered[0].extensions, (std::vector<std::string>{"csv", "xlsx"}));
  EXPECT_EQ(offered[1].name, "CSV");
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].value, "/home/user/rows.csv");

  backend->answer_dialogs_with(std::nullopt);
  post(2, "plugin:dialog|open", {{"options", {{"multiple", false}, {"filters", filters}}}});
  // A number as a filter's name fails reading the options, and the message names the type found.
  post(3, "plugin:dialog|open", {{"options", {{"filters", {{{"name", 5}, {"extensions", {"csv"}}}}}}}});
  post(4, "plugin:dialog|open", Value::object());
  received = settle();
  // Four answers: the first dialog's path and the three posted since.
  ASSERT_EQ(received.size(), 4u);
  std::map<std::uint64_t, Received> by_id;
  for (const Received& r : received) by_id.emplace(r.id, r);
  EXPECT_EQ(by_id[2].kind, "resolve");
  EXPECT_EQ(by_id[2].value, nullptr) << "a cancelled dialog answers null";
  EXPECT_EQ(by_id[3].value, "invalid args `options` for command `open`: invalid type: integer `5`, expected a string");
  EXPECT_EQ(by_id[4].value, "invalid args `options` for command `open`: command open missing required key options");
}

// The web view runs no script that is not UTF-8; a call answered with one would hang.
TEST_F(PageBridgeTest, TextsThatAreNotUtf8StillReachThePage) {
  post(1, "plugin:event|listen", {{"event", "import-progress"}, {"target", {{"kind", "Any"}}}, {"handler", 7}});
  post(2, "not_utf8", Value::object());
  post(3, "fails_not_utf8", Value::object());
  // The chosen path holds the byte 0xE9, which is not UTF-8; the dialog rejects it because the
  // page could not hand that path back.
  backend->answer_dialogs_with("/home/user/caf\xE9/rows.csv");  // a folder named in Latin-1
  post(4, "plugin:dialog|open", {{"options", {{"multiple", false}}}});
  std::map<std::pair<std::string, std::uint64_t>, Value> got;
  for (const Received& r : settle()) got.emplace(std::pair(r.kind, r.id), r.value);
  EXPECT_EQ(got[std::pair("resolve", 2)], Value("caf\uFFFD"));
  EXPECT_EQ(got[std::pair("reject", 3)], Value("caf\uFFFD is gone"));
  EXPECT_EQ(got[std::pair("event", 7)]["payload"], Value({{"message", "caf\uFFFD"}}));
  EXPECT_EQ(
      got[std::pair("reject", 4)],
      Value("The path of the chosen file is not valid UTF-8, so it cannot be opened: /home/user/caf\uFFFD/rows.csv. "
            "Rename the folder or the file, or move the file elsewhere, and choose it again."))
      << "the page cannot hand that path back, so the dialog says so rather than answering it";
  // Five answers in all: the listen, the not_utf8 answer and its event, and the two rejections.
  EXPECT_EQ(got.size(), 5u);
}

TEST_F(PageBridgeTest, ClosingTheWindowIsAWindowOperation) {
  post(1, "plugin:window|close", {{"label", "main"}});
  settle();
  EXPECT_EQ(backend->window_operations(), (std::vector<std::string>{"close"}));
}

TEST_F(PageBridgeTest, ServesThePageFromItsOwnFiles) {
  const PageAssets assets = config::embedded_page_assets();
  // Both "/" and "" serve the stored document with the HTML type.
  const auto document = backend->request("/");
  ASSERT_TRUE(document.has_value());
  EXPECT_EQ(document->body, assets.get("/index.html"));
  EXPECT_EQ(document->content_type, "text/html");
  EXPECT_EQ(backend->request("")->body, document->body);
  for (const StoredAsset& file : assets.files()) {
    const auto served = backend->request(file.path);
    ASSERT_TRUE(served.has_value()) << file.path;
    if (file.path.ends_with(".js")) {
      EXPECT_EQ(served->content_type, "text/javascript");
    }
  }
  // Serving uses the same exact lookup, so a different letter case or an unknown file gets
  // nothing.
  EXPECT_FALSE(backend->request("/INDEX.html").has_value());
  EXPECT_FALSE(backend->request("/missing.js").has_value());
}

TEST_F(PageBridgeTest, OpensTheConfiguredWindow) {
  ASSERT_TRUE(backend->window_created());
  const WindowConfig& window = backend->window();
  EXPECT_EQ(window.label, "main");
  EXPECT_EQ(window.url, "index.html");
  EXPECT_EQ(window.title, "Quorvane");
  EXPECT_EQ(window.width, 800);
  EXPECT_EQ(window.height, 600);
  EXPECT_FALSE(window.decorations);
  EXPECT_TRUE(window.resizable);
  EXPECT_TRUE(window.visible);
  EXPECT_TRUE(window.focus);
  EXPECT_FALSE(window.maximized);
  EXPECT_FALSE(window.zoom_hotkeys_enabled);
}

TEST(ShellBuilder, RefusesAPluginRegisteredTwice) {
  Builder builder;
  // The dialog plugin is registered twice, and build fails naming it.
  builder.plugin(make_dialog_plugin()).plugin(make_fs_plugin()).plugin(make_dialog_plugin());
  auto context = config::generate_context(config::embedded_page_assets());
  ASSERT_TRUE(context);
  auto app = builder.build(std::move(*context), std::make_shared<FakeBackend>());
  ASSERT_FALSE(app);
  EXPECT_EQ(app.error().message, "plugin `dialog` is registered more than once");
}

TEST(ShellBuilder, WithoutAHandlerEveryApplicationCommandIsNotFound) {
  auto backend = std::make_shared<FakeBackend>();
  auto context = config::generate_context(config::embedded_page_assets());
  ASSERT_TRUE(context);
  // With no invoke_handler, an application command finds no handler and is rejected as not found.
  auto app = Builder().build(std::move(*context), backend);
  ASSERT_TRUE(app);
  ASSERT_TRUE(app->run());
  backend->post_message(R"({"id":1,"cmd":"get_file_sheets","args":{"path":"a.csv"}})");
  backend->run_pending();
  ASSERT_EQ(backend->scripts().size(), 1u);
  EXPECT_EQ(backend->scripts()[0], R"(window.__qv_ipc.reject(1,"Command get_file_sheets not found"))");
}

TEST(ShellBuilder, AWindowThatCannotBeCreatedFailsTheRun) {
  auto backend = std::make_shared<FakeBackend>();
  // The fake refuses to create the window; build still succeeds, and only run fails, with the
  // backend's reason after a fixed prefix.
  backend->fail_window_creation("no display");
  auto context = config::generate_context(config::embedded_page_assets());
  ASSERT_TRUE(context);
  auto app = Builder().build(std::move(*context), backend);
  ASSERT_TRUE(app);
  auto ran = app->run();
  ASSERT_FALSE(ran);
  EXPECT_EQ(ran.error().message, "Failed to setup app: no display");
}

TEST(ShellBuilder, EventsAfterTheAppIsGoneAreNotDelivered) {
  auto backend = std::make_shared<FakeBackend>();
  auto context = config::generate_context(config::embedded_page_assets());
  ASSERT_TRUE(context);
  std::shared_ptr<AppHandle> handle;
  {
    // The app ends with this block while the handle outlives it; emit then returns false and
    // queues nothing.
    auto app = Builder().build(std::move(*context), backend);
    ASSERT_TRUE(app);
    handle = app->handle();
  }
  EXPECT_FALSE(handle->emit("import-progress", "{}"));
  backend->run_pending();
  EXPECT_TRUE(backend->scripts().empty());
}

}  // namespace
}  // namespace qv::shell
