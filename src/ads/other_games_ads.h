// SPDX-License-Identifier: MIT
// OtherGamesAds: the home list's cross-promotion cell, filled from one house-ad entry.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "engine/core/object.h"
#include "engine/ui/graphic.h"
#include "engine/ui/recycling_list.h"
#include "engine/ui/text.h"

namespace kelvora {

class OtherGamesAds : public engine::RecyclingCell {
 public:
  engine::Ref<engine::Text> nameText;
  engine::Ref<engine::Text> desText;
  // Optional: the entry's cached picture, and the letter tile shown while there is none.
  engine::Ref<engine::UiImage> icon;
  engine::Ref<engine::Text> iconLetter;
  std::string url;
  int ads_id = -1;

  // From the entry's "id", "url", "name" and "description" (missing or mistyped ones as
  // -1 or empty text); the picture from the entry's cached image file when it is there.
  void setInfo(const nlohmann::json& entry);
  // Marks the entry clicked and opens its page.
  void onClickDownload();

 private:
  // The image file the icon shows, so a recycled cell reads it only when the entry changes.
  std::string iconFile_;
};

}  // namespace kelvora
