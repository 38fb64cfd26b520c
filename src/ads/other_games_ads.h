// SPDX-License-Identifier: MIT
// OtherGamesAds: the home list's cross-promotion cell, filled from one house-ad entry.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "engine/core/component.h"
#include "engine/core/object.h"
#include "engine/ui/text.h"

namespace kelvora {

class OtherGamesAds : public engine::Component {
 public:
  engine::Ref<engine::Text> nameText;
  engine::Ref<engine::Text> desText;
  std::string url;
  int ads_id = -1;

  // From the entry's "id", "url", "name" and "description" (missing or mistyped ones as
  // -1 or empty text).
  void setInfo(const nlohmann::json& entry);
  // Marks the entry clicked and opens its page.
  void onClickDownload();
};

}  // namespace kelvora
