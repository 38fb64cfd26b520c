// SPDX-License-Identifier: MIT
// UploadFile: a test-scene component for the backend's file storage — uploads a screen capture
// (or given bytes) as a PNG to an address the service hands out, keeps the id reported by the
// upload-complete message, and fetches the uploaded file back into an image.
#pragma once

#include <optional>
#include <string>

#include "engine/core/component.h"
#include "engine/core/coroutine.h"
#include "engine/core/object.h"
#include "engine/render/image.h"

namespace kelvora {

namespace sdk {
class BackendClient;
class BackendHost;
}  // namespace sdk

class UploadFile : public engine::Component {
 public:
  // Largest file fetched back by DownloadAFile.
  static constexpr std::uint64_t kMaxDownloadBytes = 16ull << 20;

  // The id of the last completed upload.
  std::string lastUploadId;
  // 200 x 200 until a download replaces it with the fetched image (at the image's size).
  engine::Image downloadedImage;
  // The backend client's host object; empty: the one in the loaded scenes.
  engine::Ref<sdk::BackendHost> backendHost;

  void Awake() override;
  void Start() override;
  void OnDestroy() override;

  void UploadScreenShot();
  // The form's file part is named `fieldName` and carries `fieldName` as its file name too;
  // `fileName` is not used.
  void UploadAFile(const std::string& uploadUrl, const std::string& fieldName, const std::string& fileName,
                   const std::string& bytes, const std::string& mimeType);
  void DownloadAFile();
  void UploadData() {}

  // Set when a download has replaced downloadedImage.
  bool hasDownloadedImage() const { return downloaded_; }

 private:
  sdk::BackendClient* Client();
  engine::Coroutine PostScreenShot(std::string uploadUrl);
  engine::Coroutine PostBytes(std::string uploadUrl, std::string fieldName, std::string bytes, std::string mimeType);
  engine::Coroutine Fetch(std::string url, std::string uploadId);

  int listenerId_ = 0;
  sdk::BackendClient* listenedClient_ = nullptr;
  bool downloaded_ = false;
};

}  // namespace kelvora
