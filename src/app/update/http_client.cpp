// The HTTP client on libcurl. Failures are sorted by whether the response head
// had arrived: the header callback marks the end of a final (non-redirect)
// head, so a broken connection before it is a sending failure and one after it
// a body failure. The trusted roots are the compiled-in bundle only: no CA
// file or directory of the system is consulted at run time.
// Tested by src/app/update/tests/update_check_test.cpp against a local HTTPS server.
#include "app/update/http_client.hpp"

#include <curl/curl.h>

#include <mutex>
#include <string_view>

#include "app/update/ca_bundle.hpp"

namespace valdrin::app {
namespace {

struct Transfer {
  CURL* curl = nullptr;
  std::string body;
  bool head_done = false;
};

std::size_t on_header(char* data, std::size_t size, std::size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * n);
  if (line.starts_with("HTTP/")) {
    t->head_done = false;
  } else if (line == "\r\n" || line == "\n") {
    long code = 0;
    curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &code);
    char* location = nullptr;
    curl_easy_getinfo(t->curl, CURLINFO_REDIRECT_URL, &location);
    bool will_follow = code >= 300 && code < 400 && location != nullptr;
    // 1xx heads are interim; another head follows.
    if (code >= 200 && !will_follow) t->head_done = true;
  }
  return size * n;
}

std::size_t on_body(char* data, std::size_t size, std::size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  t->head_done = true;
  t->body.append(data, size * n);
  return size * n;
}

std::string for_url(std::string_view text, const char* url) {
  std::string out(text);
  if (url != nullptr && *url != '\0') {
    out += " for url (";
    out += url;
    out += ")";
  }
  return out;
}

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

std::expected<std::string, HttpFailure> http_get(const std::string& url,
                                                 const HttpSettings& settings) {
  global_init();
  Transfer t;
  t.curl = curl_easy_init();
  if (t.curl == nullptr)
    return std::unexpected(HttpFailure{HttpFailure::Stage::builder, "builder error"});
  struct Cleanup {
    CURL* c;
    ~Cleanup() { curl_easy_cleanup(c); }
  } cleanup{t.curl};

  std::string roots(ca_bundle());
  if (!settings.extra_roots_pem.empty()) {
    roots += '\n';
    roots += settings.extra_roots_pem;
  }
  curl_blob blob{roots.data(), roots.size(), CURL_BLOB_NOCOPY};

  CURL* c = t.curl;
  bool ok = curl_easy_setopt(c, CURLOPT_URL, url.c_str()) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_CAINFO, nullptr) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_CAPATH, nullptr) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_CAINFO_BLOB, &blob) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, nullptr) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, settings.stall_seconds) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, settings.stall_seconds) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_HEADERDATA, &t) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_WRITEDATA, &t) == CURLE_OK;
  if (!ok) return std::unexpected(HttpFailure{HttpFailure::Stage::builder, "builder error"});

  CURLcode rc = curl_easy_perform(c);
  if (rc == CURLE_OK) return std::move(t.body);

  char* effective = nullptr;
  curl_easy_getinfo(c, CURLINFO_EFFECTIVE_URL, &effective);
  switch (rc) {
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL: {
      // After a redirect was taken, the refusal is that redirect's target's
      // (for example one to http), not the manifest address's.
      long followed = 0;
      curl_easy_getinfo(c, CURLINFO_REDIRECT_COUNT, &followed);
      if (followed > 0)
        return std::unexpected(HttpFailure{HttpFailure::Stage::redirect,
                                           for_url("error following redirect", effective)});
      return std::unexpected(HttpFailure{HttpFailure::Stage::builder, "builder error"});
    }
    case CURLE_TOO_MANY_REDIRECTS: {
      char* next = nullptr;
      curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &next);
      return std::unexpected(
          HttpFailure{HttpFailure::Stage::redirect,
                      for_url("error following redirect", next ? next : effective)});
    }
    default:
      if (t.head_done)
        return std::unexpected(
            HttpFailure{HttpFailure::Stage::body, "error decoding response body"});
      return std::unexpected(
          HttpFailure{HttpFailure::Stage::sending, for_url("error sending request", effective)});
  }
}

}  // namespace valdrin::app
