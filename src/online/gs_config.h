// SPDX-License-Identifier: MIT
// GSConfig: the backend credentials of this build — parallel lists of API keys and secrets, and
// the device password every installation signs in with. Values come from settings, never code.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/core/result.h"

namespace kelvora {

class GSConfig {
 public:
  // Name of the data asset, and of the content text asset it is read from by default.
  static constexpr const char* kAssetName = "GSConfig";

  std::vector<std::string> LIST_KEYS;
  std::vector<std::string> LIST_SECRETS;
  // Three decimal digits, the same for every installation of one build.
  std::string devicePassword;

  // {"LIST_KEYS": [...], "LIST_SECRETS": [...], "DEVICE_PASSWORD": "..."}, or why the text is not
  // such an object or its lists are empty or of different lengths (naming no value).
  static engine::Result<GSConfig> FromJson(const std::string& text);
  // Whether the two lists are usable; if not, why not.
  engine::Status CheckLists() const;

  // The build's asset: the registered data asset "GSConfig" (the app registers one), else the
  // content text asset "GSConfig". Null, with a warning naming no value, when neither is usable.
  static std::shared_ptr<GSConfig> Load();
};

}  // namespace kelvora
