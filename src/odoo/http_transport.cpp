#include "odoo/http_transport.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "odoo/curl_handles.hpp"
#include "platform/text/ascii.hpp"
#include "platform/text/body_decode.hpp"

namespace qv::odoo {
namespace {

using text::equals_ignoring_ascii_case;

constexpr std::string_view kSendFailed = "Failed to send HTTP request";
constexpr std::string_view kReadFailed = "Failed to read response body";
// Causes of kSendFailed.
constexpr const char* kOutOfMemory = "out of memory";
constexpr const char* kUnusableRedirect = "redirect to an unusable address";
// Redirects followed in a row before the next one fails the send.
constexpr int kMaxRedirects = 10;
// libcurl's upload buffer: its own default, and the most it allows.
constexpr std::size_t kDefaultUploadBuffer = 64 * 1024;
constexpr std::size_t kMaxUploadBuffer = 2 * 1024 * 1024;

void initialise_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

// Reads an address the way the WHATWG URL Standard does for what matters here: blanks and
// controls at either end and tabs and line breaks anywhere are dropped, the scheme must be
// http or https, a backslash in the address part counts as a slash, and blanks in the path
// are percent-encoded. libcurl would otherwise guess "http" for an address without a
// scheme and refuse a blank in a path.
Result<std::string> request_url(std::string_view address) {
  while (!address.empty() && static_cast<unsigned char>(address.front()) <= 0x20) address.remove_prefix(1);
  while (!address.empty() && static_cast<unsigned char>(address.back()) <= 0x20) address.remove_suffix(1);
  std::string url;
  url.reserve(address.size());
  for (const char c : address) {
    if (c != '\t' && c != '\n' && c != '\r') url.push_back(c);
  }
  std::size_t scheme_end = 0;
  const auto is_alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (url.empty() || !is_alpha(url[0])) return fail(std::string(kSendFailed), Error("address without a scheme"));
  while (scheme_end < url.size() && (is_alpha(url[scheme_end]) || (url[scheme_end] >= '0' && url[scheme_end] <= '9') ||
                                     url[scheme_end] == '+' || url[scheme_end] == '-' || url[scheme_end] == '.')) {
    ++scheme_end;
  }
  if (scheme_end == url.size() || url[scheme_end] != ':') {
    return fail(std::string(kSendFailed), Error("address without a scheme"));
  }
  const std::string_view scheme = std::string_view(url).substr(0, scheme_end);
  if (!equals_ignoring_ascii_case(scheme, "http") && !equals_ignoring_ascii_case(scheme, "https")) {
    return fail(std::string(kSendFailed), Error("not an http or https address"));
  }
  for (std::size_t i = scheme_end; i < url.size() && url[i] != '?' && url[i] != '#'; ++i) {
    if (url[i] == '\\') url[i] = '/';
  }
  const CurlUrl parsed(curl_url());
  if (!parsed) return fail(std::string(kSendFailed), Error(kOutOfMemory));
  if (const CURLUcode code = curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), CURLU_URLENCODE);
      code != CURLUE_OK) {
    return fail(std::string(kSendFailed), Error(curl_url_strerror(code)));
  }
  char* text = nullptr;
  if (curl_url_get(parsed.get(), CURLUPART_URL, &text, 0) != CURLUE_OK || text == nullptr) {
    return fail(std::string(kSendFailed), Error("unusable address"));
  }
  const CurlText owned(text);
  return std::string(text);
}

// The absolute address a Location header names, read against the address it came from.
Result<std::string> redirect_target(const std::string& from, std::string_view location) {
  const CurlUrl parsed(curl_url());
  if (!parsed) return fail(std::string(kSendFailed), Error(kOutOfMemory));
  const std::string target(location);
  if (curl_url_set(parsed.get(), CURLUPART_URL, from.c_str(), 0) != CURLUE_OK ||
      curl_url_set(parsed.get(), CURLUPART_URL, target.c_str(), CURLU_URLENCODE) != CURLUE_OK) {
    return fail(std::string(kSendFailed), Error(kUnusableRedirect));
  }
  char* text = nullptr;
  if (curl_url_get(parsed.get(), CURLUPART_URL, &text, 0) != CURLUE_OK || text == nullptr) {
    return fail(std::string(kSendFailed), Error(kUnusableRedirect));
  }
  const CurlText owned(text);
  return request_url(text);
}

bool is_success(long status) { return status >= 200 && status <= 299; }

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

// The connection pool: easy handles that are not in use. Each keeps its open connections
// between calls, and one handle serves one call at a time, which is the only way libcurl
// allows a connection to be used from several threads. Name lookups and TLS sessions are
// shared by all handles through the share handle, whose data the `locks` guard.
struct HttpClient::Impl {
  CurlShare share;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
  std::mutex idle_mutex;
  std::vector<CurlEasy> idle;  // guarded by idle_mutex; destroyed before `share`

  static void lock(CURL* /*easy*/, curl_lock_data data, curl_lock_access /*access*/, void* self) {
    static_cast<Impl*>(self)->locks[static_cast<std::size_t>(data)].lock();
  }
  static void unlock(CURL* /*easy*/, curl_lock_data data, void* self) {
    static_cast<Impl*>(self)->locks[static_cast<std::size_t>(data)].unlock();
  }

  CurlEasy take() {
    {
      std::lock_guard guard(idle_mutex);
      if (!idle.empty()) {
        CurlEasy easy = std::move(idle.back());
        idle.pop_back();
        return easy;
      }
    }
    return CurlEasy(curl_easy_init());
  }

  // Never throws: when the pool cannot grow, the handle and its connections are dropped.
  void give_back(CurlEasy easy) noexcept {
    std::lock_guard guard(idle_mutex);
    try {
      idle.push_back(std::move(easy));
    } catch (const std::bad_alloc&) {
    }
  }
};

HttpClient::HttpClient() : impl_(std::make_unique<Impl>()) {
  initialise_curl_once();
  impl_->share.reset(curl_share_init());
  if (CURLSH* share = impl_->share.get()) {
    curl_share_setopt(share, CURLSHOPT_USERDATA, impl_.get());
    curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Impl::lock);
    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Impl::unlock);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }
}

HttpClient::~HttpClient() = default;

namespace {

// One request and its answer. The head that counts is the first one with a final status
// (1xx heads are skipped); the body is kept only for a success status.
struct Exchange {
  CURL* easy = nullptr;
  bool head_complete = false;
  long status = 0;
  bool has_location = false;
  std::string location;
  bool has_content_type = false;
  std::string content_type;
  std::string body;

  static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self) {
    auto& exchange = *static_cast<Exchange*>(self);
    const std::size_t length = size * count;
    if (exchange.head_complete) return length;  // trailers of a chunked body
    const std::string_view line(data, length);
    if (line.starts_with("HTTP/")) {
      exchange.has_location = false;
      exchange.location.clear();
      exchange.has_content_type = false;
      exchange.content_type.clear();
      return length;
    }
    if (line == "\r\n" || line == "\n") {
      long status = 0;
      curl_easy_getinfo(exchange.easy, CURLINFO_RESPONSE_CODE, &status);
      if (status >= 200) {
        exchange.status = status;
        exchange.head_complete = true;
      }
      return length;
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return length;
    const std::string_view name = line.substr(0, colon);
    const std::string_view value = trim_blanks(line.substr(colon + 1));
    try {
      if (equals_ignoring_ascii_case(name, "location") && !exchange.has_location && !value.empty()) {
        exchange.has_location = true;
        exchange.location.assign(value);
      } else if (equals_ignoring_ascii_case(name, "content-type") && !exchange.has_content_type) {
        exchange.has_content_type = true;  // the first one counts
        exchange.content_type.assign(value);
      }
    } catch (const std::bad_alloc&) {
      return 0;
    }
    return length;
  }

  // The body of an answer that is not a success, or that redirects, is never read: the
  // transfer stops at its first byte.
  static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self) {
    auto& exchange = *static_cast<Exchange*>(self);
    const std::size_t length = size * count;
    if (!exchange.head_complete || !is_success(exchange.status)) return 0;
    try {
      if (exchange.body.empty()) {
        curl_off_t announced = -1;
        curl_easy_getinfo(exchange.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
        // A server's announced length is only a hint; a hostile one must not make us
        // allocate more than a modest amount before any byte has arrived.
        constexpr curl_off_t kMaxReserve = curl_off_t{1} << 26;
        if (announced > 0) exchange.body.reserve(static_cast<std::size_t>(std::min(announced, kMaxReserve)));
      }
      exchange.body.append(data, length);
    } catch (const std::bad_alloc&) {
      return 0;
    }
    return length;
  }
};

// A body that is a text already.
class TextBody final : public RequestBody {
 public:
  explicit TextBody(std::string_view text) : text_(text) {}
  [[nodiscard]] std::size_t size() const override { return text_.size(); }
  void write(char* out) const noexcept override {
    if (!text_.empty()) std::memcpy(out, text_.data(), text_.size());
  }
  [[nodiscard]] std::string_view text() override { return text_; }

 private:
  std::string_view text_;
};

// The body goes to libcurl through a read callback that cannot rewind. libcurl sends a
// request again by itself when a reused connection closes before any answer; a server that
// closed it after storing a batch would then store the batch twice. Without a rewind that
// second send fails, and the call fails once instead of being repeated.
//
// libcurl asks for the body first with its whole upload buffer, which is made as large as
// the body where it can be: the body is then written there at once, and a batch's request
// is written once instead of written and then copied. A body larger than the buffer, or
// a buffer offered smaller, takes the body as a text, in pieces.
struct BodyReader {
  RequestBody& body;
  std::optional<std::string_view>& text;  // once asked for; kept for a redirect's send
  std::size_t sent = 0;                   // in this send
  std::exception_ptr failure;

  static std::size_t read(char* into, std::size_t size, std::size_t count, void* self) {
    auto& reader = *static_cast<BodyReader*>(self);
    const std::size_t room = size * count;
    const std::size_t total = reader.body.size();
    if (reader.sent == total) return 0;
    if (reader.sent == 0 && !reader.text && room >= total) {
      reader.body.write(into);
      reader.sent = total;
      return total;
    }
    if (!reader.text) {
      try {
        reader.text = reader.body.text();
      } catch (...) {
        // Rethrown once libcurl has returned: an exception must not pass through it.
        reader.failure = std::current_exception();
        return CURL_READFUNC_ABORT;
      }
    }
    const std::string_view rest = reader.text->substr(std::min(reader.sent, reader.text->size()));
    const std::size_t n = std::min(room, rest.size());
    std::memcpy(into, rest.data(), n);
    reader.sent += n;
    return n;
  }
};

Error curl_cause(CURLcode code, const char* detail) {
  std::string text = curl_easy_strerror(code);
  if (detail != nullptr && *detail != '\0') {
    text += ": ";
    text += detail;
  }
  return Error(std::move(text));
}

}  // namespace

Result<std::string> post_xmlrpc(const OdooClient& client, std::string_view endpoint, std::string body) {
  std::string answer;
  if (Result<void> sent = post_xmlrpc(client, endpoint, std::string_view(body), answer); !sent) {
    return std::unexpected(std::move(sent.error()));
  }
  return answer;
}

Result<void> post_xmlrpc(const OdooClient& client, std::string_view endpoint, std::string_view body,
                         std::string& answer) {
  TextBody text(body);
  return post_xmlrpc(client, endpoint, text, answer);
}

Result<void> post_xmlrpc(const OdooClient& client, std::string_view endpoint, RequestBody& body, std::string& answer) {
  if (!client.http) return fail(std::string(kSendFailed), Error("no HTTP client"));
  HttpClient::Impl& http = client.http->impl();
  CurlEasy easy = http.take();
  if (!easy) return fail(std::string(kSendFailed), Error("cannot create a transfer"));
  struct GiveBack {
    HttpClient::Impl& http;
    CurlEasy& easy;
    // Reset first: the handle must not keep pointers into this call's stack while idle.
    ~GiveBack() {
      curl_easy_reset(easy.get());
      http.give_back(std::move(easy));
    }
  } give_back{http, easy};

  // Only the content type is ours; curl's own Expect and Accept headers are removed.
  CurlHeaderList post_headers;
  for (const char* line : {"Content-Type: text/xml", "Expect:", "Accept:"}) {
    if (!append_header(post_headers, line)) return fail(std::string(kSendFailed), Error(kOutOfMemory));
  }
  const CurlHeaderList get_headers(curl_slist_append(nullptr, "Accept:"));

  Result<std::string> first_url = request_url(endpoint);
  if (!first_url) return std::unexpected(std::move(first_url.error()));
  std::string url = std::move(*first_url);
  const std::size_t body_size = body.size();
  std::optional<std::string_view> body_text;
  bool post = true;
  for (int redirects = 0;; ++redirects) {
    CURL* handle = easy.get();
    curl_easy_reset(handle);  // keeps the handle's open connections
    Exchange exchange;
    exchange.easy = handle;
    exchange.body = std::move(answer);  // its memory, for this answer's bytes
    exchange.body.clear();
    BodyReader body_reader{body, body_text, 0, nullptr};
    char error_text[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    if (http.share) curl_easy_setopt(handle, CURLOPT_SHARE, http.share.get());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    if (curl_easy_setopt(handle, CURLOPT_URL, url.c_str()) != CURLE_OK) {
      return fail(std::string(kSendFailed), Error("unusable address"));
    }
    if (post) {
      curl_easy_setopt(handle, CURLOPT_POST, 1L);
      curl_easy_setopt(handle, CURLOPT_READFUNCTION, &BodyReader::read);
      curl_easy_setopt(handle, CURLOPT_READDATA, &body_reader);
      curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_size));
      // A batch's request (about half a megabyte) then goes to the socket in one or two
      // writes instead of one per 64 KiB, each with its own wait for the socket, and is
      // written into the buffer in one go (BodyReader).
      if (body_size > kDefaultUploadBuffer) {
        curl_easy_setopt(handle, CURLOPT_UPLOAD_BUFFERSIZE, static_cast<long>(std::min(body_size, kMaxUploadBuffer)));
      }
      curl_easy_setopt(handle, CURLOPT_HTTPHEADER, post_headers.get());
    } else {
      curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
      curl_easy_setopt(handle, CURLOPT_HTTPHEADER, get_headers.get());
    }
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &Exchange::on_header);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &exchange);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &Exchange::on_body);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &exchange);

    const CURLcode result = curl_easy_perform(handle);
    if (body_reader.failure) std::rethrow_exception(body_reader.failure);
    if (!exchange.head_complete) return fail(std::string(kSendFailed), curl_cause(result, error_text));

    if (is_redirect(exchange.status) && exchange.has_location) {
      if (redirects == kMaxRedirects) return fail(std::string(kSendFailed), Error("too many redirects"));
      Result<std::string> next_url = redirect_target(url, exchange.location);
      if (!next_url) return std::unexpected(std::move(next_url.error()));
      url = std::move(*next_url);
      // As browsers do: 301, 302 and 303 go on as GET without the body; 307 and 308
      // repeat the POST with it.
      if (exchange.status == 301 || exchange.status == 302 || exchange.status == 303) post = false;
      continue;
    }
    if (!is_success(exchange.status)) return fail("HTTP Error: " + status_text(exchange.status));
    if (result != CURLE_OK) return fail(std::string(kReadFailed), curl_cause(result, error_text));
    answer = text::decode_body(std::move(exchange.body),
                               exchange.has_content_type ? std::string_view(exchange.content_type) : "");
    return {};
  }
}

}  // namespace qv::odoo
