// SPDX-License-Identifier: MIT
// RatePopup: the chance, the two questions and their answers.
#include "ads/rate_popup.h"

#include <chrono>

#include "core/common_config.h"
#include "core/game_config.h"
#include "engine/app/application.h"
#include "engine/core/debug.h"
#include "engine/core/runtime.h"
#include "engine/prefs/player_prefs.h"
#include "sdk/sdk_services.h"

namespace kelvora {

namespace {

// Decides by chance whether to ask for a rating, then leads the player through the questions in
// one reused popup window. RandomShow opens the first question; a yes there leads to showLike,
// whose answers end in RateNow or RemindLater. The questions go through Ask, which adds the title
// and the button labels. RateNow stores the mark that makes later RandomShow calls return early.
constexpr const char* kHomeSceneName = "SceneHome";

void DesignEvent(const char* id) { sdk::SdkServices::Get().analytics().AddDesignEvent(id, 1); }

}  // namespace

void RatePopup::Awake() {
  CommonPopupWindow::Awake();
  random_.seed(static_cast<std::uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
}

// A missing preference reads as 0, so a new player counts as not rated.
bool RatePopup::IsRated() { return engine::PlayerPrefs::GetInt(kRatedKey, 0) == 1; }

void RatePopup::RandomShow() {
  const bool rated = IsRated();
  engine::Debug::Log(std::string(" Is rate ") + (rated ? "True" : "False"));
  if (rated) return;
  const int r = std::uniform_int_distribution<int>(0, 99)(random_);
  const CommonConfig* config = CommonConfig::Instance();
  // Without a config the popup stays shut. r is at most 99, so a setting of 99 or more always
  // passes.
  if (!config || config->PROBABILITY_SHOW_RATE_POPUP < r) return;
  showEnjoy();
  DesignEvent("UserShowRate");
}

void RatePopup::SetRateText(const std::optional<std::string>& enjoyText, const std::optional<std::string>& likeText,
                            const std::optional<std::string>& dontLikeText,
                            const std::optional<std::string>& yesText, const std::optional<std::string>& noText) {
  engine::Debug::Log("SetRateText");
  engine::Debug::Log("enjoy :: " + enjoyText.value_or(enjoy));
  if (enjoyText) enjoy = *enjoyText;
  if (likeText) like = *likeText;
  if (dontLikeText) dont_like = *dontLikeText;
  if (yesText) yes = *yesText;
  if (noText) no = *noText;
}

void RatePopup::Ask(const std::string& body, std::function<void()> onYes, std::function<void()> onNo) {
  // The handlers hold a Ref instead of this: if one runs after the popup is destroyed, get()
  // yields null and the click does nothing.
  engine::Ref<RatePopup> self(this);
  Show(kTitle, body, std::move(onYes), std::move(onNo), nullptr,
       [self] {
         if (RatePopup* p = self.get()) p->Close();
       },
       yes, no);
}

void RatePopup::showEnjoy() {
  engine::Ref<RatePopup> self(this);
  Ask(
      enjoy,
      [self] {
        if (RatePopup* p = self.get()) p->showLike();
      },
      [self] {
        if (RatePopup* p = self.get()) p->Close();
      });
}

void RatePopup::showLike() {
  engine::Ref<RatePopup> self(this);
  Ask(
      like,
      [self] {
        if (RatePopup* p = self.get()) p->RateNow();
      },
      [self] {
        if (RatePopup* p = self.get()) p->RemindLater();
      });
  DesignEvent("UserShowRate_LikeGame");
}

void RatePopup::showUnlike() {
  engine::Ref<RatePopup> self(this);
  Ask(
      dont_like,
      [self] {
        if (RatePopup* p = self.get()) p->RateNow();
      },
      [self] {
        if (RatePopup* p = self.get()) p->RemindLater();
      });
}

void RatePopup::RateNow() {
  Close();
  if (const GameConfig* config = GameConfig::Instance()) engine::Application::OpenURL(config->GAME_URL);
  // The mark is saved at once, since opening the store page can send the game to the background,
  // where the system may end it before a later save.
  engine::PlayerPrefs::SetInt(kRatedKey, 1);
  engine::PlayerPrefs::Save();
  DesignEvent("UserRatedGame");
}

void RatePopup::RemindLater() {
  Close();
  const std::string& scene = engine::Runtime::Get().scenes().GetActiveScene().name();
  // Both conditions must hold; in another scene, or with isAndroid off, the answer only closes the
  // popup.
  if (scene == kHomeSceneName && isAndroid) engine::Application::Quit();
}

}  // namespace kelvora
