// SPDX-License-Identifier: MIT
// A headless host on a temporary folder for the render tests, plus helpers
// to build a camera and read pixels of a captured frame.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "engine/host/host.h"
#include "engine/core/game_object.h"
#include "engine/render/camera.h"
#include "engine/render/renderer.h"

namespace kelvora::render_test {

inline std::string MakeTempFolder() {
  std::string templ = (std::filesystem::temp_directory_path() / "kelvora-render-XXXXXX").string();
  if (!mkdtemp(templ.data())) ADD_FAILURE() << "mkdtemp failed";
  return templ;
}

class RenderHost {
 public:
  explicit RenderHost(engine::HostOptions options = {}) : dir_(MakeTempFolder()) {
    options.headless = true;
    options.dataDir = dir_ + "/data";
    options.contentDir = KELVORA_TEST_CONTENT_DIR;
    options.language = "English";
    options.deviceId = "render-test";
    auto host = engine::Host::Create(options);
    if (host)
      host_ = std::move(*host);
    else
      ADD_FAILURE() << host.error().message;
  }
  ~RenderHost() {
    host_.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  engine::Host& host() { return *host_; }
  engine::Runtime& runtime() { return host_->runtime(); }
  engine::Renderer& renderer() { return host_->renderer(); }
  const std::string& dir() const { return dir_; }
  void Reset() { host_.reset(); }

 private:
  std::string dir_;
  std::unique_ptr<engine::Host> host_;
};

// A camera at the origin looking along +z, with a plain background.
inline engine::Camera& MakeCamera(float fov = 60, engine::Vector3 at = {}, engine::Vector3 euler = {}) {
  auto& go = engine::GameObject::Create("Main Camera");
  go.tag = "MainCamera";
  go.transform().localPosition = at;
  go.transform().localRotation = engine::Quaternion::Euler(euler);
  auto& cam = go.AddComponent<engine::Camera>();
  cam.fieldOfView = fov;
  cam.backgroundColor = engine::Color::black();
  return cam;
}

// Pixel (x, y) with the bottom-left origin, as 0..255 channels.
struct Rgba {
  int r, g, b, a;
};
inline Rgba PixelAt(const engine::Image& image, int x, int yFromBottom) {
  const engine::Color c = image.GetPixel(x, image.height - 1 - yFromBottom);
  return {static_cast<int>(c.r * 255 + 0.5f), static_cast<int>(c.g * 255 + 0.5f), static_cast<int>(c.b * 255 + 0.5f),
          static_cast<int>(c.a * 255 + 0.5f)};
}

MATCHER_P4(IsRgb, r, g, b, tolerance, "") {
  return std::abs(arg.r - r) <= tolerance && std::abs(arg.g - g) <= tolerance && std::abs(arg.b - b) <= tolerance;
}

inline std::ostream& operator<<(std::ostream& os, const Rgba& c) {
  return os << "rgba(" << c.r << ", " << c.g << ", " << c.b << ", " << c.a << ")";
}

}  // namespace kelvora::render_test
