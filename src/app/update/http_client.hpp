// One HTTPS GET with the client defaults the update check relies on: Accept
// "*/*", no User-Agent, at most 10 redirects, proxies from HTTPS_PROXY /
// ALL_PROXY / NO_PROXY (and their lower-case forms), and only the root
// certificates compiled into the program. A new client for every call.
#pragma once

#include <expected>
#include <string>

namespace valdrin::app {

struct HttpSettings {
  // PEM certificates trusted in addition to the built-in roots (tests only).
  std::string extra_roots_pem;
  // A connection that makes no progress for this long is given up (connecting,
  // TLS and waiting for data alike), so a server that accepts and never answers
  // cannot keep the check waiting for ever; a slow but moving transfer is fine.
  long stall_seconds = 30;
};

struct HttpFailure {
  enum class Stage {
    builder,   // the client or the request could not be made
    sending,   // nothing usable came back before the response head
    redirect,  // a redirect could not be followed
    body,      // the head arrived, reading the body failed
  };
  Stage stage = Stage::sending;
  std::string text;  // e.g. "error sending request for url (https://h/version.json)"
};

// The whole body, whatever the status: the status and headers are not looked at.
[[nodiscard]] std::expected<std::string, HttpFailure> http_get(const std::string& url,
                                                               const HttpSettings& settings);

}  // namespace valdrin::app
