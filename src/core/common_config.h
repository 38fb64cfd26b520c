// SPDX-License-Identifier: MIT
// CommonConfig: the advertisement and rating settings, built-in defaults overwritten once per run
// from the same remote configuration object as GameConfig.
#pragma once

#include <string>
#include <string_view>

#include "core/singleton.h"

namespace kelvora {

class CommonConfig : public Singleton<CommonConfig> {
 public:
  int PROBABILITY_SHOW_RATE_POPUP = 30;  // percent
  // Identifiers of ad network A; the configuration sets the real ones.
  std::string admob_id = "kelvora-adnet-a-app";
  std::string admob_banner_id = "kelvora-adnet-a-banner";
  std::string admob_full_video_id = "kelvora-adnet-a-interstitial";
  std::string admob_reward_video_id = "kelvora-adnet-a-rewarded";
  int NUMBER_TIME_PLAY_GAME_CAN_SHOW_ADS = 1;
  int TIME_BETWEEN_TWO_ADS_VIDEO = 30;  // seconds
  bool show_unity_first = false;
  bool show_ads_by_rate = false;
  int unity_show_rate = 50;  // percent

  // Overwrites the fields named in the configuration object. Text that is not one JSON object
  // changes nothing and is logged as an error.
  void LoadAllFromServer(std::string_view config);
};

}  // namespace kelvora
