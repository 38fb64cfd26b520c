// SPDX-License-Identifier: MIT
// Errors as values for the backend service: a code from the wire protocol and a reason; its
// results hold a value or such an error.
#pragma once

#include <string>
#include <utility>

#include "engine/core/result.h"

namespace kelvora::server {

// The protocol's error codes (PROTOCOL.md, section 5).
enum class ErrorCode {
  BadRequest,
  InvalidArgument,
  UnknownEvent,
  UnknownOperation,
  BadSignature,
  UnknownApiKey,
  StaleTimestamp,
  InvalidCredentials,
  NoSession,
  InvalidSession,
  SessionExpired,
  Forbidden,
  NotFound,
  MethodNotAllowed,
  UserExists,
  BodyTooLarge,
  RangeNotSatisfiable,
  TooManyAttempts,
  Internal,
  Unavailable,
};

const char* ErrorCodeName(ErrorCode code);
int ErrorCodeStatus(ErrorCode code);

struct Error {
  ErrorCode code = ErrorCode::Internal;
  std::string message;
  // The storage failed in a way the same work may pass when run again: a serialisation
  // failure, a deadlock, a lost connection (a failover). Writes are idempotent, so a rerun is safe.
  bool transient = false;
};

inline Error MakeError(ErrorCode code, std::string message) { return Error{code, std::move(message)}; }

template <class T>
using Result = engine::Result<T, Error>;

using engine::Ok;
using Status = Result<Ok>;
inline Status OkStatus() { return Ok{}; }

}  // namespace kelvora::server
