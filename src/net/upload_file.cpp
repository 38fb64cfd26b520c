// SPDX-License-Identifier: MIT
// UploadFile: upload address, capture, multipart POST, upload-complete id, and the fetch back.
#include "net/upload_file.h"

#include <filesystem>
#include <vector>

#include "engine/app/application.h"
#include "engine/core/debug.h"
#include "engine/core/runtime.h"
#include "engine/net/web_request.h"
#include "net/image_downloader.h"
#include "platform/app_util.h"
#include "sdk/backend/backend_host.h"

namespace kelvora {
namespace {

bool IsHttpAddress(const std::string& url) { return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0; }

void LogOutcome(const engine::WebRequest& request) {
  if (!request.error().empty()) {
    engine::Debug::Log(request.error());
  } else {
    engine::Debug::Log(request.text());
  }
}

}  // namespace

void UploadFile::Awake() {
  downloadedImage.width = 200;
  downloadedImage.height = 200;
  downloadedImage.pixels.assign(200 * 200 * 4, 0);
}

sdk::BackendClient* UploadFile::Client() {
  if (!backendHost) backendHost = engine::FindObjectOfType<sdk::BackendHost>();
  return backendHost ? backendHost->client() : nullptr;
}

void UploadFile::Start() {
  sdk::BackendClient* client = Client();
  if (!client) {
    engine::Debug::LogWarning("UploadFile: no backend client to hear upload-complete messages from");
    return;
  }
  engine::Ref<UploadFile> self(this);
  listenedClient_ = client;
  listenerId_ = client->AddUploadCompleteListener([self](const sdk::BackendJson& message) {
    if (!self) return;
    auto it = message.find("uploadId");
    if (it == message.end() || !it->is_string()) return;
    self->lastUploadId = it->get<std::string>();
    engine::Debug::Log("UploadFile: upload complete, uploadId " + self->lastUploadId);
  });
}

void UploadFile::OnDestroy() {
  // The host may have gone first; its client then went with it.
  if (listenerId_ && backendHost && backendHost->client() == listenedClient_) {
    listenedClient_->RemoveUploadCompleteListener(listenerId_);
  }
  listenerId_ = 0;
  listenedClient_ = nullptr;
}

void UploadFile::UploadScreenShot() {
  sdk::BackendClient* client = Client();
  if (!client) {
    engine::Debug::LogWarning("UploadFile: no backend client");
    return;
  }
  engine::Ref<UploadFile> self(this);
  client->GetUploadUrl([self](const sdk::UploadUrlResponse& response) {
    if (!self) return;
    if (response.HasErrors()) {
      engine::Debug::LogWarning("UploadFile: no upload address: " + response.ErrorCode());
      return;
    }
    self->StartCoroutine(self->PostScreenShot(response.uploadUrl));
  });
}

engine::Coroutine UploadFile::PostScreenShot(std::string uploadUrl) {
  co_await engine::WaitForEndOfFrame{};
  if (!IsHttpAddress(uploadUrl)) {
    engine::Debug::LogWarning("UploadFile: refused upload address " + uploadUrl);
    co_return;
  }
  auto capture = AppUtil::WriteTexture(std::nullopt);
  if (!capture) {
    engine::Debug::LogWarning("UploadFile: the screen could not be captured");
    co_return;
  }
  auto png = engine::EncodePng(*capture);
  capture.reset();
  if (!png) {
    engine::Debug::LogWarning("UploadFile: the capture could not be encoded: " + png.error().message);
    co_return;
  }
  auto request = engine::WebRequest::PostMultipart(
      uploadUrl, {engine::MultipartSection::Field("somefield", "somedata"),
                  engine::MultipartSection::File("file", "hehe.png", std::move(*png), "image/png")});
  co_await request->Send();
  LogOutcome(*request);
}

void UploadFile::UploadAFile(const std::string& uploadUrl, const std::string& fieldName, const std::string&,
                             const std::string& bytes, const std::string& mimeType) {
  StartCoroutine(PostBytes(uploadUrl, fieldName, bytes, mimeType));
}

engine::Coroutine UploadFile::PostBytes(std::string uploadUrl, std::string fieldName, std::string bytes,
                                        std::string mimeType) {
  co_await engine::WaitForEndOfFrame{};
  if (!IsHttpAddress(uploadUrl)) {
    engine::Debug::LogWarning("UploadFile: refused upload address " + uploadUrl);
    co_return;
  }
  auto request = engine::WebRequest::PostMultipart(
      uploadUrl, {engine::MultipartSection::Field("somefield", "somedata"),
                  engine::MultipartSection::File(fieldName, fieldName, std::move(bytes), mimeType)});
  co_await request->Send();
  LogOutcome(*request);
}

void UploadFile::DownloadAFile() {
  sdk::BackendClient* client = Client();
  if (!client) {
    engine::Debug::LogWarning("UploadFile: no backend client");
    return;
  }
  if (lastUploadId.empty()) {
    engine::Debug::LogWarning("UploadFile: nothing uploaded yet");
    return;
  }
  engine::Ref<UploadFile> self(this);
  const std::string uploadId = lastUploadId;
  client->GetUploadedUrl(uploadId, [self, uploadId](const sdk::UploadedUrlResponse& response) {
    if (!self) return;
    if (response.HasErrors()) {
      engine::Debug::LogWarning("UploadFile: no address for upload " + uploadId + ": " + response.ErrorCode());
      return;
    }
    self->StartCoroutine(self->Fetch(response.url, uploadId));
  });
}

engine::Coroutine UploadFile::Fetch(std::string url, std::string uploadId) {
  // The id came from the service; it still names a file of ours only if it is a plain name.
  if (!IsHttpAddress(url) || !ImageDownloader::IsSafeName(uploadId)) {
    engine::Debug::LogWarning("UploadFile: refused download of " + uploadId);
    co_return;
  }
  const std::string path = engine::Application::persistentDataPath() + "/uploaded_" + uploadId + ".png";
  auto request = engine::WebRequest::Get(url);
  request->SetMaxResponseBytes(kMaxDownloadBytes);
  request->SetDownloadFile(path);
  co_await request->Send();
  if (!request->succeeded()) {
    LogOutcome(*request);
    co_return;
  }
  auto image = engine::LoadImageFile(path);
  std::error_code ec;
  std::filesystem::remove(path, ec);
  if (!image) {
    engine::Debug::LogWarning("UploadFile: the downloaded file is not an image: " + image.error().message);
    co_return;
  }
  downloadedImage = std::move(*image);
  downloaded_ = true;
}

}  // namespace kelvora
