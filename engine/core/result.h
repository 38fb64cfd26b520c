// SPDX-License-Identifier: MIT
// Errors as values: a result holds either a value or the error that stopped it. The error type
// is the module's own: a reason to show (Failure) where callers only report it, or a struct with
// an enum code where callers act on the kind (the backend's protocol errors, SQL failures).
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace engine {

// A failure a person reads: what went wrong, naming the file, address or value involved.
struct Failure {
  std::string message;
};

inline Failure Fail(std::string message) { return Failure{std::move(message)}; }

template <class T, class E = Failure>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(E error) : v_(std::in_place_index<1>, std::move(error)) {}
  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() { return std::get<0>(v_); }
  const T& value() const { return std::get<0>(v_); }
  T& operator*() { return value(); }
  const T& operator*() const { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  E& error() { return std::get<1>(v_); }
  const E& error() const { return std::get<1>(v_); }
  // The value, or `fallback` where a failure is normal and the caller carries on without it.
  T value_or(T fallback) const& { return ok() ? value() : std::move(fallback); }
  T value_or(T fallback) && { return ok() ? std::move(value()) : std::move(fallback); }

 private:
  std::variant<T, E> v_;
};

// The value of a result that has nothing to return but success.
struct Ok {};
template <class E = Failure>
using StatusOf = Result<Ok, E>;
using Status = StatusOf<>;
inline Status OkStatus() { return Ok{}; }

}  // namespace engine
