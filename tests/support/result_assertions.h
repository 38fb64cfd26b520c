// SPDX-License-Identifier: MIT
// ASSERT_TRUE(Succeeded(result)): a failed result fails the test with its reason.
#pragma once

#include <gtest/gtest.h>

#include "engine/core/result.h"

namespace engine {

// In the result's namespace, so it is found from any test without qualification.
template <class T, class E>
::testing::AssertionResult Succeeded(const Result<T, E>& result) {
  if (result.ok()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << result.error().message;
}

}  // namespace engine
