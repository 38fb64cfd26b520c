// SPDX-License-Identifier: MIT
// RatePopup: the rating prompt the result screen may offer after a run — a chance per run, two
// questions, the store page on "rate now", and the "Rated" mark that stops it for good.
#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <string>

#include "ui/common_popup_window.h"

namespace kelvora {

class RatePopup : public CommonPopupWindow {
 public:
  // The preference set to 1 once the player chose to rate.
  static constexpr const char* kRatedKey = "Rated";
  static constexpr const char* kTitle = "Rate";

  std::string enjoy = "Enjoying this game?";
  std::string like = "How about a rating on Store, then?";
  std::string dont_like = "Would you mind giving us some feedback?";
  std::string yes = "Yes";
  std::string no = "No";
  // Remind-later on the home scene quits the application on Android only.
  bool isAndroid = kIsAndroidBuild;

  // Opens the first question with the configured chance, unless the player has rated.
  void RandomShow();
  // Replaces each text that is given; an absent one keeps the current text.
  void SetRateText(const std::optional<std::string>& enjoyText, const std::optional<std::string>& likeText,
                   const std::optional<std::string>& dontLikeText, const std::optional<std::string>& yesText,
                   const std::optional<std::string>& noText);

  void showEnjoy();
  void showLike();
  void showUnlike();
  void RateNow();
  void RemindLater();
  void Close() { Hide(false); }

  static bool IsRated();
  // Fixes the chance draws (by default seeded from the clock).
  void SetRandomSeed(std::uint32_t seed) { random_.seed(seed); }

  void Awake() override;

 private:
#if defined(__ANDROID__)
  static constexpr bool kIsAndroidBuild = true;
#else
  static constexpr bool kIsAndroidBuild = false;
#endif
  void Ask(const std::string& body, std::function<void()> onYes, std::function<void()> onNo);
  std::mt19937 random_;
};

}  // namespace kelvora
