// SPDX-License-Identifier: MIT
// AdsModule: house ads from the cached list, their image files, the popup and its reports.
#include "ads/ads_module.h"

#include <chrono>

#include "engine/app/application.h"
#include "engine/core/debug.h"
#include "engine/core/game_object.h"
#include "engine/prefs/player_prefs.h"
#include "engine/resources/resources.h"
#include "net/image_downloader.h"
#include "online/gsm_service.h"
#include "player/user_local_data.h"

namespace kelvora {

namespace {

using Json = nlohmann::json;

// Picks a house ad at random from the list cached in PlayerPrefs, leaving out those the player has
// clicked, and shows it in a popup made on first use. loadAds fills in the texts and finds or
// downloads the image; the showAdsNow coroutine then waits for the home scene, loads the sprite,
// opens the popup and reports the view. A click is reported and remembered before the address
// opens. cacheAds and checkAndDownloadImage take in a new list, and fields of the wrong JSON type
// count as missing.
std::optional<int> IntField(const Json& entry, const char* key) {
  if (!entry.is_object()) return std::nullopt;
  auto it = entry.find(key);
  // Strings and fractional numbers are refused, even 3.0.
  if (it == entry.end() || !it->is_number_integer()) return std::nullopt;
  const auto v = it->get<std::int64_t>();
  // Checked in 64 bits before narrowing: 2147483648 gives no value instead of wrapping to a
  // negative id.
  if (v < INT32_MIN || v > INT32_MAX) return std::nullopt;
  return static_cast<int>(v);
}

// Missing or not a string: empty.
std::string StringField(const Json& entry, const char* key) {
  if (!entry.is_object()) return {};
  auto it = entry.find(key);
  return it != entry.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

void AdsModule::Awake() {
  SceneSingleton<AdsModule>::Awake();
  random_.seed(static_cast<std::uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
}

Json AdsModule::getListAds() const {
  const std::string text = engine::PlayerPrefs::GetString(kListAdsKey, "");
  if (text.empty()) return Json::array();
  // With exceptions off, broken text yields a discarded value, which is not an array and so takes
  // the warning branch below.
  Json list = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!list.is_array()) {
    engine::Debug::LogWarning("AdsModule: the cached house-ad list is not a JSON array; using none");
    return Json::array();
  }
  return list;
}

Json AdsModule::getListAdsNotClicked() const {
  Json kept = Json::array();
  const UserLocalData* user = UserLocalData::Instance();
  for (const Json& entry : getListAds()) {
    const auto id = IntField(entry, "id");
    // Clicks are recorded by id, so an entry without a usable one could not be checked and is
    // dropped.
    if (!id) continue;
    if (user && user->IsClickAdsID(*id)) continue;
    kept.push_back(entry);
  }
  return kept;
}

// The result points into `list` and is valid only as long as that list; getAds therefore returns a
// copy.
const Json* AdsModule::PickRandom(const Json& list) {
  // The empty check also protects the range below, where size() - 1 would wrap around to a huge
  // index.
  if (!list.is_array() || list.empty()) return nullptr;
  std::uniform_int_distribution<std::size_t> pick(0, list.size() - 1);
  return &list[pick(random_)];
}

std::optional<Json> AdsModule::getAds() {
  const Json list = getListAdsNotClicked();
  if (const Json* entry = PickRandom(list)) return *entry;
  return std::nullopt;
}

std::string AdsModule::getImagePath(const Json& entry) { return StringField(entry, "image_id") + ".png"; }

void AdsModule::EnsurePopup() {
  // loadAds calls this each time, so an existing popup ends it at once.
  if (container) return;
  if (!engine::Resources::Store().HasPrefab(kPopupResource)) return;
  engine::GameObject* go = engine::Resources::Instantiate(kPopupResource, &transform());
  if (!go) return;
  auto* parts = go->GetComponent<AdsModulePopupParts>();
  if (!parts) {
    engine::Debug::LogError(std::string("AdsModule: the resource \"") + kPopupResource + "\" has no popup parts");
    // `container` is still unset here, so a later call tries again; without the removal each try
    // would leave another object behind.
    engine::Destroy(*go);
    return;
  }
  container = parts->container;
  imgAds = parts->imgAds;
  nameAds = parts->nameAds;
  desAds = parts->desAds;
  engine::Ref<AdsModule> self(this);
  if (engine::Button* b = parts->downloadButton.get()) {
    b->onClick.AddListener([self] {
      if (AdsModule* m = self.get()) m->onClickDownload();
    });
  }
  if (engine::Button* b = parts->closeButton.get()) {
    b->onClick.AddListener([self] {
      if (AdsModule* m = self.get()) m->hide();
    });
  }
  // Stays hidden until showAdsNow has a sprite to put in it.
  hide();
}

// A list passed in is used as it is, without the filter for clicked ads. True means that an entry
// was picked, not that the popup has appeared: the image may still be missing.
bool AdsModule::loadAds(std::optional<Json> listAds) {
  const Json list = listAds ? std::move(*listAds) : getListAdsNotClicked();
  const Json* entry = PickRandom(list);
  if (!entry) return false;
  EnsurePopup();
  // -1 stands for an entry without a usable id.
  ads_id = IntField(*entry, "id").value_or(-1);
  if (engine::Text* t = nameAds.get()) t->text = StringField(*entry, "name");
  if (engine::Text* t = desAds.get()) t->text = StringField(*entry, "description");
  url = StringField(*entry, "url");

  // The downloader refuses an image name that could leave the data folder; the waiting routine
  // then finds no sprite and shows nothing.
  const std::string imagePath = getImagePath(*entry);
  if (ImageDownloader::isFileExist(imagePath)) {
    StartCoroutine(showAdsNow(imagePath));
  } else {
    const std::string imgUrl = StringField(*entry, "img_url");
    engine::Debug::Log("downLoadUrl :: " + imgUrl);
    engine::Ref<AdsModule> self(this);
    ImageDownloader::download(imgUrl, imagePath, ImageDownloader::kTypeImage, [self, imagePath](bool) {
      if (AdsModule* m = self.get()) m->StartCoroutine(m->showAdsNow(imagePath));
    });
  }
  return true;
}

// Takes the path by value: the coroutine can be suspended while waiting for the home scene, after
// the caller's string is gone.
engine::Coroutine AdsModule::showAdsNow(std::string image_path) {
  while (!isOnHomeScene) co_await engine::WaitForSeconds{kHomeCheckInterval};
  std::optional<engine::Sprite> sprite = ImageDownloader::loadSprite(image_path);
  if (!sprite) {
    engine::Debug::Log("imgSprite is null");
    co_return;
  }
  if (engine::UiImage* img = imgAds.get()) img->sprite = *sprite;
  show();
  if (GSMService* service = GSMService::Instance()) service->LogAds(ads_id, "view");
}

void AdsModule::onClickDownload() {
  if (GSMService* service = GSMService::Instance()) service->LogAds(ads_id, "click");
  // Recorded so that getListAdsNotClicked leaves this ad out from now on.
  if (UserLocalData* user = UserLocalData::Instance()) user->SetClickAdsID(ads_id, 1);
  hide();
  engine::Application::OpenURL(url);
}

void AdsModule::show() {
  if (engine::GameObject* c = container.get()) c->SetActive(true);
}

void AdsModule::hide() {
  if (engine::GameObject* c = container.get()) c->SetActive(false);
}

void AdsModule::cacheAds(const Json& list) {
  engine::PlayerPrefs::SetString(kListAdsKey, list.dump());
  engine::PlayerPrefs::Save();
}

// Compares the new list with the cached one, so it must run before cacheAds stores that same list;
// afterwards the versions would match and no changed image would be fetched.
void AdsModule::checkAndDownloadImage(const Json& list) {
  if (!list.is_array()) return;
  const Json cached = getListAds();
  for (const Json& entry : list) {
    const auto id = IntField(entry, "id");
    if (!id || *id == -1) continue;
    const Json* match = nullptr;
    for (const Json& old : cached) {
      // A cached entry without an "id" counts as -1, which never matches here.
      if (IntField(old, "id").value_or(-1) == *id) {
        match = &old;
        break;
      }
    }
    // Compares optionals: equal versions skip the download, and so do two missing ones, while 3
    // against a missing version downloads.
    if (match && IntField(*match, "version") == IntField(entry, "version")) continue;
    const std::string imgUrl = StringField(entry, "img_url");
    if (imgUrl.empty()) continue;
    ImageDownloader::download(imgUrl, getImagePath(entry), ImageDownloader::kTypeImage, nullptr);
  }
}

}  // namespace kelvora
