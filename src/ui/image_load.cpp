// SPDX-License-Identifier: MIT
#include "ui/image_load.h"

#include <atomic>
#include <filesystem>
#include <system_error>
#include <unistd.h>

#include "engine/core/text.h"
#include "engine/net/web_request.h"
#include "engine/render/image.h"
#include "engine/render/renderer.h"

namespace kelvora {

namespace {

std::string TempImagePath() {
  static std::atomic<unsigned> counter{0};
  std::error_code ec;
  std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
  if (ec) dir = ".";
  return (dir / ("kelvora-image-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".img"))
      .string();
}

bool IsWebAddress(const std::string& url) {
  const std::string lower = engine::text::ToLower(url.substr(0, 8));
  return lower.starts_with("http://") || lower.starts_with("https://");
}

}  // namespace

engine::Coroutine DownloadTexture(std::string url, std::function<void(engine::Texture, std::string)> done) {
  if (!IsWebAddress(url)) {
    if (done) done({}, "not a web address");
    co_return;
  }
  const std::string path = TempImagePath();
  auto request = engine::WebRequest::Get(url);
  request->SetTimeout(kImageDownloadTimeout);
  request->SetMaxResponseBytes(kMaxImageDownloadBytes);
  request->SetDownloadFile(path);
  co_await std::shared_ptr<engine::AsyncOperation>(request->Send());
  engine::Texture texture;
  std::string error = request->error();
  if (request->succeeded()) {
    if (auto image = engine::LoadImageFile(path); !image) {
      error = image.error().message;
    } else if (engine::Renderer* r = engine::Renderer::Current()) {
      auto made = r->CreateTexture(*image);
      if (made)
        texture = *made;
      else
        error = made.error().message;
    } else {
      error = "no renderer";
    }
  }
  std::error_code ec;
  std::filesystem::remove(path, ec);
  if (done) done(texture, texture.valid() ? std::string() : error);
}

}  // namespace kelvora
