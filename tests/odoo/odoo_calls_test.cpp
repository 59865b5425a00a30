/*
 * Pins the exact request texts that authenticate_request, search_read_request and load_request
 * build, and how each xmlrpc_* call reads the answer. Line and lines rebuild the expected layout
 * line by line. hostile_client supplies values full of markup characters and non-ASCII text to
 * test escaping. fault and http_answer wrap XML-RPC replies into raw HTTP answers. Stand pairs a
 * RawHttpServer that repeats one answer with a client aimed at it, so each case checks the parsed
 * result or error message as well as the recorded request path and body.
 */
#include "odoo/odoo_calls.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "odoo/http_status.hpp"
#include "platform/value/json_write.hpp"
#include "reply_texts.hpp"
#include "test_servers.hpp"

namespace qv::odoo {
namespace {

using test::RawHttpServer;
using test::ReceivedRequest;

// One expected line: its count of leading spaces and the text after them.
struct Line {
  int blanks;
  std::string content;
};

// A request text as its template lists it: each line its blanks and content, joined by "\n".
std::string lines(std::initializer_list<Line> all) {
  // For example, {{0, "a"}, {2, "b"}} gives "a\n  b".
  std::string text;
  for (const Line& line : all) {
    if (!text.empty()) text += '\n';
    text += std::string(static_cast<std::size_t>(line.blanks), ' ') + line.content;
  }
  return text;
}

// The database, login and password carry &, <, >, quotes, an existing entity and non-ASCII text.
// The expected texts below escape &, < and >, keep quotes raw, and escape "&amp;" again.
OdooClient hostile_client() { return OdooClient{"http://h", "d&b<x>", "ad<min>", "p\"w'&amp;Ünï😀", nullptr}; }

// Authenticate sends the database, login and password, then an empty array, with 12 and 16 spaces
// of indentation.
TEST(RequestTexts, AuthenticateIsTheTemplateByteForByte) {
  EXPECT_EQ(authenticate_request(hostile_client()),
            lines({{0, "<?xml version='1.0'?>"},
                   {12, "<methodCall>"},
                   {12, "<methodName>authenticate</methodName>"},
                   {12, "<params>"},
                   {16, "<param><value><string>d&amp;b&lt;x&gt;</string></value></param>"},
                   {16, "<param><value><string>ad&lt;min&gt;</string></value></param>"},
                   {16, "<param><value><string>p\"w'&amp;amp;Ünï😀</string></value></param>"},
                   {16, "<param><value><array><data></data></array></value></param>"},
                   {12, "</params>"},
                   {12, "</methodCall>"}}));
}

// search_read sends the database, the uid, the password, the model and the method name. The domain
// is wrapped in one more array, and the field names sit in a struct member called fields; the
// login itself is not sent.
TEST(RequestTexts, SearchReadIsTheTemplateByteForByte) {
  const Array domain = {Value(Array{Value("id"), Value("="), Value(0)})};
  EXPECT_EQ(search_read_request(hostile_client(), -1, "res.<partner>", domain, {"name", "a&b"}),
            lines({{0, "<?xml version='1.0'?>"},
                   {12, "<methodCall>"},
                   {12, "<methodName>execute_kw</methodName>"},
                   {12, "<params>"},
                   {16, "<param><value><string>d&amp;b&lt;x&gt;</string></value></param>"},
                   {16, "<param><value><int>-1</int></value></param>"},
                   {16, "<param><value><string>p\"w'&amp;amp;Ünï😀</string></value></param>"},
                   {16, "<param><value><string>res.&lt;partner&gt;</string></value></param>"},
                   {16, "<param><value><string>search_read</string></value></param>"},
                   {16, "<param><value><array><data>"},
                   {20,
                    "<value><array><data><value><array><data><value><string>id</string></value><value><string>="
                    "</string></value><value><int>0</int></value></data></array></value></data></array></value>"},
                   {16, "</data></array></value></param>"},
                   {16, "<param><value><struct>"},
                   {20, "<member>"},
                   {24, "<name>fields</name>"},
                   {24,
                    "<value><array><data><value><string>name</string></value><value><string>a&amp;b</string>"
                    "</value></data></array></value>"},
                   {20, "</member>"},
                   {16, "</struct></value></param>"},
                   {12, "</params>"},
                   {12, "</methodCall>"}}));

  // An empty domain and empty fields still keep every wrapper, leaving empty arrays in place.
  EXPECT_EQ(search_read_request(hostile_client(), 0, "m", {}, {}),
            lines({{0, "<?xml version='1.0'?>"},
                   {12, "<methodCall>"},
                   {12, "<methodName>execute_kw</methodName>"},
                   {12, "<params>"},
                   {16, "<param><value><string>d&amp;b&lt;x&gt;</string></value></param>"},
                   {16, "<param><value><int>0</int></value></param>"},
                   {16, "<param><value><string>p\"w'&amp;amp;Ünï😀</string></value></param>"},
                   {16, "<param><value><string>m</string></value></param>"},
                   {16, "<param><value><string>search_read</string></value></param>"},
                   {16, "<param><value><array><data>"},
                   {20, "<value><array><data></data></array></value>"},
                   {16, "</data></array></value></param>"},
                   {16, "<param><value><struct>"},
                   {20, "<member>"},
                   {24, "<name>fields</name>"},
                   {24, "<value><array><data></data></array></value>"},
                   {20, "</member>"},
                   {16, "</struct></value></param>"},
                   {12, "</params>"},
                   {12, "</methodCall>"}}));
}

// The largest int64 uid is printed in full. Field names and rows become arrays, each row an array
// of strings, and a newline inside a cell stays raw.
TEST(RequestTexts, LoadIsTheTemplateByteForByte) {
  const std::int64_t uid = std::numeric_limits<std::int64_t>::max();
  EXPECT_EQ(load_request(hostile_client(), uid, "res.partner", {"name", "x<y"}, {{"A&B", ""}, {"5.0", "line\nbreak"}}),
            lines({{0, "<?xml version='1.0'?>"},
                   {12, "<methodCall>"},
                   {12, "<methodName>execute_kw</methodName>"},
                   {12, "<params>"},
                   {16, "<param><value><string>d&amp;b&lt;x&gt;</string></value></param>"},
                   {16, "<param><value><int>9223372036854775807</int></value></param>"},
                   {16, "<param><value><string>p\"w'&amp;amp;Ünï😀</string></value></param>"},
                   {16, "<param><value><string>res.partner</string></value></param>"},
                   {16, "<param><value><string>load</string></value></param>"},
                   {16, "<param><value><array><data>"},
                   {20,
                    "<value><array><data><value><string>name</string></value><value><string>x&lt;y</string>"
                    "</value></data></array></value>"},
                   {20,
                    "<value><array><data><value><array><data><value><string>A&amp;B</string></value><value>"
                    "<string></string></value></data></array></value><value><array><data><value><string>5.0"
                    "</string></value><value><string>line\nbreak</string></value></data></array></value>"
                    "</data></array></value>"},
                   {16, "</data></array></value></param>"},
                   {12, "</params>"},
                   {12, "</methodCall>"}}));

  // With no fields and no rows, the request holds two empty arrays on consecutive lines at 20
  // spaces.
  const std::string empty = load_request(hostile_client(), 2, "m", {}, {});
  EXPECT_NE(empty.find("\n                    <value><array><data></data></array></value>\n"
                       "                    <value><array><data></data></array></value>\n"),
            std::string::npos);
  // The template uses only \n, never \r\n.
  EXPECT_EQ(empty.find('\r'), std::string::npos);
  EXPECT_FALSE(empty.ends_with("\n"));
}

using test::reply;

// Builds a methodResponse fault with faultCode 1 and the given text inserted as faultString
// without escaping.
std::string fault(std::string_view text) {
  return "<?xml version='1.0'?>\n<methodResponse>\n<fault>\n<value><struct>\n<member>\n<name>faultCode</name>\n"
         "<value><int>1</int></value>\n</member>\n<member>\n<name>faultString</name>\n<value><string>" +
         std::string(text) + "</string></value>\n</member>\n</struct></value>\n</fault>\n</methodResponse>\n";
}

// Wraps an XML-RPC body in a closing text/xml answer; the status line defaults to 200.
std::string http_answer(std::string_view body, std::string_view status_line = "HTTP/1.1 200 OK") {
  return qv::test::http_answer(status_line, "Content-Type: text/xml\r\nConnection: close\r\n", body);
}

// A client whose server answers every call with `body` (or the given raw answer).
struct Stand {
  // url_suffix is appended to the server's base URL, letting tests check how trailing slashes join
  // the endpoint path.
  explicit Stand(std::string raw_answer, std::string url_suffix = "")
      : server([raw_answer = std::move(raw_answer)](const ReceivedRequest&) { return raw_answer; }),
        client(make_client({server.url("") + url_suffix, "db", "admin", "pw"})) {}
  RawHttpServer server;
  std::shared_ptr<const OdooClient> client;
};

// An int or i4 result is the uid, including 0 and negatives. A false boolean and an AccessDenied
// fault share one message. A true boolean has its own message, and every other value type gets the
// format message. Other faults repeat their text after a DETAIL LOG line, and transport failures
// keep the transport's messages.
TEST(XmlrpcAuthenticate, AppliesTheResultRule) {
  struct Case {
    const char* name;
    std::string answer;
    std::optional<std::int64_t> uid;
    const char* error;
  };
  const Case cases[] = {
      {"int", http_answer(reply("<int>7</int>")), 7, ""},
      {"i4", http_answer(reply("<i4>7</i4>")), 7, ""},
      {"zero", http_answer(reply("<int>0</int>")), 0, ""},
      {"negative", http_answer(reply("<int>-3</int>")), -3, ""},
      {"false", http_answer(reply("<boolean>0</boolean>")), std::nullopt,
       "Akses Ditolak: Cek Username dan Password Anda."},
      {"true", http_answer(reply("<boolean>1</boolean>")), std::nullopt,
       "Odoo memberikan respon boolean tidak terduga"},
      {"whole double", http_answer(reply("<double>7.0</double>")), std::nullopt,
       "Gagal autentikasi. Format tidak dipahami."},
      {"digits as text", http_answer(reply("<string>7</string>")), std::nullopt,
       "Gagal autentikasi. Format tidak dipahami."},
      {"nil", http_answer(reply("<nil/>")), std::nullopt, "Gagal autentikasi. Format tidak dipahami."},
      {"empty value", http_answer(reply("")), std::nullopt, "Gagal autentikasi. Format tidak dipahami."},
      {"array", http_answer(reply("<array><data/></array>")), std::nullopt,
       "Gagal autentikasi. Format tidak dipahami."},
      {"struct", http_answer(reply("<struct/>")), std::nullopt, "Gagal autentikasi. Format tidak dipahami."},
      {"fault", http_answer(fault("x\nodoo.exceptions.AccessDenied: Access Denied")), std::nullopt,
       "Akses Ditolak: Cek Username dan Password Anda."},
      {"other fault", http_answer(fault("KeyError: 'x'")), std::nullopt,
       "KeyError: 'x'\n\n📝 DETAIL LOG:\nKeyError: 'x'"},
      {"not XML-RPC", http_answer("<html>login</html>"), std::nullopt, "No params in response"},
      {"not XML", http_answer("Bad Gateway"), std::nullopt, "XML Parse Error"},
      {"HTTP status", http_answer("", "HTTP/1.1 502 Bad Gateway"), std::nullopt, "HTTP Error: 502 Bad Gateway"},
      {"closed", "", std::nullopt, "Failed to send HTTP request"},
  };
  for (const Case& c : cases) {
    Stand stand(c.answer);
    const Result<std::int64_t> uid = xmlrpc_authenticate(*stand.client);
    if (c.uid) {
      ASSERT_TRUE(uid.has_value()) << c.name << ": " << uid.error().message;
      EXPECT_EQ(*uid, *c.uid) << c.name;
    } else {
      ASSERT_FALSE(uid.has_value()) << c.name;
      EXPECT_EQ(uid.error().message, c.error) << c.name;
    }
  }
}

TEST(XmlrpcAuthenticate, PostsItsTemplateToTheCommonEndpoint) {
  // The "///" suffix still yields /xmlrpc/2/common, so trailing slashes on the base are not
  // doubled into the path.
  Stand stand(http_answer(reply("<int>2</int>")), "///");
  ASSERT_EQ(*xmlrpc_authenticate(*stand.client), 2);
  const std::vector<ReceivedRequest> requests = stand.server.requests();
  ASSERT_EQ(requests.size(), 1U);
  EXPECT_EQ(requests[0].path, "/xmlrpc/2/common");
  // The posted body is exactly authenticate_request for the same client.
  EXPECT_EQ(requests[0].body, authenticate_request(*stand.client));
}

// Each struct in the array becomes one record with its members kept. The records keep their order,
// 4 before 3, and a record keeps only the members the server sent.
TEST(XmlrpcSearchRead, GivesTheRecordsOfAnArrayAnswer) {
  Stand stand(
      http_answer(reply("<array><data><value><struct><member><name>id</name><value><int>4</int></value></member>"
                        "<member><name>name</name><value><string>B</string></value></member></struct></value>"
                        "<value><struct><member><name>id</name><value><int>3</int></value></member></struct></value></"
                        "data></array>")),
      "/");
  const Array domain = {Value(Array{Value("active"), Value("="), Value(true)})};
  const Result<Array> records = xmlrpc_search_read(*stand.client, 2, "res.partner", domain, {"id", "name"});
  ASSERT_TRUE(records.has_value()) << records.error().message;
  EXPECT_EQ(json::write(Value(*records)), "[{\"id\":4,\"name\":\"B\"},{\"id\":3}]");
  const std::vector<ReceivedRequest> requests = stand.server.requests();
  ASSERT_EQ(requests.size(), 1U);
  EXPECT_EQ(requests[0].path, "/xmlrpc/2/object");
  EXPECT_EQ(requests[0].body, search_read_request(*stand.client, 2, "res.partner", domain, {"id", "name"}));
}

// Only an array result is accepted; faults naming access denial or a missing database map to their
// own messages.
TEST(XmlrpcSearchRead, RefusesAnythingButAnArray) {
  struct Case {
    const char* name;
    std::string answer;
    const char* error;
  };
  const Case cases[] = {
      {"struct", http_answer(reply("<struct/>")), "Respon tidak sesuai format array."},
      {"nil", http_answer(reply("<nil/>")), "Respon tidak sesuai format array."},
      {"text", http_answer(reply("<string>[]</string>")), "Respon tidak sesuai format array."},
      {"fault", http_answer(fault("Access Denied")), "Akses Ditolak: Cek Username dan Password Anda."},
      {"missing database", http_answer(fault("database \"x\" does not exist")),
       "Database yang Anda isi tidak ditemukan (does not exist)."},
  };
  for (const Case& c : cases) {
    Stand stand(c.answer);
    const Result<Array> records = xmlrpc_search_read(*stand.client, 2, "m", {}, {"id"});
    ASSERT_FALSE(records.has_value()) << c.name;
    EXPECT_EQ(records.error().message, c.error) << c.name;
  }
  // An empty array is a valid answer and gives no records.
  Stand empty(http_answer(reply("<array><data></data></array>")));
  const Result<Array> none = xmlrpc_search_read(*empty.client, 2, "m", {}, {"id"});
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());
}

// xmlrpc_load returns whatever value the server answered, with nil, false and a string passing
// through unchanged. Faults take the same text-plus-DETAIL-LOG form as elsewhere.
TEST(XmlrpcLoad, ReturnsTheAnswerUnchanged) {
  struct Case {
    const char* name;
    std::string value;
    const char* expected;
  };
  const Case cases[] = {
      {"struct",
       "<struct><member><name>ids</name><value><array><data><value><int>1</int></value></data></array></value>"
       "</member><member><name>messages</name><value><array><data/></array></value></member></struct>",
       "{\"ids\":[1],\"messages\":[]}"},
      {"nil", "<nil/>", "null"},
      {"false", "<boolean>0</boolean>", "false"},
      {"text", "<string>odd</string>", "\"odd\""},
  };
  for (const Case& c : cases) {
    Stand stand(http_answer(reply(c.value)));
    const std::vector<std::string> fields = {"name"};
    const Result<Value> answer = xmlrpc_load(*stand.client, 2, "res.partner", fields, {{"A"}, {"B"}});
    ASSERT_TRUE(answer.has_value()) << c.name << ": " << answer.error().message;
    EXPECT_EQ(json::write(*answer), c.expected) << c.name;
    const std::vector<ReceivedRequest> requests = stand.server.requests();
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].path, "/xmlrpc/2/object");
    EXPECT_EQ(requests[0].body, load_request(*stand.client, 2, "res.partner", fields, {{"A"}, {"B"}}));
  }
  Stand faulty(http_answer(fault("ValueError: bad")));
  const Result<Value> answer = xmlrpc_load(*faulty.client, 2, "m", {"name"}, {{"A"}});
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error().message, "ValueError: bad\n\n📝 DETAIL LOG:\nValueError: bad");
}

// The engine's call, through kept buffers, sends the same bytes and reads the answer as a
// load answer: what the call that gives the whole value gives, its failures' texts alike.
TEST(XmlrpcLoad, ThroughBuffersReadsTheLoadAnswer) {
  struct Case {
    const char* name;
    std::string answer;
    std::string expected;  // test::load_text of the reading
  };
  const Case cases[] = {
      {"stored",
       http_answer(reply("<struct><member><name>ids</name><value><array><data><value><int>1</int></value><value>"
                         "<int>2</int></value></data></array></value></member><member><name>messages</name><value>"
                         "<array><data></data></array></value></member></struct>")),
       "2 ids, messages []"},
      {"nil", http_answer(reply("<nil/>")), "0 ids, messages null"},
      {"fault", http_answer(fault("ValueError: bad")), "ValueError: bad\n\n📝 DETAIL LOG:\nValueError: bad"},
      {"HTTP error", http_answer("down", "HTTP/1.1 502 Bad Gateway"), "HTTP Error: " + status_text(502)},
  };
  const std::vector<std::string> fields = {"name"};
  const Rows rows = {{"A"}, {"B"}};
  for (const Case& c : cases) {
    Stand stand(c.answer);
    // The buffers start with earlier contents, so the case shows they are replaced rather than
    // appended to.
    CallBuffers buffers{"an earlier request", "an earlier answer"};
    EXPECT_EQ(test::load_text(xmlrpc_load(*stand.client, 2, "res.partner", fields, RowsView(rows), buffers)),
              c.expected)
        << c.name;
    const Result<Value> whole = xmlrpc_load(*stand.client, 2, "res.partner", fields, rows);
    // The whole-value result goes through load_reply_of, so both calls are compared through the
    // same load_text reading.
    EXPECT_EQ(test::load_text(whole ? Result<LoadReply>(load_reply_of(*whole)) : std::unexpected(whole.error())),
              c.expected)
        << c.name;
    const std::vector<ReceivedRequest> requests = stand.server.requests();
    ASSERT_EQ(requests.size(), 2U) << c.name;
    EXPECT_EQ(requests[0].body, load_request(*stand.client, 2, "res.partner", fields, rows)) << c.name;
    // Both calls sent the identical request bytes.
    EXPECT_EQ(requests[1].body, requests[0].body) << c.name;
  }
}

}  // namespace
}  // namespace qv::odoo
