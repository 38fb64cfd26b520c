// SPDX-License-Identifier: MIT
// The built-in resources of advertisements and prompts: the rating dialog, the revival popup,
// the house-ad popup and the cross-promotion list cell, as prefab builders.
#pragma once

namespace engine {
class ResourceStore;
}

namespace kelvora {

// A scene's popup manager makes these from templates of the same name
// (UITemplate::FromResource(kRatePopupResource)).
inline constexpr const char* kRatePopupResource = "RatePopup";
inline constexpr const char* kRevivalPopupResource = "RevivalPopup";
// Made by AdsModule itself under its own object (with its own canvas).
inline constexpr const char* kAdsModulePopupResource = "AdsModulePopup";
// The home list's cross-promotion cell.
inline constexpr const char* kOtherGamesAdsResource = "OtherGamesAds";

// Registers every builder with `store` (the app at start; tests on their own host).
void RegisterAdsResources(engine::ResourceStore& store);

}  // namespace kelvora
