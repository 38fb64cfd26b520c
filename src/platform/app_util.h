// SPDX-License-Identifier: MIT
// AppUtil: stateless helpers for files, screen captures, sharing and small conversions, among them
// the folding of the device identifier into the integer that picks the backend credentials.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/core/coroutine.h"
#include "engine/core/math.h"
#include "engine/render/image.h"
#include "engine/render/painter.h"

namespace engine {
class RectTransform;
}

namespace kelvora {

class AppUtil {
 public:
  // The reference layout in points, portrait.
  static constexpr float WIDTH = 1080.0f;
  static constexpr float HEIGHT = 1920.0f;
  static constexpr const char* IMAGE_FILE_NAME_SHARE = "Lumetta.png";
  static constexpr const char* IMAGE_FILE_NAME = "Lumetta1";
  static constexpr const char* IMAGE_FILE_NAME_2 = "Lumetta2";
  static inline const std::string SHARE_BEFORE_TEXT;
  static inline const std::string SHARE_AFTER_TEXT;

  // Overrides the file folder when not empty.
  static inline std::string permitFilePath;

  // h = h * 10 + (c - 48) over the UTF-16 code units of `value` (given as UTF-8), wrapping in
  // 32-bit two's complement. Non-digits fold in by the same formula; "" gives 0.
  static std::int32_t getIntFromString(std::string_view value);

  // permitFilePath when set, else the persistent data folder.
  static std::string FilePath();

  // The desktop's share sheet (DesktopShare): the image kept under <data>/shared and that folder
  // opened in the file manager, or the text and the kept file's path logged.
  static void Share(const std::string& text, const std::string& textureUrl);
  // Routines: start them on a component. A rect is in screen pixels from the bottom-left.
  static engine::Coroutine ShareWithCapture(std::string text, std::optional<engine::Rect> rect = std::nullopt);
  static engine::Coroutine ShareWithCapture(std::string text, engine::Image texture);
  static engine::Coroutine ShareWithCapture(std::string text, const engine::RectTransform& uiObject);

  // The object's rectangle on the screen, from its local position and size in reference points.
  static engine::Rect GetRect(const engine::RectTransform& uiObject);
  static engine::Vector2 GetRectPosition(const engine::RectTransform& uiObject);

  // The rectangle (or the whole screen) as an opaque RGB image; absent without a renderer.
  static std::optional<engine::Image> WriteTexture(std::optional<engine::Rect> rect = std::nullopt);
  // Point-resized by resizeScale when it is not 1; written to FilePath()/fileName ("image" when
  // empty). False when the name is not a plain file name or the write fails.
  static bool WritePNG(const engine::Image& texture, const std::string& fileName, float resizeScale = 1.0f);
  static bool WritePNGtoRect(const engine::Rect& rect, const std::string& fileName);
  // The built-in "Textures/<imageName>" written to FilePath()/<imageName>.<format>. Only PNG can
  // be encoded here: "jpg" is refused with a warning.
  static bool WriteTexture(const std::string& imageName, const std::string& format);
  static void ScreenCapture(int count, std::optional<engine::Rect> rect, const std::string& folder);
  static void RandomCapture();
  static std::optional<engine::Image> LoadTexture2D(const std::string& fileName = IMAGE_FILE_NAME);
  static std::optional<std::string> LoadBin(const std::string& path);
  static std::string AndroidSdCardFilePath();
  // Runs `action` when the back key was released this frame and no active object is tagged
  // "Dialog" (or the flag says to act anyway).
  static void DeviceBackButton(const std::function<void()>& action, bool isActionInSpiteOfDialog = false);
  static void SendAnalyticsEvent(const std::string& eventName,
                                 const nlohmann::json& data = nlohmann::json::object());

  static std::vector<float> GetListXFromVector2(const std::vector<engine::Vector2>& points);
  static std::vector<float> GetListYFromVector2(const std::vector<engine::Vector2>& points);
  // As long as `xs`; missing y values read as 0.
  static std::vector<engine::Vector2> GetListVector2FromXY(const std::vector<float>& xs, const std::vector<float>& ys);
};

}  // namespace kelvora
