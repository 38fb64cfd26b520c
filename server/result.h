// SPDX-License-Identifier: MIT
// Errors as values for the backend service: a code from the wire protocol, a reason, and a
// result type that holds either a value or such an error.
#pragma once

#include <string>
#include <utility>
#include <variant>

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
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::move(value)) {}
  Result(Error error) : v_(std::move(error)) {}
  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() { return std::get<0>(v_); }
  const T& value() const { return std::get<0>(v_); }
  T& operator*() { return value(); }
  const T& operator*() const { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  const Error& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, Error> v_;
};

struct Ok {};
using Status = Result<Ok>;
inline Status OkStatus() { return Ok{}; }

}  // namespace kelvora::server
