// SPDX-License-Identifier: MIT
// Plain request and response records between the HTTP layer and the request handling, so the
// handling is a function of its input that never sees a socket.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kelvora::server {

struct HttpRequest {
  std::string method;  // "GET", "POST", …
  std::string target;  // path and query, as sent
  std::vector<std::pair<std::string, std::string>> headers;  // names lower-case
  std::string body;
  std::string remoteAddress;

  // The first header of that lower-case name, or empty.
  const std::string& Header(std::string_view name) const {
    static const std::string kEmpty;
    for (const auto& [k, v] : headers) {
      if (k == name) return v;
    }
    return kEmpty;
  }
};

struct HttpResponse {
  int status = 200;
  std::string contentType = "application/json";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  // For the access log only: the operation and the player, when known.
  std::string operation;
  std::string playerId;
  // Not sent: the failure was transient and the request may be handled again.
  bool retry = false;
};

}  // namespace kelvora::server
