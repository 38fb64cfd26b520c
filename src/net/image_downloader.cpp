// SPDX-License-Identifier: MIT
// Downloads to and file access in the persistent data folder.
#include "net/image_downloader.h"

#include <cstdio>
#include <filesystem>

#include "core/custom_debug.h"
#include "core/delayed_function.h"
#include "engine/app/application.h"
#include "engine/core/coroutine.h"
#include "engine/core/debug.h"
#include "engine/core/file_util.h"
#include "engine/render/image.h"
#include "engine/render/renderer.h"

namespace kelvora {

namespace {

bool IsHttpUrl(std::string_view url) {
  auto starts = [&](std::string_view p) {
    if (url.size() < p.size()) return false;
    for (std::size_t i = 0; i < p.size(); ++i) {
      if (std::tolower(static_cast<unsigned char>(url[i])) != p[i]) return false;
    }
    return true;
  };
  return starts("http://") || starts("https://");
}

// Where an image reply waits to be decoded: hidden, beside its target, unique per download, so
// two downloads of one image never decode each other's bytes.
std::string ImageStagingPath(const std::string& target) {
  static std::uint64_t counter = 0;
  const std::filesystem::path p(target);
  return (p.parent_path() / ("." + p.filename().string() + "." + std::to_string(++counter) + ".download")).string();
}

void Report(const std::function<void(bool)>& callback, bool ok) {
  if (callback) callback(ok);
}

// Runs `routine` on the shared routine runner, which outlives scene changes.
void RunShared(std::function<engine::Coroutine()> routine) {
  if (DelayedFunction* runner = DelayedFunction::Instance()) {
    runner->StartCoroutine(std::move(routine));
  } else {
    engine::Debug::LogError("ImageDownloader :: no routine runner; download dropped");
  }
}

std::optional<std::string> StoreImage(const std::string& stagingPath, const std::string& fullPath) {
  auto image = engine::LoadImageFile(stagingPath);
  std::error_code ec;
  std::filesystem::remove(stagingPath, ec);
  if (!image) return "not an image: " + image.error().message;
  if (auto saved = engine::SavePng(*image, fullPath); !saved) return saved.error().message;
  return std::nullopt;
}

engine::Coroutine DownloadRoutine(std::shared_ptr<engine::WebRequest> request, std::string imagePath, std::string type,
                                  std::string fullPath, std::string stagingPath,
                                  std::function<void(bool)> callback) {
  co_await std::static_pointer_cast<engine::AsyncOperation>(request);
  if (!request->succeeded()) {
    engine::Debug::LogError("Download error :: " + request->url() + " :: " + request->error());
    if (!stagingPath.empty()) {
      std::error_code ec;
      std::filesystem::remove(stagingPath, ec);
    }
    Report(callback, false);
    co_return;
  }
  CustomDebug::Log("Download 100%, save image to disc ...");
  if (type == ImageDownloader::kTypeImage) {
    if (auto why = StoreImage(stagingPath, fullPath)) {
      engine::Debug::LogError("Download error :: cannot store " + fullPath + " :: " + *why);
      Report(callback, false);
      co_return;
    }
  } else if (type != ImageDownloader::kTypeAudio && type != ImageDownloader::kTypeJson) {
    engine::Debug::LogWarning("Download :: unknown type '" + type + "', nothing stored for " + imagePath);
  }
  // "audio" and "json" were written by the request itself, through a temporary file.
  Report(callback, true);
  CustomDebug::Log("Downloaded finish" + fullPath);
}

}  // namespace

bool ImageDownloader::IsSafeName(std::string_view name) {
  if (name.empty() || name == "." || name.find("..") != std::string_view::npos) return false;
  return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

bool ImageDownloader::IsSafeRelativeName(std::string_view name) {
  const auto start = name.find_first_not_of('/');
  if (start == std::string_view::npos) return false;
  return engine::IsSafeRelativePath(name.substr(start));
}

std::optional<std::string> ImageDownloader::DataFilePath(const std::string& name) {
  if (!IsSafeRelativeName(name)) {
    engine::Debug::LogError("ImageDownloader :: refused file name outside the data folder :: " + name);
    return std::nullopt;
  }
  return engine::Application::persistentDataPath() + "/" + name;
}

std::shared_ptr<engine::WebRequest> ImageDownloader::download(const std::string& url, const std::string& imagePath,
                                                              const std::string& type,
                                                              std::function<void(bool)> callback) {
  CustomDebug::Log("Downloading...");
  CustomDebug::Log("URL :: " + url);
  auto fullPath = DataFilePath(imagePath);
  if (!fullPath || !IsHttpUrl(url)) {
    if (fullPath) engine::Debug::LogError("Download error :: not an http(s) address :: " + url);
    // Failures arrive on a later frame, like every network outcome.
    RunShared([callback = std::move(callback)]() -> engine::Coroutine {
      co_await engine::NextFrame{};
      Report(callback, false);
    });
    return nullptr;
  }
  auto request = engine::WebRequest::Get(url);
  std::string stagingPath;
  if (type == kTypeAudio || type == kTypeJson) {
    request->SetDownloadFile(*fullPath);
  } else if (type == kTypeImage) {
    stagingPath = ImageStagingPath(*fullPath);
    request->SetDownloadFile(stagingPath);
  }
  request->Send();
  RunShared([=]() -> engine::Coroutine {
    return DownloadRoutine(request, imagePath, type, *fullPath, stagingPath, callback);
  });
  return request;
}

bool ImageDownloader::writeText(const std::string& filePath, const std::string& text) {
  auto path = DataFilePath(filePath);
  if (!path) return false;
  if (auto written = engine::WriteFileAtomically(*path, text); !written) {
    engine::Debug::LogError("writeText :: " + *path + " :: " + written.error().message);
    return false;
  }
  return true;
}

std::string ImageDownloader::loadText(const std::string& name) {
  auto path = DataFilePath(name);
  if (!path) return {};
  auto text = engine::ReadFile(*path);
  if (!text) {
    engine::Debug::LogError("loadText :: Could not read file: " + *path);
    return {};
  }
  return std::move(*text);
}

bool ImageDownloader::isFileExist(const std::string& fileName) {
  auto path = DataFilePath(fileName);
  return path && engine::FileExists(*path);
}

std::optional<engine::Sprite> ImageDownloader::loadSprite(const std::string& imageName) {
  auto path = DataFilePath(imageName);
  if (!path) return std::nullopt;
  auto image = engine::LoadImageFile(*path);
  if (!image) {
    engine::Debug::LogError("loadSprite :: " + *path + " :: " + image.error().message);
    return std::nullopt;
  }
  engine::Renderer* renderer = engine::Renderer::Current();
  if (!renderer) {
    engine::Debug::LogError("loadSprite :: no renderer for " + *path);
    return std::nullopt;
  }
  auto texture = renderer->CreateTexture(*image);
  if (!texture) {
    engine::Debug::LogError("loadSprite :: " + *path + " :: " + texture.error().message);
    return std::nullopt;
  }
  engine::Sprite sprite;
  sprite.texture = *texture;
  sprite.uv = {0, 0, 1, 1};  // the whole image; it is drawn centred in its rectangle
  return sprite;
}

bool ImageDownloader::loadImage(engine::RawImage* target, const std::string& imageName) {
  // The name is appended as given (no separator), but may still not climb out or hide a NUL.
  if (!IsSafeRelativeName(imageName)) {
    engine::Debug::LogError("loadImage :: refused file name :: " + imageName);
    return false;
  }
  const std::string path = engine::Application::persistentDataPath() + imageName;
  auto image = engine::LoadImageFile(path);
  if (!image) {
    engine::Debug::LogError("loadImage :: " + path + " :: " + image.error().message);
    return false;
  }
  engine::Renderer* renderer = engine::Renderer::Current();
  if (!renderer || !target) return false;
  auto texture = renderer->CreateTexture(*image);
  if (!texture) {
    engine::Debug::LogError("loadImage :: " + path + " :: " + texture.error().message);
    return false;
  }
  target->texture = *texture;
  return true;
}

void ImageDownloader::CreateFolder(const std::string& folderName, const std::string& root) {
  if (!IsSafeRelativeName(folderName)) {
    engine::Debug::LogError("CreateFolder :: refused folder name :: " + folderName);
    return;
  }
  const std::string path = root + "/" + folderName;
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return;
  if (auto made = engine::MakeDirectories(path); !made) {
    engine::Debug::LogError("CreateFolder :: " + path + " :: " + made.error().message);
  }
}

}  // namespace kelvora
