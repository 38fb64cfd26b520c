// SPDX-License-Identifier: MIT
// ImageDownloader: downloads into, and whole-file reads and writes of, the persistent data
// folder (song audio, level files, house-ad images), with every name relative to that folder.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/component.h"
#include "engine/net/web_request.h"
#include "engine/ui/graphic.h"

namespace kelvora {

class ImageDownloader final : public engine::Component {
 public:
  // Download kinds, compared exactly.
  static constexpr const char* kTypeAudio = "audio";
  static constexpr const char* kTypeJson = "json";
  static constexpr const char* kTypeImage = "image";

  // GET `url` and store the reply at <data folder>/<imagePath> by `type`: "audio" and "json"
  // unchanged, "image" decoded and stored as PNG, any other type not at all (still a success).
  // Returns at once; `callback` (may be empty) reports the outcome once, on a later frame.
  // Nothing is ever left under the name unless the whole file was stored. A name that would
  // leave the data folder, or an address that is not http(s), fails (null handle returned).
  static std::shared_ptr<engine::WebRequest> download(const std::string& url, const std::string& imagePath,
                                                      const std::string& type, std::function<void(bool)> callback);

  // Replaces <data folder>/<filePath> with `text`; false (logged) when it cannot.
  static bool writeText(const std::string& filePath, const std::string& text);
  // The whole text of <data folder>/<name>; empty (logged) when missing or unreadable.
  static std::string loadText(const std::string& name);
  static bool isFileExist(const std::string& fileName);
  // The whole image of <data folder>/<imageName> as a sprite; none (logged) for an empty,
  // missing or undecodable file, or when there is no renderer.
  static std::optional<engine::Sprite> loadSprite(const std::string& imageName);
  // Reads <data folder> + imageName with no separator added (callers pass "/name.png") and puts
  // the texture on `target`; false for an empty, missing or undecodable file.
  static bool loadImage(engine::RawImage* target, const std::string& imageName);
  // Makes root/folderName (and missing parents) unless it exists.
  static void CreateFolder(const std::string& folderName, const std::string& root);

  // A name from outside (a song id, a file id, an image id) that may become one file name: not
  // empty, no separator, no "..", no NUL.
  static bool IsSafeName(std::string_view name);
  // A relative name (leading separators allowed) that stays inside the folder it is joined to.
  static bool IsSafeRelativeName(std::string_view name);
  // <data folder>/<name>, or none (with an error logged) when the name could leave it.
  static std::optional<std::string> DataFilePath(const std::string& name);
};

}  // namespace kelvora
