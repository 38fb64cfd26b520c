// SPDX-License-Identifier: MIT
// The operators' web console under /console: sign-in with an operator account (not a player's
// credentials), a session cookie, a CSRF token on every change, and server-rendered pages of
// the players, songs and leaderboards, event logs, the remote configuration and the audit log.
#pragma once

#include <cstdint>
#include <string>

#include "server/api.h"
#include "server/http_types.h"
#include "server/result.h"
#include "server/storage/store.h"

namespace kelvora::server {

inline constexpr const char* kConsoleCookie = "kelvora_console";

// True for the paths the console answers.
bool IsConsolePath(const std::string& path);

// One console request; `api` gives the options, the metrics and the song-list cache.
HttpResponse HandleConsole(const Api& api, const HttpRequest& request, Store& store, std::int64_t now);

// Names of 1-64 of [A-Za-z0-9._-]; the password printed once. An existing operator gets a new
// password.
Result<std::string> CreateOperator(Store& store, const std::string& name, std::int64_t now);

}  // namespace kelvora::server
