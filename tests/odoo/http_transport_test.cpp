/*
 * Exercises post_xmlrpc and status_text against local test servers. RawHttpServer replays one
 * fixed byte string per request, and ScriptedHttpServer answers through an httplib handler; both
 * record what they received. Each test passes its own target URL to every call. The tests check
 * the decoded text of success answers and the exact message of each failure class. They also check
 * how addresses and redirects are followed, which headers go out, how a RequestBody is asked for
 * its bytes, connection reuse per client, the proxy taken from the environment, and certificate
 * checks.
 */
#include "odoo/http_transport.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <thread>

#include "test_servers.hpp"

namespace qv::odoo {
namespace {

using test::RawHttpServer;
using test::ReceivedRequest;
using test::ScriptedHttpServer;

// Builds a fresh client on each call; tests that care about shared or separate connections choose
// between reusing one client and making another, as ReusesConnectionsWithinOneClientOnly does.
std::shared_ptr<const OdooClient> new_client() { return make_client({"http://unused", "db", "user", "pw"}); }

std::string answer(std::string_view status_line, std::string_view headers, std::string_view body) {
  // Adding Connection: close makes every canned answer the last one on its connection, so only
  // tests that ask for keep-alive depend on it.
  return qv::test::http_answer(status_line, std::string(headers) + "Connection: close\r\n", body);
}

// The default header gives a plain 200 text/xml answer; passing "" as headers yields an answer
// with no Content-Type at all.
std::string ok(std::string_view body, std::string_view headers = "Content-Type: text/xml\r\n") {
  return answer("HTTP/1.1 200 OK", headers, body);
}

// Codes missing from status_text's table, including unassigned ones inside known classes such as
// 306, 418 and 509, render as the code followed by "<unknown status code>". The server's own
// phrase is never used.
TEST(StatusText, GivesTheRegisteredReasonPhrase) {
  struct Case {
    long code;
    const char* text;
  };
  const Case cases[] = {
      {100, "100 Continue"},
      {103, "103 Early Hints"},
      {200, "200 OK"},
      {226, "226 IM Used"},
      {300, "300 Multiple Choices"},
      {306, "306 <unknown status code>"},
      {308, "308 Permanent Redirect"},
      {404, "404 Not Found"},
      {413, "413 Content Too Large"},
      {418, "418 <unknown status code>"},
      {421, "421 Misdirected Request"},
      {422, "422 Unprocessable Content"},
      {425, "425 Too Early"},
      {451, "451 Unavailable For Legal Reasons"},
      {500, "500 Internal Server Error"},
      {509, "509 <unknown status code>"},
      {510, "510 Not Extended"},
      {511, "511 Network Authentication Required"},
      {599, "599 <unknown status code>"},
      {999, "999 <unknown status code>"},
  };
  // The code is streamed after a mismatch so the failure names the case.
  for (const Case& c : cases) EXPECT_EQ(status_text(c.code), c.text) << c.code;
}

// Every 2xx status counts as success, and the body comes back as UTF-8. A byte-order mark decides
// the encoding first, then the charset label, then UTF-8 by default. Invalid bytes become U+FFFD.
// A Content-Type with bytes beyond ASCII makes the label ignored, and a 1xx head before the real
// answer is skipped.
TEST(PostXmlrpc, ReturnsTheDecodedBodyOfEverySuccessStatus) {
  struct Case {
    const char* name;
    std::string answer;
    std::string text;
  };
  const Case cases[] = {
      {"200", ok("<methodResponse/>"), "<methodResponse/>"},
      {"empty body", ok(""), ""},
      {"201", answer("HTTP/1.1 201 Created", "", "made"), "made"},
      {"204", "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n", ""},
      {"299", answer("HTTP/1.1 299 Whatever", "", "x"), "x"},
      {"any media type", ok("<html>hi</html>", "Content-Type: text/html\r\n"), "<html>hi</html>"},
      {"no media type", ok("\xC3\xA9", ""), "é"},
      {"ISO-8859-1 is windows-1252", ok("\xE9\x80", "Content-Type: text/xml; charset=ISO-8859-1\r\n"), "é€"},
      {"unknown charset is UTF-8", ok("\xC3\xA9", "Content-Type: text/xml; charset=klingon\r\n"), "é"},
      {"UTF-8 byte-order mark dropped", ok("\xEF\xBB\xBFok", "Content-Type: text/xml; charset=latin1\r\n"), "ok"},
      {"UTF-16LE mark wins over the label",
       ok(std::string("\xFF\xFE<\0a\0>\0", 8), "Content-Type: text/xml; charset=utf-8\r\n"), "<a>"},
      {"UTF-16BE mark", ok(std::string("\xFE\xFF\0o\0k", 6)), "ok"},
      {"invalid UTF-8 becomes U+FFFD",
       ok("a\xFF"
          "b"),
       "a\xEF\xBF\xBD"
       "b"},
      {"header bytes beyond ASCII disable the label",
       ok("\xE9", "Content-Type: text/xml; charset=latin1; x=\xC3\xA9\r\n"), "\xEF\xBF\xBD"},
      {"chunked body",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n",
       "abcde"},
      {"body until the connection closes", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nuntil close", "until close"},
      {"informational head first", "HTTP/1.1 100 Continue\r\n\r\n" + ok("after"), "after"},
  };
  // Each case gets its own server and client, so no connection state carries from one case to the
  // next.
  for (const Case& c : cases) {
    RawHttpServer server([&](const ReceivedRequest&) { return c.answer; });
    const auto client = new_client();
    const Result<std::string> text = post_xmlrpc(*client, server.url(), "<methodCall/>");
    // On failure the transport's own message is printed beside the case name.
    ASSERT_TRUE(text.has_value()) << c.name << ": " << text.error().message;
    EXPECT_EQ(*text, c.text) << c.name;
  }
}

// Builds roughly 48 MiB of multi-byte text and checks it comes back whole and unchanged.
TEST(PostXmlrpc, ReadsALargeBodyWhole) {
  std::string body;
  // 48 << 20 is 48 MiB; each line carries the current length, so a lost or repeated piece changes
  // the text.
  while (body.size() < (std::size_t{48} << 20))
    body += "<value><string>Ünï 😀 " + std::to_string(body.size()) + "</string></value>\n";
  RawHttpServer server([&](const ReceivedRequest&) { return ok(body); });
  const auto client = new_client();
  const Result<std::string> text = post_xmlrpc(*client, server.url(), "<methodCall/>");
  ASSERT_TRUE(text.has_value()) << text.error().message;
  // EXPECT_TRUE over == keeps gtest from printing two 48 MiB strings when they differ.
  EXPECT_TRUE(*text == body);
}

// Failures map to three messages. A non-2xx status gives "HTTP Error: " plus status_text of the
// code. A connection that fails before or inside the head gives "Failed to send HTTP request". A
// body shorter than announced, or with a broken chunk, gives "Failed to read response body".
TEST(PostXmlrpc, FailsWithTheThreeTexts) {
  struct Case {
    const char* name;
    std::string answer;
    const char* error;
  };
  // An 8 MiB error body; the case expects the status error without the body being read.
  const std::string big(8 << 20, 'x');
  const Case cases[] = {
      {"300", answer("HTTP/1.1 300 Multiple Choices", "", "pick"), "HTTP Error: 300 Multiple Choices"},
      {"404", answer("HTTP/1.1 404 Not Found", "", "nothing"), "HTTP Error: 404 Not Found"},
      {"500", answer("HTTP/1.1 500 Internal Server Error", "", "boom"), "HTTP Error: 500 Internal Server Error"},
      {"599", answer("HTTP/1.1 599 Odd", "", ""), "HTTP Error: 599 <unknown status code>"},
      {"the server's own phrase is not used", answer("HTTP/1.1 404 Gone Fishing", "", ""), "HTTP Error: 404 Not Found"},
      {"a redirect without a location", answer("HTTP/1.1 302 Found", "", ""), "HTTP Error: 302 Found"},
      {"an error body is not read, however large", answer("HTTP/1.1 503 Service Unavailable", "", big),
       "HTTP Error: 503 Service Unavailable"},
      {"an error body cut short is not read",
       "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 100\r\nConnection: close\r\n\r\nshort",
       "HTTP Error: 500 Internal Server Error"},
      {"closed before the head", "", "Failed to send HTTP request"},
      {"closed inside the head", "HTTP/1.1 200 OK\r\nContent-Len", "Failed to send HTTP request"},
      {"not HTTP", "hello there\r\n\r\n", "Failed to send HTTP request"},
      {"fewer bytes than announced", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\nshort",
       "Failed to read response body"},
      {"chunked body cut short", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n5\r\nab",
       "Failed to read response body"},
      {"broken chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\nzz\r\nab\r\n",
       "Failed to read response body"},
  };
  for (const Case& c : cases) {
    RawHttpServer server([&](const ReceivedRequest&) { return c.answer; });
    const auto client = new_client();
    const Result<std::string> text = post_xmlrpc(*client, server.url(), "<methodCall/>");
    ASSERT_FALSE(text.has_value()) << c.name;
    EXPECT_EQ(text.error().message, c.error) << c.name;
  }
}

// Every address here must fail with "Failed to send HTTP request" and a non-null cause, and none
// may reach the server.
TEST(PostXmlrpc, RefusesAddressesItCannotSendTo) {
  RawHttpServer server([](const ReceivedRequest&) { return ok("unexpected"); });
  const std::string port = server.url("").substr(std::string_view("http://127.0.0.1:").size());
  const char* const addresses[] = {
      "/xmlrpc/2/common",
      "",
      "127.0.0.1:{port}/xmlrpc/2/object",
      "localhost:{port}/xmlrpc/2/object",
      "ftp://127.0.0.1:{port}/xmlrpc/2/object",
      "file:///etc/passwd",
      "http://",
      "http://127.0.0.1:99999/x",
      "http://127.0.0.1:1/xmlrpc/2/object",  // nothing listens there
      "http://no-such-host.invalid/xmlrpc/2/object",
  };
  const auto client = new_client();
  for (std::string address : addresses) {
    // 6 is the length of "{port}", the placeholder text being replaced.
    if (const std::size_t at = address.find("{port}"); at != std::string::npos) address.replace(at, 6, port);
    const Result<std::string> text = post_xmlrpc(*client, address, "<methodCall/>");
    ASSERT_FALSE(text.has_value()) << address;
    EXPECT_EQ(text.error().message, "Failed to send HTTP request") << address;
    EXPECT_NE(text.error().cause, nullptr) << address;
  }
  // Even the scheme-less and ftp addresses that name this server's port must not have produced a
  // request.
  EXPECT_TRUE(server.requests().empty());
}

// Addresses are read with browser-style URL rules. Surrounding whitespace is trimmed, spaces are
// percent-encoded, backslashes act as slashes, the scheme's case is ignored, and tabs are removed.
TEST(PostXmlrpc, ReadsAddressesAsBrowsersDo) {
  RawHttpServer server([](const ReceivedRequest&) { return ok("fine"); });
  const std::string base = server.url("");
  const auto client = new_client();
  struct Case {
    std::string address;
    const char* path;
  };
  const Case cases[] = {
      {"  " + base + "/xmlrpc/2/object \n", "/xmlrpc/2/object"},
      {base + "/a b/xmlrpc/2/common", "/a%20b/xmlrpc/2/common"},
      {base + "/x\\y", "/x/y"},
      {"HTTP" + base.substr(4) + "/upper", "/upper"},
      {base + "/tab\there", "/tabhere"},
  };
  for (const Case& c : cases) {
    const Result<std::string> text = post_xmlrpc(*client, c.address, "");
    ASSERT_TRUE(text.has_value()) << c.address << ": " << text.error().message;
    // One server records every case in order, so back() is the request this case just sent.
    EXPECT_EQ(server.requests().back().path, c.path) << c.address;
  }
}

// The request must carry the body byte for byte with Content-Type text/xml and its exact
// Content-Length. None of the listed default headers may be added.
TEST(PostXmlrpc, SendsOnlyTheBodyAndItsContentType) {
  RawHttpServer server([](const ReceivedRequest&) { return ok("done"); });
  const auto client = new_client();
  // Large enough that curl would otherwise ask for "100 Continue" first.
  std::string body = "<?xml version='1.0'?>\n<methodCall>Ünï 😀 &amp; \r\n</methodCall>";
  // Appends 2 << 20 bytes, that is 2 MiB of filler.
  body += std::string(2 << 20, 'z');
  ASSERT_TRUE(post_xmlrpc(*client, server.url("/xmlrpc/2/object"), body).has_value());
  const std::vector<ReceivedRequest> requests = server.requests();
  ASSERT_EQ(requests.size(), 1U);
  const ReceivedRequest& request = requests[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.path, "/xmlrpc/2/object");
  // The body includes \r\n and non-ASCII text, so this shows no line-ending or charset conversion
  // on the way out.
  EXPECT_EQ(request.body, body);
  EXPECT_EQ(request.header("Content-Type"), "text/xml");
  EXPECT_EQ(request.header("Content-Length"), std::to_string(body.size()));
  for (const char* absent : {"User-Agent", "Expect", "Accept", "Authorization", "Cookie", "Accept-Encoding"}) {
    EXPECT_FALSE(request.has_header(absent)) << absent;
  }
}

// Answers /hop/{n} with a redirect to /hop/{n-1}, and /hop/0 with the method and body received.
void redirect_chain(const httplib::Request& request, httplib::Response& response) {
  // Paths outside /hop/, and /hop/0 itself, fall through to the echo below.
  if (request.path.starts_with("/hop/")) {
    // substr(5) skips "/hop/"; std::stoi throws if the remainder is not a number.
    const int left = std::stoi(request.path.substr(5));
    if (left > 0) {
      // 307 keeps the method and body, so the echo at /hop/0 shows whether the POST survived every
      // hop.
      response.status = 307;
      response.set_header("Location", "/hop/" + std::to_string(left - 1));
      return;
    }
  }
  // For example, a POST of "payload" is answered with "POST:payload".
  response.set_content(request.method + ":" + request.body, "text/plain");
}

// From /hop/10, ten redirects reach /hop/0 and succeed. From /hop/11, eleven are needed, and the
// call fails as a send failure.
TEST(PostXmlrpc, FollowsTenRedirectsInARowButNotEleven) {
  ScriptedHttpServer server(redirect_chain);
  const auto client = new_client();
  const Result<std::string> ten = post_xmlrpc(*client, server.url("/hop/10"), "payload");
  ASSERT_TRUE(ten.has_value()) << ten.error().message;
  EXPECT_EQ(*ten, "POST:payload");

  const Result<std::string> eleven = post_xmlrpc(*client, server.url("/hop/11"), "payload");
  ASSERT_FALSE(eleven.has_value());
  EXPECT_EQ(eleven.error().message, "Failed to send HTTP request");

  ScriptedHttpServer loop([](const httplib::Request&, httplib::Response& response) {
    response.status = 302;
    response.set_header("Location", "/again");
  });
  const Result<std::string> looping = post_xmlrpc(*client, loop.url(), "payload");
  ASSERT_FALSE(looping.has_value());
  EXPECT_EQ(looping.error().message, "Failed to send HTTP request");
  // Eleven requests means the first one plus ten followed redirects before the limit stops the
  // loop.
  EXPECT_EQ(loop.requests().size(), 11U);
}

// 301, 302 and 303 turn the POST into a bodiless GET; 307 and 308 resend the POST with its body.
TEST(PostXmlrpc, RedirectsKeepOrDropThePostLikeABrowser) {
  struct Case {
    int status;
    const char* outcome;
  };
  const Case cases[] = {{301, "GET:"}, {302, "GET:"}, {303, "GET:"}, {307, "POST:payload"}, {308, "POST:payload"}};
  for (const Case& c : cases) {
    ScriptedHttpServer server([&](const httplib::Request& request, httplib::Response& response) {
      if (request.path == "/start") {
        response.status = c.status;
        response.set_header("Location", "target");  // relative to /start
        response.set_content("redirect body, never read", "text/plain");
        return;
      }
      response.set_content(request.method + ":" + request.body, "text/plain");
    });
    const auto client = new_client();
    const Result<std::string> text = post_xmlrpc(*client, server.url("/start"), "payload");
    ASSERT_TRUE(text.has_value()) << c.status << ": " << text.error().message << " / "
                                  << (text ? "" : text.error().cause->message);
    EXPECT_EQ(*text, c.outcome) << c.status;
    const std::vector<ReceivedRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), 2U) << c.status;
    EXPECT_EQ(requests[1].path, "/target") << c.status;
    // Only the resent POST (307, 308) carries Content-Type; the GET after 301 to 303 has none.
    EXPECT_EQ(requests[1].has_header("Content-Type"), c.status >= 307) << c.status;
  }
}

// A body of `size` bytes that counts how the transport asked for it.
class CountingBody final : public RequestBody {
 public:
  // Fills text_ with "0 1 2 ..." until it reaches size, then cuts it to exactly size; size 5 gives
  // "0 1 2".
  explicit CountingBody(std::size_t size) {
    for (std::size_t i = 0; text_.size() < size; ++i) text_ += std::to_string(i) + ' ';
    text_.resize(size);
  }
  // The size reported to the transport, which the expected write and text counts depend on.
  [[nodiscard]] std::size_t size() const override { return text_.size(); }
  // Copies the whole body into out in one call and counts the call; writes is mutable because
  // write is const.
  void write(char* out) const noexcept override {
    ++writes;
    std::memcpy(out, text_.data(), text_.size());
  }
  // Counts each request for the body as a text; when throws is set it raises length_error instead,
  // to model a body that cannot be made one.
  [[nodiscard]] std::string_view text() override {
    ++texts;
    if (throws) throw std::length_error("no room for the text");
    return text_;
  }

  // Public so tests can compare the echoed answer against the exact body.
  std::string text_;
  mutable int writes = 0;
  int texts = 0;
  bool throws = false;
};

// libcurl's buffer takes a body of up to 2 MiB whole: it is written there, once per send,
// and never made a text; a larger one is made a text once, and a redirect sends it from
// that text again.
TEST(PostXmlrpc, WritesABodyIntoLibcurlsBufferWhenItFitsAndOtherwiseSendsItAsAText) {
  struct Case {
    std::size_t size;
    int hops;  // 307 redirects before the answer
    // Expected calls to write across all sends of the case.
    int writes;
    // Expected calls to text across all sends of the case.
    int texts;
  };
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  // For example, {kMiB, 2, 3, 0}: 1 MiB through two 307 hops makes three sends, each written into
  // the buffer. {3 * kMiB, 2, 0, 1}: the text is made once and reused for all three sends.
  const Case cases[] = {
      {0, 0, 0, 0},    // nothing to ask for
      {100, 0, 1, 0},  // within libcurl's own 64 KiB
      {64 * 1024 + 1, 0, 1, 0},
      {2 * kMiB, 0, 1, 0},  // the largest buffer libcurl makes
      {2 * kMiB + 1, 0, 0, 1},
      {5 * kMiB, 0, 0, 1},
      {kMiB, 2, 3, 0},
      {3 * kMiB, 2, 0, 1},
  };
  ScriptedHttpServer server(redirect_chain);
  const auto client = new_client();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " bytes, " + std::to_string(c.hops) + " redirects");
    CountingBody body(c.size);
    std::string answer;
    // The RequestBody overload fills answer in place and returns only success or failure.
    const Result<void> sent = post_xmlrpc(*client, server.url("/hop/" + std::to_string(c.hops)), body, answer);
    ASSERT_TRUE(sent.has_value()) << sent.error().message;
    // An answer of "POST:" plus the whole body shows the last hop received all of it.
    EXPECT_TRUE(answer == "POST:" + body.text_);
    EXPECT_EQ(body.writes, c.writes);
    EXPECT_EQ(body.texts, c.texts);
  }
}

// The exception from text() escapes post_xmlrpc instead of becoming an error result.
TEST(PostXmlrpc, ABodyThatCannotBeMadeATextFailsThePostWithItsException) {
  ScriptedHttpServer server(redirect_chain);
  const auto client = new_client();
  // 3 << 20 is 3 MiB, above the 2 MiB limit, so the transport asks for text(), which throws.
  CountingBody body(3 << 20);
  body.throws = true;
  std::string answer;
  EXPECT_THROW((void)post_xmlrpc(*client, server.url("/hop/0"), body, answer), std::length_error);
  // The transfer it broke off leaves the pool fit for the next call.
  const Result<std::string> next = post_xmlrpc(*client, server.url("/hop/0"), "payload");
  ASSERT_TRUE(next.has_value()) << next.error().message;
  EXPECT_EQ(*next, "POST:payload");
}

// A redirect whose Location changes the scheme to ftp is not followed and fails the call.
TEST(PostXmlrpc, ARedirectToAnotherSchemeFailsTheSend) {
  ScriptedHttpServer server([](const httplib::Request&, httplib::Response& response) {
    response.status = 302;
    response.set_header("Location", "ftp://127.0.0.1/file");
  });
  const auto client = new_client();
  const Result<std::string> text = post_xmlrpc(*client, server.url(), "x");
  ASSERT_FALSE(text.has_value());
  EXPECT_EQ(text.error().message, "Failed to send HTTP request");
}

// Five calls in a row on one client share one connection; a second client opens its own, bringing
// the count to 2.
TEST(PostXmlrpc, ReusesConnectionsWithinOneClientOnly) {
  ScriptedHttpServer server([](const httplib::Request& request, httplib::Response& response) {
    response.set_content("echo " + request.body, "text/xml");
  });
  const auto client = new_client();
  for (int i = 0; i < 5; ++i) {
    const Result<std::string> text = post_xmlrpc(*client, server.url(), std::to_string(i));
    ASSERT_TRUE(text.has_value()) << text.error().message;
    EXPECT_EQ(*text, "echo " + std::to_string(i));
  }
  // Every answer is 200 without Connection: close, so the one connection stays open between calls.
  EXPECT_EQ(server.connections(), 1);

  const auto other = new_client();
  ASSERT_TRUE(post_xmlrpc(*other, server.url(), "x").has_value());
  EXPECT_EQ(server.connections(), 2);
}

TEST(PostXmlrpc, ServesConcurrentCallsOnOneClient) {
  // Keep-alive answers, one thread per connection: the calls really overlap.
  RawHttpServer server(
      [](const ReceivedRequest& request) {
        // The 2 ms delay holds each connection busy so calls from different threads overlap.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return qv::test::http_answer("HTTP/1.1 200 OK", "Content-Type: text/xml; charset=utf-8\r\n",
                                     "echo " + request.body);
      },
      /*keep_alive=*/true);
  const auto client = new_client();
  constexpr int kThreads = 3;
  constexpr int kCalls = 20;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kCalls; ++i) {
        const std::string body = std::to_string(t) + "/" + std::to_string(i);
        const Result<std::string> text = post_xmlrpc(*client, server.url(), body);
        // Either a failed call or an echo of another call's body counts as a failure.
        if (!text || *text != "echo " + body) ++failures;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  // kThreads * kCalls, that is 60, requests must all have arrived.
  EXPECT_EQ(server.requests().size(), static_cast<std::size_t>(kThreads * kCalls));
  // The pool holds at most one connection per call that ran at the same time.
  EXPECT_LE(server.connections(), kThreads);
}

// The http_proxy variable is used, and both no_proxy spellings are cleared so the target is not
// exempted. All three are restored before any assertion, so a failure cannot leave the environment
// changed.
TEST(PostXmlrpc, TakesTheProxyFromTheEnvironment) {
  RawHttpServer proxy([](const ReceivedRequest&) { return ok("via proxy"); });
  const char* const names[] = {"http_proxy", "no_proxy", "NO_PROXY"};
  std::vector<std::optional<std::string>> saved;
  for (const char* name : names) {
    const char* value = std::getenv(name);
    saved.push_back(value != nullptr ? std::optional<std::string>(value) : std::nullopt);
  }
  setenv("http_proxy", proxy.url("").c_str(), 1);
  unsetenv("no_proxy");
  unsetenv("NO_PROXY");
  const auto client = new_client();
  // The .invalid domain cannot resolve, so only a call routed through the proxy can succeed.
  const Result<std::string> text = post_xmlrpc(*client, "http://odoo.example.invalid/xmlrpc/2/object", "x");
  for (std::size_t i = 0; i < std::size(names); ++i) {
    if (saved[i]) {
      setenv(names[i], saved[i]->c_str(), 1);
    } else {
      unsetenv(names[i]);
    }
  }
  ASSERT_TRUE(text.has_value()) << text.error().message;
  EXPECT_EQ(*text, "via proxy");
  ASSERT_EQ(proxy.requests().size(), 1U);
  // The proxy receives the full absolute URL as the request target, not just the path.
  EXPECT_EQ(proxy.requests()[0].path, "http://odoo.example.invalid/xmlrpc/2/object");
}

// A self-signed certificate fails the call as a send failure, and no request reaches the handler.
TEST(PostXmlrpc, RefusesAnUntrustedCertificate) {
  const test::Certificate certificate = test::make_self_signed_certificate();
  ScriptedHttpServer server(
      [](const httplib::Request&, httplib::Response& response) { response.set_content("secret", "text/xml"); },
      certificate);
  ASSERT_TRUE(server.url().starts_with("https://"));
  const auto client = new_client();
  const Result<std::string> text = post_xmlrpc(*client, server.url(), "x");
  ASSERT_FALSE(text.has_value());
  EXPECT_EQ(text.error().message, "Failed to send HTTP request");
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace qv::odoo
