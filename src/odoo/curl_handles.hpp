#pragma once
// Owners of the libcurl handles the HTTP transport holds. Each is released here and nowhere
// else: no other code calls a curl_*_cleanup or *_free function.

#include <curl/curl.h>

#include <memory>

namespace qv::odoo {

struct CurlEasyDeleter {
  void operator()(CURL* handle) const noexcept { curl_easy_cleanup(handle); }
};
struct CurlShareDeleter {
  void operator()(CURLSH* handle) const noexcept { curl_share_cleanup(handle); }
};
struct CurlHeaderListDeleter {
  void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};
struct CurlUrlDeleter {
  void operator()(CURLU* url) const noexcept { curl_url_cleanup(url); }
};
struct CurlTextDeleter {
  void operator()(char* text) const noexcept { curl_free(text); }
};

using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;
using CurlShare = std::unique_ptr<CURLSH, CurlShareDeleter>;
using CurlHeaderList = std::unique_ptr<curl_slist, CurlHeaderListDeleter>;
using CurlUrl = std::unique_ptr<CURLU, CurlUrlDeleter>;
using CurlText = std::unique_ptr<char, CurlTextDeleter>;  // a text that libcurl allocated

// Appends a line to a header list. False when libcurl cannot allocate; the list is then
// as it was, and still owned.
[[nodiscard]] inline bool append_header(CurlHeaderList& list, const char* line) {
  curl_slist* grown = curl_slist_append(list.get(), line);
  if (grown == nullptr) return false;
  // `grown` is the same list one line longer, or the first line of a list that was empty.
  (void)list.release();
  list.reset(grown);
  return true;
}

}  // namespace qv::odoo
