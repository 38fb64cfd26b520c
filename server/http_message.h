// SPDX-License-Identifier: MIT
// What the connection loop does with a parsed request before the handling sees it: the body
// limit of its route, and Beast's message turned into the plain record. Shared with the fuzz
// target of the request parsing, so it exercises the server's own steps.
#pragma once

#include <algorithm>
#include <boost/beast/http.hpp>
#include <cctype>
#include <string>
#include <string_view>
#include <utility>

#include "server/http_types.h"
#include "server/server.h"
#include "server/uploads.h"

namespace kelvora::server {

// The limit while the header is read: an upload address may carry a larger body than the JSON
// endpoints, and the parser refuses a declared length over its limit while still reading the
// header, so the route's own limit is applied once the target is known.
inline std::size_t HeaderPhaseBodyLimit(const ServerOptions& options) {
  return std::max<std::size_t>(options.maxBodyBytes, options.api.maxUploadBytes + kUploadFormOverhead);
}

// The largest body the route of `target` (path and query) takes.
inline std::size_t RouteBodyLimit(std::string_view target, const ServerOptions& options) {
  return IsUploadFilePath(target.substr(0, target.find('?'))) ? HeaderPhaseBodyLimit(options) : options.maxBodyBytes;
}

// Whether the end of the request's body is known: from its length or its last chunk. Any other
// transfer coding leaves no end the server can trust (what follows would be read as another
// request, a way to smuggle one past a proxy), so such a request is refused.
inline bool BodyEndKnown(const boost::beast::http::request_parser<boost::beast::http::string_body>& parser) {
  const auto& head = parser.get();
  return parser.chunked() || head.find(boost::beast::http::field::transfer_encoding) == head.end();
}

// The record the handling sees: header names lower-cased, the body moved out of the message.
inline HttpRequest ToHttpRequest(boost::beast::http::request<boost::beast::http::string_body>& message,
                                 std::string remoteAddress) {
  HttpRequest request;
  request.method = std::string(message.method_string());
  request.target = std::string(message.target());
  for (const auto& field : message) {
    std::string name(field.name_string());
    for (auto& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    request.headers.emplace_back(std::move(name), std::string(field.value()));
  }
  request.body = std::move(message.body());
  request.remoteAddress = std::move(remoteAddress);
  return request;
}

}  // namespace kelvora::server
