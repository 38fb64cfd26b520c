// SPDX-License-Identifier: MIT
// AppUtil: conversions, files, captures and sharing.
#include "platform/app_util.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "engine/app/application.h"
#include "engine/core/debug.h"
#include "engine/core/file_util.h"
#include "engine/core/game_object.h"
#include "engine/core/transform.h"
#include "engine/input/input.h"
#include "engine/render/renderer.h"
#include "engine/resources/resources.h"
#include "platform/desktop_share.h"
#include "sdk/sdk_services.h"

namespace kelvora {

namespace {

// UTF-16 code units of UTF-8 text; a malformed sequence counts as one U+FFFD.
std::vector<std::uint16_t> Utf16Units(std::string_view s) {
  std::vector<std::uint16_t> out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::uint32_t cp = 0xFFFD;
    std::size_t len = 1;
    if (b < 0x80) {
      cp = b;
    } else {
      const int extra = (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : 0;
      if (extra > 0 && s.size() - i > static_cast<std::size_t>(extra)) {
        std::uint32_t v = b & (0x3Fu >> extra);  // lead byte's payload bits
        bool ok = true;
        for (int k = 1; ok && k <= extra; ++k) {
          const auto c = static_cast<unsigned char>(s[i + k]);
          ok = (c & 0xC0) == 0x80;
          v = (v << 6) | (c & 0x3F);
        }
        static constexpr std::uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        if (ok && v >= kMin[extra] && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF)) {
          cp = v;
          len = static_cast<std::size_t>(extra) + 1;
        }
      }
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<std::uint16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<std::uint16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<std::uint16_t>(cp));
    }
    i += len;
  }
  return out;
}

// A plain file name: no folders, nothing that climbs out of the target folder.
bool IsPlainFileName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\\') == std::string::npos && name.find('\0') == std::string::npos;
}

std::optional<engine::Image> CaptureScreen() {
  auto* renderer = engine::Renderer::Current();
  if (!renderer) return std::nullopt;
  auto image = renderer->CaptureFrame();
  if (!image) {
    engine::Debug::LogWarning("AppUtil: cannot capture the screen: " + image.error().message);
    return std::nullopt;
  }
  return std::move(*image);
}

// The whole screen as a PNG in the persistent data folder, as the engine's screenshot does.
bool SaveScreenshot(const std::string& path) {
  auto image = AppUtil::WriteTexture(std::nullopt);
  if (!image) return false;
  if (auto saved = engine::SavePng(*image, path); !saved) {
    engine::Debug::LogWarning("AppUtil: cannot write " + path + ": " + saved.error().message);
    return false;
  }
  return true;
}

}  // namespace

std::int32_t AppUtil::getIntFromString(std::string_view value) {
  std::uint32_t h = 0;  // unsigned: wrapping is defined, and equals two's complement
  for (std::uint16_t c : Utf16Units(value)) h = h * 10u + (static_cast<std::uint32_t>(c) - 48u);
  return static_cast<std::int32_t>(h);
}

std::string AppUtil::FilePath() {
  return permitFilePath.empty() ? engine::Application::persistentDataPath() : permitFilePath;
}

void AppUtil::Share(const std::string& text, const std::string& textureUrl) {
  DesktopShare::Share(SHARE_BEFORE_TEXT + text + SHARE_AFTER_TEXT, textureUrl, engine::Application::persistentDataPath(),
                      DesktopEnvironment::Current());
}

engine::Coroutine AppUtil::ShareWithCapture(std::string text, std::optional<engine::Rect> rect) {
  co_await engine::WaitForEndOfFrame{};
  // The whole screen goes where the screenshot facility puts it, the data folder, which is not
  // FilePath() when permitFilePath is set: share the file that was written, not a stale one.
  std::string shared = FilePath() + "/" + IMAGE_FILE_NAME_SHARE;
  if (rect) {
    WritePNGtoRect(*rect, IMAGE_FILE_NAME_SHARE);
  } else {
    shared = engine::Application::persistentDataPath() + "/" + IMAGE_FILE_NAME_SHARE;
    SaveScreenshot(shared);
  }
  co_await engine::WaitForEndOfFrame{};
  Share(text, shared);
}

engine::Coroutine AppUtil::ShareWithCapture(std::string text, engine::Image texture) {
  WritePNG(texture, IMAGE_FILE_NAME_SHARE, 1.0f);
  co_await engine::WaitForEndOfFrame{};
  Share(text, FilePath() + "/" + IMAGE_FILE_NAME_SHARE);
}

engine::Coroutine AppUtil::ShareWithCapture(std::string text, const engine::RectTransform& uiObject) {
  // The rectangle is taken now: the object may be gone by the end of the frame.
  return ShareWithCapture(std::move(text), std::optional<engine::Rect>(GetRect(uiObject)));
}

engine::Rect AppUtil::GetRect(const engine::RectTransform& uiObject) {
  const float W = static_cast<float>(engine::Screen::width());
  const float H = static_cast<float>(engine::Screen::height());
  const engine::Vector2 p = GetRectPosition(uiObject);
  return {p.x, p.y, uiObject.sizeDelta.x * W / WIDTH, uiObject.sizeDelta.y * H / HEIGHT};
}

engine::Vector2 AppUtil::GetRectPosition(const engine::RectTransform& uiObject) {
  const float W = static_cast<float>(engine::Screen::width());
  const float H = static_cast<float>(engine::Screen::height());
  const float x = uiObject.anchoredPosition.x + uiObject.localPosition.x;
  const float y = uiObject.anchoredPosition.y + uiObject.localPosition.y;
  return {(x + WIDTH / 2) * W / WIDTH, (y + HEIGHT / 2) * H / HEIGHT};
}

std::optional<engine::Image> AppUtil::WriteTexture(std::optional<engine::Rect> rect) {
  auto screen = CaptureScreen();
  if (!screen) return std::nullopt;
  int x0 = 0, y0 = 0, w = screen->width, h = screen->height;  // y0 from the top
  if (rect) {
    const engine::Rect r = engine::Rect::Intersect(
        *rect, {0, 0, static_cast<float>(screen->width), static_cast<float>(screen->height)});
    x0 = static_cast<int>(std::floor(r.x));
    w = std::max(0, static_cast<int>(std::floor(r.xMax())) - x0);
    const int bottom = static_cast<int>(std::floor(r.y));
    h = std::max(0, static_cast<int>(std::floor(r.yMax())) - bottom);
    y0 = screen->height - bottom - h;
  }
  if (w <= 0 || h <= 0) return std::nullopt;
  engine::Image out;
  out.width = w;
  out.height = h;
  out.pixels.resize(static_cast<std::size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const std::size_t src = (static_cast<std::size_t>(y0 + y) * screen->width + (x0 + x)) * 4;
      const std::size_t dst = (static_cast<std::size_t>(y) * w + x) * 4;
      std::copy_n(&screen->pixels[src], 3, &out.pixels[dst]);
      out.pixels[dst + 3] = 255;  // RGB: no alpha
    }
  }
  return out;
}

bool AppUtil::WritePNG(const engine::Image& texture, const std::string& fileName, float resizeScale) {
  const std::string name = fileName.empty() ? "image" : fileName;
  if (!IsPlainFileName(name)) {
    engine::Debug::LogWarning("AppUtil: refusing to write the file name " + name);
    return false;
  }
  const engine::Image* image = &texture;
  engine::Image resized;
  if (resizeScale != 1.0f) {
    const int w = static_cast<int>(texture.width * resizeScale);
    const int h = static_cast<int>(texture.height * resizeScale);
    if (!(resizeScale > 0) || w <= 0 || h <= 0 || w > engine::kMaxImageSide || h > engine::kMaxImageSide) {
      engine::Debug::LogWarning("AppUtil: bad resize scale for " + name);
      return false;
    }
    resized.width = w;
    resized.height = h;
    resized.pixels.resize(static_cast<std::size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y) {
      const int sy = std::min(texture.height - 1, static_cast<int>(y / resizeScale));
      for (int x = 0; x < w; ++x) {
        const int sx = std::min(texture.width - 1, static_cast<int>(x / resizeScale));
        std::copy_n(&texture.pixels[(static_cast<std::size_t>(sy) * texture.width + sx) * 4], 4,
                    &resized.pixels[(static_cast<std::size_t>(y) * w + x) * 4]);
      }
    }
    image = &resized;
  }
  const std::string path = FilePath() + "/" + name;
  if (auto saved = engine::SavePng(*image, path); !saved) {
    engine::Debug::LogWarning("AppUtil: cannot write " + path + ": " + saved.error().message);
    return false;
  }
  return true;
}

bool AppUtil::WritePNGtoRect(const engine::Rect& rect, const std::string& fileName) {
  auto image = WriteTexture(rect);
  return image && WritePNG(*image, fileName, 1.0f);
}

bool AppUtil::WriteTexture(const std::string& imageName, const std::string& format) {
  if (format == "jpg") {
    engine::Debug::LogWarning("AppUtil: JPEG encoding is not available; " + imageName + " not written");
    return false;
  }
  if (!IsPlainFileName(imageName)) return false;
  const auto source = engine::Resources::Store().Locate("Textures/" + imageName, {".png", ".jpg", ".jpeg"});
  if (!source) {
    engine::Debug::LogWarning("AppUtil: no built-in texture Textures/" + imageName);
    return false;
  }
  auto image = engine::LoadImageFile(*source);
  if (!image) {
    engine::Debug::LogWarning("AppUtil: cannot read Textures/" + imageName + ": " + image.error().message);
    return false;
  }
  return WritePNG(*image, imageName + "." + format, 1.0f);
}

void AppUtil::ScreenCapture(int count, std::optional<engine::Rect> rect, const std::string& folder) {
  engine::Debug::Log("Captrue screenshots: " + std::to_string(count));
  const std::string name = folder + "screenshot_" + std::to_string(count) + ".png";
  if (rect) {
    WritePNGtoRect(*rect, name);
  } else if (engine::IsSafeRelativePath(name)) {
    SaveScreenshot(engine::Application::persistentDataPath() + "/" + name);
  }
}

void AppUtil::RandomCapture() {
  engine::Debug::Log("Random capture ");
  static thread_local std::mt19937 rng{std::random_device{}()};
  ScreenCapture(std::uniform_int_distribution<int>(0, 9999)(rng), std::nullopt, "");
}

std::optional<engine::Image> AppUtil::LoadTexture2D(const std::string& fileName) {
  auto image = engine::LoadImageFile(FilePath() + "/" + fileName);
  if (!image) return std::nullopt;
  return std::move(*image);
}

std::optional<std::string> AppUtil::LoadBin(const std::string& path) { return engine::ReadFile(path); }

std::string AppUtil::AndroidSdCardFilePath() {
  return "/mnt/sdcard/Android/data/" + engine::Application::identifier() + "/files";
}

void AppUtil::DeviceBackButton(const std::function<void()>& action, bool isActionInSpiteOfDialog) {
  if (!engine::Input::GetKeyUp(engine::KeyCode::Escape)) return;
  if (isActionInSpiteOfDialog || engine::GameObject::FindGameObjectsWithTag("Dialog").empty()) {
    if (action) action();
  }
}

void AppUtil::SendAnalyticsEvent(const std::string& eventName, const nlohmann::json& data) {
#ifndef NDEBUG
  (void)data;
  engine::Debug::Log(eventName);
#else
  sdk::SdkServices::Get().analytics().CustomEvent(eventName, data);
#endif
}

std::vector<float> AppUtil::GetListXFromVector2(const std::vector<engine::Vector2>& points) {
  std::vector<float> out;
  out.reserve(points.size());
  for (const auto& p : points) out.push_back(p.x);
  return out;
}

std::vector<float> AppUtil::GetListYFromVector2(const std::vector<engine::Vector2>& points) {
  std::vector<float> out;
  out.reserve(points.size());
  for (const auto& p : points) out.push_back(p.y);
  return out;
}

std::vector<engine::Vector2> AppUtil::GetListVector2FromXY(const std::vector<float>& xs, const std::vector<float>& ys) {
  std::vector<engine::Vector2> out;
  out.reserve(xs.size());
  for (std::size_t i = 0; i < xs.size(); ++i) out.push_back({xs[i], i < ys.size() ? ys[i] : 0.0f});
  return out;
}

}  // namespace kelvora
