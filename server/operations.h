// SPDX-License-Identifier: MIT
// The operations of the custom event "UDR": one handler per operation key.
#pragma once

#include <cstdint>
#include <string>

#include "server/json_args.h"
#include "server/result.h"
#include "server/storage/store.h"

namespace kelvora::server {

class Api;

struct OperationContext {
  Store& store;
  const Api& api;
  std::string playerId;  // the signed-in player
  std::int64_t now;      // Unix seconds
  // Names this request for idempotent writes: the same signed request sent again (a client's
  // retry) carries the same key.
  std::string requestKey;
};

// The one key of `data` that names a known operation and holds true.
Result<std::string> FindOperation(const Json& data);
// get_song_data_all's arguments are within their limits (its reply is otherwise the same for all).
bool SongListArgumentsValid(const Json& data);
// The reply's "data" object as JSON text, or the error.
Result<std::string> RunOperation(const std::string& operation, const Json& data, OperationContext& context);

}  // namespace kelvora::server
