// SPDX-License-Identifier: MIT
#include "core/common_config.h"

#include "engine/core/debug.h"
#include "engine/json/field_table.h"

namespace kelvora {

namespace {

const engine::json::FieldTable<CommonConfig>& Fields() {
  static const engine::json::FieldTable<CommonConfig> table = [] {
    engine::json::FieldTable<CommonConfig> t;
    t.Add("PROBABILITY_SHOW_RATE_POPUP", &CommonConfig::PROBABILITY_SHOW_RATE_POPUP)
        .Add("admob_id", &CommonConfig::admob_id)
        .Add("admob_banner_id", &CommonConfig::admob_banner_id)
        .Add("admob_full_video_id", &CommonConfig::admob_full_video_id)
        .Add("admob_reward_video_id", &CommonConfig::admob_reward_video_id)
        .Add("NUMBER_TIME_PLAY_GAME_CAN_SHOW_ADS", &CommonConfig::NUMBER_TIME_PLAY_GAME_CAN_SHOW_ADS)
        .Add("TIME_BETWEEN_TWO_ADS_VIDEO", &CommonConfig::TIME_BETWEEN_TWO_ADS_VIDEO)
        .Add("show_unity_first", &CommonConfig::show_unity_first)
        .Add("show_ads_by_rate", &CommonConfig::show_ads_by_rate)
        .Add("unity_show_rate", &CommonConfig::unity_show_rate);
    return t;
  }();
  return table;
}

}  // namespace

void CommonConfig::LoadAllFromServer(std::string_view config) {
  auto report = Fields().OverwriteFromText(*this, config);
  if (!report) {
    engine::Debug::LogError("CommonConfig::LoadAllFromServer: the configuration is not a JSON object (" +
                            report.error().message + ")");
    return;
  }
  for (const std::string& name : report->wrongType)
    engine::Debug::LogWarning("CommonConfig::LoadAllFromServer: ignored " + name + ", a value of the wrong type");
}

}  // namespace kelvora
