// SPDX-License-Identifier: MIT
// OtherGamesAds: fills the cell and follows its link.
#include "ads/other_games_ads.h"

#include "ads/ads_module.h"
#include "engine/app/application.h"
#include "engine/core/text.h"
#include "net/image_downloader.h"
#include "player/user_local_data.h"

namespace kelvora {

namespace {

// Fills a reusable list cell from one JSON ad entry and opens the entry's link on a click. setInfo
// has to come first, because it stores the id and url that onClickDownload later uses. The picture
// is read from a local file, and nothing is downloaded here. StringField turns a missing or
// mistyped field into empty text instead of letting the JSON library throw.
std::string StringField(const nlohmann::json& entry, const char* key) {
  auto it = entry.find(key);
  return it != entry.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The first letter of `name` (a whole UTF-8 sequence), upper-cased when it is ASCII.
std::string Initial(const std::string& name) {
  if (name.empty()) return "?";
  const auto lead = static_cast<unsigned char>(name[0]);
  // The top bits of the lead byte give the sequence length: 0xC3 shifted right by 5 is 6, so 2
  // bytes are taken. A stray continuation byte counts as 1.
  const std::size_t len = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
  return engine::text::ToUpper(name.substr(0, len));
}

}  // namespace

void OtherGamesAds::setInfo(const nlohmann::json& entry) {
  if (!entry.is_object()) return;
  auto id = entry.find("id");
  ads_id = id != entry.end() && id->is_number_integer() ? id->get<int>() : -1;
  url = StringField(entry, "url");
  const std::string name = StringField(entry, "name");
  if (engine::Text* t = nameText.get()) t->text = name;
  if (engine::Text* t = desText.get()) t->text = StringField(entry, "description");
  if (engine::Text* t = iconLetter.get()) t->text = Initial(name);

  engine::UiImage* img = icon.get();
  if (!img) return;
  const std::string file = StringField(entry, "image_id").empty() ? std::string() : AdsModule::getImagePath(entry);
  if (file == iconFile_) return;
  iconFile_ = file;
  std::optional<engine::Sprite> sprite;
  if (!file.empty() && ImageDownloader::IsSafeName(file) && ImageDownloader::isFileExist(file)) {
    sprite = ImageDownloader::loadSprite(file);
  }
  // A recycled cell must drop the previous entry's picture, so a missing file yields an empty
  // sprite and hides the icon.
  img->sprite = sprite.value_or(engine::Sprite{});
  img->gameObject().SetActive(sprite.has_value());
}

void OtherGamesAds::onClickDownload() {
  if (UserLocalData* user = UserLocalData::Instance()) user->SetClickAdsID(ads_id, 1);
  engine::Application::OpenURL(url);
}

}  // namespace kelvora
