// SPDX-License-Identifier: MIT
// ImagePackLoader: loads the test picture onto its own raw image.
#include "net/image_pack_loader.h"

#include "engine/core/debug.h"
#include "engine/core/game_object.h"
#include "engine/ui/graphic.h"
#include "net/image_downloader.h"

namespace kelvora {

void ImagePackLoader::Start() {
  const bool loaded = ImageDownloader::loadImage(GetComponent<engine::RawImage>(), "/test.png");
  engine::Debug::Log(std::string("Load image:") + (loaded ? "True" : "False"));
}

}  // namespace kelvora
