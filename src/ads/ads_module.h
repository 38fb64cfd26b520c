// SPDX-License-Identifier: MIT
// AdsModule: the game's own house ads — the cached list of cross-promotion entries, their images
// as files in the data folder, the popup that shows one entry on the home scene, and the view
// and click reports to the backend.
#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <string>

#include <nlohmann/json.hpp>

#include "core/singleton.h"
#include "engine/core/coroutine.h"
#include "engine/core/object.h"
#include "engine/ui/graphic.h"
#include "engine/ui/selectable.h"
#include "engine/ui/text.h"

namespace kelvora {

// The parts of the built-in popup resource, handed to AdsModule when it makes its popup.
class AdsModulePopupParts final : public engine::Component {
 public:
  engine::Ref<engine::GameObject> container;
  engine::Ref<engine::UiImage> imgAds;
  engine::Ref<engine::Text> nameAds;
  engine::Ref<engine::Text> desAds;
  engine::Ref<engine::Button> downloadButton;
  engine::Ref<engine::Button> closeButton;
};

class AdsModule : public SceneSingleton<AdsModule> {
 public:
  // The preference that holds the JSON text of the whole list.
  static constexpr const char* kListAdsKey = "list_ads";
  // The built-in popup made when no scene has set one.
  static constexpr const char* kPopupResource = "AdsModulePopup";
  // Seconds between checks for the home scene while an entry waits to be shown.
  static constexpr float kHomeCheckInterval = 1.0f;

  engine::Ref<engine::GameObject> container;
  engine::Ref<engine::UiImage> imgAds;
  engine::Ref<engine::Text> nameAds;
  engine::Ref<engine::Text> desAds;
  std::string url;
  int ads_id = 0;
  // The home screen sets it while it is up.
  bool isOnHomeScene = false;

  // The cached list; an empty array when the preference is empty or not a JSON array.
  nlohmann::json getListAds() const;
  // Cached entries, in list order, whose "id" the player has not clicked. Entries that are not
  // objects or have no integer "id" are left out: a click could never be recorded for them.
  nlohmann::json getListAdsNotClicked() const;
  // One not-clicked entry chosen uniformly at random, or none.
  std::optional<nlohmann::json> getAds();
  // Prepares the popup for one random entry of `listAds` (the not-clicked entries when absent)
  // and starts showing it once its image is there and the home scene is up; false when there
  // is no entry.
  bool loadAds(std::optional<nlohmann::json> listAds = std::nullopt);
  // Stores `list` under "list_ads" and saves at once.
  void cacheAds(const nlohmann::json& list);
  // Downloads the image of every entry that is new or whose "version" changed against the
  // cached list (no callback; the cached list is not updated).
  void checkAndDownloadImage(const nlohmann::json& list);
  // The popup's button: reports the click, remembers it, hides and opens the entry's page.
  void onClickDownload();
  void show();
  void hide();

  // image_id + ".png": the entry's image file in the data folder.
  static std::string getImagePath(const nlohmann::json& entry);
  // Fixes the random picks (by default seeded from the clock).
  void SetRandomSeed(std::uint32_t seed) { random_.seed(seed); }

  void Awake() override;

 private:
  // Waits until the home scene is up, then shows the entry whose image is `image_path`.
  engine::Coroutine showAdsNow(std::string image_path);
  // Makes the built-in popup under this object when no scene has set one.
  void EnsurePopup();
  const nlohmann::json* PickRandom(const nlohmann::json& list);

  std::mt19937 random_;
};

}  // namespace kelvora
