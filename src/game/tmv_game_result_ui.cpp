// SPDX-License-Identifier: MIT
// TMVGameResultUI: the result's display and the recording of the finished run, in a fixed order.
#include "game/tmv_game_result_ui.h"

#include <algorithm>

#include "ads/ads_manager.h"
#include "ads/rate_popup.h"
#include "core/alpha_loading.h"
#include "core/delayed_function.h"
#include "core/game_config.h"
#include "core/string_utils.h"
#include "engine/core/debug.h"
#include "game/tmv_game_controller.h"
#include "game/tmv_game_ui.h"
#include "game/tmv_main_controller.h"
#include "game/tmv_main_ui.h"
#include "game/tmv_play_effects.h"
#include "online/gs_log.h"
#include "online/gsm_service.h"
#include "player/user_local_data.h"
#include "sdk/sdk_services.h"
#include "songs/songs_service.h"
#include "ui/popup_window_manager.h"

namespace kelvora {

namespace {

// Not tied to the screen: after the way home the interstitial answers in the next scene.
void ShowLoadingAfterAd(bool isShow) {
  if (!isShow) return;
  if (AlphaLoading* loading = AlphaLoading::Instance()) loading->Init();
}

void AskForInterstitial() {
  if (AdsManager* ads = AdsManager::Instance()) ads->CheckAndShowAds(ShowLoadingAfterAd);
}

sdk::Analytics* AnalyticsService() {
  sdk::SdkServices* services = sdk::SdkServices::Current();
  return services ? &services->analytics() : nullptr;
}

}  // namespace

int TMVGameResultUI::CoinsForStars(int star) {
  const GameConfig* config = GameConfig::Instance();
  if (!config || star < 1) return 0;
  const auto& table = config->NUMBER_COIN_PER_STAR_ARR;
  // The remote configuration may ship a shorter table; a missing entry pays nothing rather
  // than reading past the end.
  if (static_cast<std::size_t>(star) > table.size()) {
    engine::Debug::LogWarning("NUMBER_COIN_PER_STAR_ARR has no entry for " + std::to_string(star) + " stars");
    return 0;
  }
  return std::max(0, table[static_cast<std::size_t>(star) - 1]);
}

int TMVGameResultUI::ChangeLaneLevelOf(int exp) {
  const GameConfig* config = GameConfig::Instance();
  if (!config) return -1;
  const auto& rows = config->tmv_change_lane_config;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].exp_from <= exp && exp < rows[i].exp_to) return static_cast<int>(i);
  }
  return -1;
}

void TMVGameResultUI::Show(const std::string& songID, const std::string& songName, int score, int star) {
  star = std::clamp(star, 0, 3);
  gameObject().SetActive(true);
  if (songNameText) songNameText->text = songName;
  if (scoreText) scoreText->text = std::to_string(score);
  const engine::Ref<engine::GameObject> stars[3] = {star1, star2, star3};
  for (int i = 0; i < 3; ++i) {
    if (stars[i]) stars[i]->SetActive(star > i);
  }

  UserLocalData* user = UserLocalData::Instance();
  sdk::Analytics* analytics = AnalyticsService();
  engine::GameObject* coinBox =
      coinText && coinText->transform().parent() ? &coinText->transform().parent()->gameObject() : nullptr;
  if (star == 0) {
    if (coinBox) coinBox->SetActive(false);
  } else {
    if (coinBox) coinBox->SetActive(true);
    const int amount = CoinsForStars(star);
    if (coinText) coinText->text = "+" + std::to_string(amount);
    const int before = user ? user->PlayerCoin() : 0;
    GSLogSystem* logs = GSLogSystem::Instance();
    if (GSLogPlayerCoin* coinLog = logs ? logs->GetLogController<GSLogPlayerCoin>() : nullptr) {
      coinLog->LogPlayerGetCoin(before, before + amount, "Play " + songID);
    }
    if (analytics) {
      analytics->AddResourceEvent(sdk::ResourceFlow::Source, "Coin", amount, "BonusCoin",
                                  "GameEnd" + std::to_string(amount));
    }
    if (user) user->PlayerCoin(before + amount);
  }

  SongsService* songs = SongsService::Instance();
  if (songs) {
    songs->saveHighScore(songID, score);
    songs->saveHighScoreStar(songID, star);
  }
  if (bestScoreText) bestScoreText->text = "Best: " + std::to_string(songs ? songs->getHighScore(songID) : score);

  if (star >= 3) {
    engine::Ref<TMVGameResultUI> self(this);
    DelayedFunction::Instance()->PlayAfterTime(kRatePromptDelay, [self] {
      if (self) self->ShowRatePromptChance();
    });
  }

  if (GSMService* service = GSMService::Instance()) service->SendHighScore(songID, score, star);

  const int exp = (user ? user->PlayerExp() : 0) + star;
  if (user) user->PlayerExp(exp);
  if (analytics) {
    analytics->AddProgressionEvent(star >= 1 ? sdk::ProgressionStatus::Complete : sdk::ProgressionStatus::Fail,
                                   StringUtils::ConvertStringToUnUnicode(songID), {}, {}, score);
    analytics->AddDesignEvent("UserEXP", exp);
    analytics->SetCustomDimension01("Level_" + std::to_string(ChangeLaneLevelOf(exp)));
  }

  if (TMVResultCardEffect* effect = cardEffect.get()) {
    TMVResultCardEffect::Details details;
    if (TMVMainController* main = TMVMainController::Instance(); main && main->gameController) {
      const TMVGameController::RunTally& tally = main->gameController->tally;
      details = {tally.perfect, tally.good, tally.cool, tally.longestStreak};
    }
    effect->Play(score, star, details);
  }
}

void TMVGameResultUI::ShowRatePromptChance() {
  TMVMainController* main = TMVMainController::Instance();
  PopupWindowManager* popups = main ? main->GetPopupWindowManager() : nullptr;
  if (!popups) return;
  popups->Initialize();
  // A scene without the prompt simply offers none.
  if (!popups->nameToTemplateMap.count("RatePopup")) return;
  RatePopup* rate = popups->Get<RatePopup>();
  const GameConfig* config = GameConfig::Instance();
  if (!rate || !config) return;
  rate->SetRateText(config->noticeRateEnjoy, config->noticeRateLike, config->noticeRateDontLike,
                    config->buttonYesString, config->buttonNoString);
  rate->RandomShow();
}

void TMVGameResultUI::Hide() { gameObject().SetActive(false); }

bool TMVGameResultUI::isShown() const { return gameObject().activeSelf(); }

void TMVGameResultUI::OnReplay() {
  TMVMainController* main = TMVMainController::Instance();
  if (main && main->gameController) main->gameController->_Replay();
  if (main && main->mainUI) main->mainUI->ShowMainMenu();
  if (main && main->gameUI) main->gameUI->Show();
  Hide();
  AskForInterstitial();
}

void TMVGameResultUI::OnBackToMainMenu() {
  if (TMVMainController* main = TMVMainController::Instance()) main->ChangeScene("SceneHome", true);
  AskForInterstitial();
}

void TMVGameResultUI::OnShowAds(bool isShow) { ShowLoadingAfterAd(isShow); }

}  // namespace kelvora
