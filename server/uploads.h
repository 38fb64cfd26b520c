// SPDX-License-Identifier: MIT
// File uploads: per-player upload addresses (signed, expiring), the multipart POST that stores a
// PNG in the file store, upload status for the client's upload-complete message, and
// signed addresses to fetch an uploaded file again.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/api.h"
#include "server/http_types.h"
#include "server/result.h"

namespace kelvora::server {

// Signed endpoints (session required) of the upload flow.
inline constexpr const char* kUploadUrlPath = "/v1/uploads/url";
inline constexpr const char* kUploadStatusPath = "/v1/uploads/status";
inline constexpr const char* kUploadedUrlPath = "/v1/uploads/file-url";
// Prefix of the upload and download addresses (URL-signed, no session).
inline constexpr const char* kUploadFilesPrefix = "/files/uploads/";
// Bytes a multipart body may carry beyond the file itself (boundaries, part headers, fields).
inline constexpr std::size_t kUploadFormOverhead = 64 * 1024;
// Parts of one multipart body.
inline constexpr std::size_t kMaxFormParts = 16;

bool IsUploadEndpoint(std::string_view path);
bool IsUploadFilePath(std::string_view path);

// A signed upload request of the player `playerId` (session already checked).
HttpResponse HandleUploadEndpoint(const ApiOptions& options, const std::string& path, const HttpRequest& request,
                                  Store& store, const std::string& playerId, std::int64_t now);
// POST: stores the upload; GET/HEAD: serves an uploaded file.
HttpResponse HandleUploadFile(const ApiOptions& options, const HttpRequest& request, Store& store, std::int64_t now);

// One part of a multipart/form-data body.
struct FormPart {
  std::string name;
  std::optional<std::string> fileName;  // present for file parts
  std::string contentType;              // empty when the part gave none
  std::string data;
};
// The parts of `body` for the Content-Type header `contentType`; INVALID_ARGUMENT when it is
// not multipart/form-data with a boundary, malformed, or has more than kMaxFormParts parts.
Result<std::vector<FormPart>> ParseMultipart(std::string_view contentType, std::string_view body);

// Removes what interrupted writes left under the files folder: upload parts (".part") and
// temporary names of replaced or linked files, once older than `maxAgeSeconds` (several nodes
// may share the folder, so a young one may still be in use). Returns how many went.
int RemoveStaleFileParts(const std::string& filesDir, std::int64_t maxAgeSeconds);

// True when `bytes` are a complete PNG file: signature, a first IHDR chunk with a size within
// 1..16384 on each side, and the closing IEND chunk.
bool LooksLikePng(std::string_view bytes);

}  // namespace kelvora::server
