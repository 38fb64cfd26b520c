// SPDX-License-Identifier: MIT
// OtherGamesAds: fills the cell and follows its link.
#include "ads/other_games_ads.h"

#include "engine/app/application.h"
#include "player/user_local_data.h"

namespace kelvora {

namespace {

std::string StringField(const nlohmann::json& entry, const char* key) {
  auto it = entry.find(key);
  return it != entry.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

void OtherGamesAds::setInfo(const nlohmann::json& entry) {
  if (!entry.is_object()) return;
  auto id = entry.find("id");
  ads_id = id != entry.end() && id->is_number_integer() ? id->get<int>() : -1;
  url = StringField(entry, "url");
  if (engine::Text* t = nameText.get()) t->text = StringField(entry, "name");
  if (engine::Text* t = desText.get()) t->text = StringField(entry, "description");
}

void OtherGamesAds::onClickDownload() {
  if (UserLocalData* user = UserLocalData::Instance()) user->SetClickAdsID(ads_id, 1);
  engine::Application::OpenURL(url);
}

}  // namespace kelvora
