// SPDX-License-Identifier: MIT
// Parsing and checking of the ad simulator's settings.
#include "sdk/ads/ad_simulator_settings.h"

#include <charconv>
#include <cmath>
#include <fmt/format.h>
#include <functional>

namespace kelvora::sdk {
namespace {

using Setter = std::function<engine::Status(AdSimulatorSettings&, double)>;

struct NumericKey {
  std::string_view name;
  Setter set;
};

const std::vector<NumericKey>& NumericKeys() {
  static const std::vector<NumericKey> keys = {
      {"fill",
       [](AdSimulatorSettings& s, double v) {
         s.bannerFill = s.interstitialFill = s.rewardedFill = v;
         return engine::OkStatus();
       }},
      {"banner", [](AdSimulatorSettings& s, double v) { return (s.bannerFill = v, engine::OkStatus()); }},
      {"interstitial", [](AdSimulatorSettings& s, double v) { return (s.interstitialFill = v, engine::OkStatus()); }},
      {"rewarded", [](AdSimulatorSettings& s, double v) { return (s.rewardedFill = v, engine::OkStatus()); }},
      {"delay",
       [](AdSimulatorSettings& s, double v) {
         s.loadDelayMin = s.loadDelayMax = v;
         return engine::OkStatus();
       }},
      {"delay_min", [](AdSimulatorSettings& s, double v) { return (s.loadDelayMin = v, engine::OkStatus()); }},
      {"delay_max", [](AdSimulatorSettings& s, double v) { return (s.loadDelayMax = v, engine::OkStatus()); }},
      {"watch", [](AdSimulatorSettings& s, double v) { return (s.watchWeight = v, engine::OkStatus()); }},
      {"close", [](AdSimulatorSettings& s, double v) { return (s.closeEarlyWeight = v, engine::OkStatus()); }},
      {"fail", [](AdSimulatorSettings& s, double v) { return (s.failWeight = v, engine::OkStatus()); }},
      {"length", [](AdSimulatorSettings& s, double v) { return (s.adLength = v, engine::OkStatus()); }},
      {"close_delay", [](AdSimulatorSettings& s, double v) { return (s.closeDelay = v, engine::OkStatus()); }},
      {"seed",
       [](AdSimulatorSettings& s, double v) {
         if (!(v >= 0 && v <= 9007199254740992.0) || v != std::floor(v)) {
           return engine::Status(engine::Fail("seed must be a whole number from 0 to 2^53"));
         }
         s.seed = static_cast<std::uint64_t>(v);
         return engine::OkStatus();
       }},
  };
  return keys;
}

engine::Status ApplyViewer(AdSimulatorSettings& s, std::string_view value) {
  if (value == "auto") {
    s.simulatedViewer = true;
  } else if (value == "player") {
    s.simulatedViewer = false;
  } else {
    return engine::Fail("viewer must be auto or player, not '" + std::string(value) + "'");
  }
  return engine::OkStatus();
}

// Applies one key; the reason when the key or value is bad.
engine::Status ApplyNumber(AdSimulatorSettings& s, std::string_view key, double value) {
  for (const NumericKey& k : NumericKeys()) {
    if (k.name == key) {
      if (!std::isfinite(value)) return engine::Fail(fmt::format("{} must be a finite number", key));
      return k.set(s, value);
    }
  }
  return engine::Fail("unknown key '" + std::string(key) + "'");
}

// Weights given explicitly make up the whole mix: "watch=1" means every
// viewer watches, whatever the base or a preset said about the others.
void KeepOnlyGivenWeights(AdSimulatorSettings& s, bool watch, bool close, bool fail) {
  if (!watch && !close && !fail) return;
  if (!watch) s.watchWeight = 0;
  if (!close) s.closeEarlyWeight = 0;
  if (!fail) s.failWeight = 0;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::optional<double> ParseDouble(std::string_view text) {
  double v = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, v);
  if (ec != std::errc() || ptr != end || text.empty()) return std::nullopt;
  return v;
}

}  // namespace

double AdSimulatorSettings::Fill(AdFormat format) const {
  switch (format) {
    case AdFormat::Banner: return bannerFill;
    case AdFormat::Interstitial: return interstitialFill;
    case AdFormat::RewardedVideo: return rewardedFill;
  }
  return 0;
}

engine::Status AdSimulatorSettings::Validate() const {
  using engine::Fail;
  for (auto [name, v] : {std::pair{"banner fill", bannerFill}, std::pair{"interstitial fill", interstitialFill},
                         std::pair{"rewarded fill", rewardedFill}}) {
    if (!(v >= 0 && v <= 1)) return Fail(fmt::format("{} must be between 0 and 1", name));
  }
  if (!(loadDelayMin >= 0 && loadDelayMin <= 60) || !(loadDelayMax >= 0 && loadDelayMax <= 60)) {
    return Fail("load delays must be between 0 and 60 seconds");
  }
  if (loadDelayMin > loadDelayMax) return Fail("delay_min must not exceed delay_max");
  if (!(watchWeight >= 0) || !(closeEarlyWeight >= 0) || !(failWeight >= 0)) {
    return Fail("viewer weights must not be negative");
  }
  if (!(watchWeight + closeEarlyWeight + failWeight > 0)) return Fail("at least one viewer weight must be positive");
  if (!(adLength >= 0.1 && adLength <= 120)) return Fail("length must be between 0.1 and 120 seconds");
  if (!(closeDelay >= 0 && closeDelay <= 60)) return Fail("close_delay must be between 0 and 60 seconds");
  return engine::OkStatus();
}

std::optional<AdSimulatorSettings> AdSimulatorSettings::Preset(std::string_view name) {
  AdSimulatorSettings s;
  if (name == "realistic") return s;
  if (name == "always" || name == "close-early" || name == "fail") {
    s.bannerFill = s.interstitialFill = s.rewardedFill = 1;
    s.loadDelayMin = s.loadDelayMax = 0.5;
    s.watchWeight = name == "always" ? 1 : 0;
    s.closeEarlyWeight = name == "close-early" ? 1 : 0;
    s.failWeight = name == "fail" ? 1 : 0;
    return s;
  }
  if (name == "never") {
    s.bannerFill = s.interstitialFill = s.rewardedFill = 0;
    return s;
  }
  return std::nullopt;
}

engine::Result<AdSimulatorSettings> AdSimulatorSettings::Parse(std::string_view text, const AdSimulatorSettings& base) {
  using engine::Fail;
  if (text.size() > 1024) return Fail("the ad settings are longer than 1024 characters");
  AdSimulatorSettings s = base;
  std::string_view rest = text;
  bool any = false;
  bool watch = false, close = false, fail_ = false;
  while (true) {
    const std::size_t comma = rest.find(',');
    const std::string_view item = Trim(rest.substr(0, comma));
    if (!item.empty()) {
      any = true;
      const std::size_t eq = item.find('=');
      if (eq == std::string_view::npos) {
        auto preset = Preset(item);
        if (!preset) {
          return Fail("unknown preset '" + std::string(item) +
                      "' (always, never, realistic, close-early, fail, or key=value)");
        }
        const std::uint64_t seed = s.seed;
        s = *preset;
        s.seed = seed;  // a preset changes behaviour, not the random sequence
      } else {
        const std::string_view key = Trim(item.substr(0, eq));
        const std::string_view value = Trim(item.substr(eq + 1));
        watch |= key == "watch";
        close |= key == "close";
        fail_ |= key == "fail";
        engine::Status applied = engine::OkStatus();
        if (key == "viewer") {
          applied = ApplyViewer(s, value);
        } else if (auto number = ParseDouble(value)) {
          applied = ApplyNumber(s, key, *number);
        } else {
          applied = ApplyNumber(s, key, 0);  // reports an unknown key before a bad value
          if (applied) return Fail(fmt::format("{} needs a number, not '{}'", key, value));
        }
        if (!applied) return applied.error();
      }
    }
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  if (!any) return Fail("the ad settings are empty");
  KeepOnlyGivenWeights(s, watch, close, fail_);
  if (auto valid = s.Validate(); !valid) return valid.error();
  return s;
}

engine::Result<AdSimulatorSettings> AdSimulatorSettings::FromJson(const nlohmann::json& json,
                                                                  const AdSimulatorSettings& base) {
  using engine::Fail;
  if (!json.is_object()) return Fail("the ad settings must be a JSON object");
  AdSimulatorSettings s = base;
  if (auto it = json.find("preset"); it != json.end()) {
    if (!it->is_string()) return Fail("preset must be a string");
    auto preset = Preset(it->get<std::string>());
    if (!preset) return Fail("unknown preset '" + it->get<std::string>() + "'");
    const std::uint64_t seed = s.seed;
    s = *preset;
    s.seed = seed;
  }
  KeepOnlyGivenWeights(s, json.contains("watch"), json.contains("close"), json.contains("fail"));
  for (const auto& [key, value] : json.items()) {
    if (key == "preset") continue;
    engine::Status applied = engine::OkStatus();
    if (key == "viewer") {
      applied = value.is_string() ? ApplyViewer(s, value.get<std::string>()) : Fail("viewer must be a string");
    } else if (value.is_number()) {
      applied = ApplyNumber(s, key, value.get<double>());
    } else {
      applied = ApplyNumber(s, key, 0);
      if (applied) return Fail(key + " must be a number");
    }
    if (!applied) return applied.error();
  }
  if (auto valid = s.Validate(); !valid) return valid.error();
  return s;
}

std::string AdSimulatorSettings::ToString() const {
  return fmt::format(
      "banner={},interstitial={},rewarded={},delay_min={},delay_max={},watch={},close={},fail={},length={},"
      "close_delay={},viewer={},seed={}",
      bannerFill, interstitialFill, rewardedFill, loadDelayMin, loadDelayMax, watchWeight, closeEarlyWeight,
      failWeight, adLength, closeDelay, simulatedViewer ? "auto" : "player", seed);
}

}  // namespace kelvora::sdk
