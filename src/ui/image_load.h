// SPDX-License-Identifier: MIT
// Downloading a picture from a web address into a texture, for popups and raw images that show
// remote images (house ads, news).
#pragma once

#include <functional>
#include <string>

#include "engine/core/coroutine.h"
#include "engine/render/texture.h"

namespace kelvora {

// Largest picture download accepted, in bytes.
inline constexpr std::uint64_t kMaxImageDownloadBytes = 16ull << 20;
// Seconds a picture download may take.
inline constexpr double kImageDownloadTimeout = 30;

// A routine (start it on the component that shows the picture) that downloads `url` and calls
// `done` with the texture, or with an invalid texture and the reason. Only http and https
// addresses are fetched: the address may come from the backend.
engine::Coroutine DownloadTexture(std::string url, std::function<void(engine::Texture, std::string error)> done);

}  // namespace kelvora
