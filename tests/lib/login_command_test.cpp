/*
 * Drives the authenticate command end to end through dispatch_and_wait, mostly against a
 * FakeOdooServer whose programmed reply or recorded request bodies the tests inspect. Each outcome
 * says whether it was answered and whether it resolved, and carries a body that is the user id in
 * decimal when resolved and a message when rejected.
 */
#include "lib/login_command.hpp"

#include <gtest/gtest.h>

#include "engine_test_helpers.hpp"

namespace qv {
namespace {

using test::json;

TEST(Authenticate, AnswersTheUserIdOrTheLogInText) {
  struct Case {
    const char* name;
    test::Reply reply;
    bool resolved;
    std::string body;
  };
  const Case cases[] = {
      {"user id", test::Reply::value(7), true, "7"},
      {"zero is a user id", test::Reply::value(0), true, "0"},
      {"negative user id", test::Reply::value(-3), true, "-3"},
      {"refused", test::Reply::value(false), false, "Akses Ditolak: Cek Username dan Password Anda."},
      {"access denied fault", test::Reply::fault("Traceback\nAccessDenied: Access Denied"), false,
       "Akses Ditolak: Cek Username dan Password Anda."},
      {"a text is no user id", test::Reply::value("7"), false, "Gagal autentikasi. Format tidak dipahami."},
  };
  test::FakeOdooServer server;
  // One server serves every case, and each pass programs its reply before dispatching. Any integer
  // reply, even zero or negative, resolves to its decimal text. False and an AccessDenied fault
  // share one refusal text, and a quoted "7" is rejected as a format it cannot read.
  for (const auto& c : cases) {
    server.on_authenticate(c.reply);
    const auto outcome = test::dispatch_and_wait("authenticate", Value{{"config", server.config_json()}});
    ASSERT_TRUE(outcome.answered) << c.name;
    EXPECT_EQ(outcome.resolved, c.resolved) << c.name;
    EXPECT_EQ(outcome.body, c.body) << c.name;
  }
}

TEST(Authenticate, ArrayFormLogsInLikeTheObjectForm) {
  test::FakeOdooServer server;
  // The config here is a four-element array of url, database, user and password; with no reply
  // programmed, the test expects the user id 2.
  const auto outcome =
      test::dispatch_and_wait("authenticate", Value{{"config", Value::array({server.url(), "db", "admin", "pw"})}});
  EXPECT_TRUE(outcome.resolved);
  EXPECT_EQ(outcome.body, "2");
  // Exactly one XML-RPC body must be sent, naming the authenticate method and carrying the user as
  // a string.
  const auto bodies = server.bodies();
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_NE(bodies[0].find("<methodName>authenticate</methodName>"), std::string::npos);
  EXPECT_NE(bodies[0].find("<string>admin</string>"), std::string::npos);
}

TEST(Authenticate, ArgumentErrorsMakeNoRequest) {
  test::FakeOdooServer server;
  const struct {
    const char* name;
    Value args;
    const char* text;
  } cases[] = {
      {"no config", json("{}"),
       "invalid args `config` for command `authenticate`: command authenticate missing required key config"},
      {"no url", json(R"({"config":{}})"), "invalid args `config` for command `authenticate`: missing field `url`"},
      {"a number", json(R"({"config":7})"),
       "invalid args `config` for command `authenticate`: invalid type: integer `7`, expected struct OdooConfig"},
  };
  for (const auto& c : cases) {
    const auto outcome = test::dispatch_and_wait("authenticate", c.args);
    EXPECT_FALSE(outcome.resolved) << c.name;
    EXPECT_EQ(outcome.body, c.text) << c.name;
  }
  // This is checked after all three cases: bad arguments are refused before any HTTP request, so
  // the server records no body.
  EXPECT_TRUE(server.bodies().empty());
}

TEST(Authenticate, UnreachableServer) {
  const auto outcome = test::dispatch_and_wait(
      "authenticate", Value{{"config", Value::array({"http://127.0.0.1:1", "db", "admin", "pw"})}});
  // With nothing answering at that address the send itself fails, and the command rejects with the
  // transport text rather than the refusal text.
  EXPECT_FALSE(outcome.resolved);
  EXPECT_EQ(outcome.body, "Failed to send HTTP request");
}

}  // namespace
}  // namespace qv
