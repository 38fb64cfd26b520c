// SPDX-License-Identifier: MIT
// Upload addresses, the multipart store of PNG files under <files>/uploads/<player>/<id>.png,
// upload status and download addresses. Ids and player ids are checked as safe ids before they
// become parts of a path; addresses are HMAC-signed with the server URL key, and an upload
// address cannot be used to download or the other way round.
#include "server/uploads.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <filesystem>

#include "engine/core/file_util.h"
#include "server/crypto.h"
#include "server/file_store.h"
#include "server/json_args.h"

namespace kelvora::server {
namespace {

namespace fs = std::filesystem;

HttpResponse JsonReply(const Json& body) {
  HttpResponse r;
  r.body = Dump(body);
  return r;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return std::string(s);
}

// The value of `key` in a header like `form-data; name="file"; filename="a.png"`.
std::optional<std::string> HeaderParam(std::string_view header, std::string_view key) {
  std::size_t pos = 0;
  while (pos < header.size()) {
    std::size_t semi = header.find(';', pos);
    // A quoted value may hold a ';': skip to the closing quote first.
    const std::size_t eq = header.find('=', pos);
    if (eq != std::string_view::npos && (semi == std::string_view::npos || eq < semi)) {
      const std::string name = Lower(Trim(header.substr(pos, eq - pos)));
      std::size_t vstart = eq + 1;
      while (vstart < header.size() && header[vstart] == ' ') ++vstart;
      std::string value;
      std::size_t end;
      if (vstart < header.size() && header[vstart] == '"') {
        end = header.find('"', vstart + 1);
        if (end == std::string_view::npos) return std::nullopt;
        value = std::string(header.substr(vstart + 1, end - vstart - 1));
        semi = header.find(';', end);
      } else {
        end = semi == std::string_view::npos ? header.size() : semi;
        value = Trim(header.substr(vstart, end - vstart));
      }
      if (name == key) return value;
    }
    if (semi == std::string_view::npos) break;
    pos = semi + 1;
  }
  return std::nullopt;
}

std::optional<std::int64_t> ParseUnix(std::string_view s) {
  if (s.empty() || s.size() > 19) return std::nullopt;
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

std::uint32_t BigEndian32(std::string_view b, std::size_t at) {
  return (static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) << 24) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 16) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 8) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3]));
}

// "uploads/<player>/<id>.png": the name both signatures cover.
std::string FileName(const std::string& playerId, const std::string& uploadId) {
  return "uploads/" + playerId + "/" + uploadId + ".png";
}

// Upload and download addresses sign different messages, so neither serves as the other.
std::string Sign(const ApiOptions& o, const char* purpose, const std::string& name, const std::string& expires) {
  return HmacSha256Hex(o.urlKey, std::string(purpose) + " " + name + "\n" + expires);
}

std::string SignedUrl(const ApiOptions& o, const char* purpose, const std::string& name, std::int64_t expiresAt) {
  const std::string expires = std::to_string(expiresAt);
  return o.publicUrl + "/files/" + name + "?expires=" + expires + "&sig=" + Sign(o, purpose, name, expires);
}

Result<std::string> ReadUploadId(const HttpRequest& request) {
  auto body = ParseObject(request.body);
  if (!body) return body.error();
  return ReadId(*body, "uploadId", false);
}

// The player and upload id of "/files/uploads/<player>/<id>.png", checked against the query's
// signature for `purpose` and its expiry.
struct Addressed {
  std::string playerId;
  std::string uploadId;
};
Result<Addressed> CheckAddress(const ApiOptions& o, const HttpRequest& request, const char* purpose, std::int64_t now) {
  const std::string target = request.target;
  const std::string path = target.substr(0, target.find('?'));
  const std::string query = target.size() > path.size() ? target.substr(path.size() + 1) : "";
  const Error notFound = MakeError(ErrorCode::NotFound, "no such file");
  const std::string prefix = kUploadFilesPrefix;
  const std::string suffix = ".png";
  if (path.size() <= prefix.size() + suffix.size() ||
      path.compare(path.size() - suffix.size(), suffix.size(), suffix) != 0) {
    return notFound;
  }
  const std::string middle = path.substr(prefix.size(), path.size() - prefix.size() - suffix.size());
  const std::size_t slash = middle.find('/');
  if (slash == std::string::npos) return notFound;
  Addressed a{middle.substr(0, slash), middle.substr(slash + 1)};
  if (!IsSafeId(a.playerId, false) || !IsSafeId(a.uploadId, false)) return notFound;

  std::string expires, sig;
  std::size_t start = 0;
  while (!query.empty() && start <= query.size()) {
    const std::size_t end = std::min(query.find('&', start), query.size());
    const std::string pair = query.substr(start, end - start);
    const std::size_t eq = pair.find('=');
    if (eq != std::string::npos) {
      if (pair.compare(0, eq, "expires") == 0) expires = pair.substr(eq + 1);
      if (pair.compare(0, eq, "sig") == 0) sig = pair.substr(eq + 1);
    }
    start = end + 1;
  }
  auto expiresAt = ParseUnix(expires);
  if (!expiresAt || sig.size() != 64 ||
      !SignaturesEqual(Sign(o, purpose, FileName(a.playerId, a.uploadId), expires), sig)) {
    return MakeError(ErrorCode::Forbidden, "upload address signature is wrong");
  }
  if (*expiresAt < now) return MakeError(ErrorCode::Forbidden, "upload address has expired");
  return a;
}

HttpResponse StoreUpload(const ApiOptions& o, const HttpRequest& request, Store& store, std::int64_t now) {
  auto address = CheckAddress(o, request, "put", now);
  if (!address) return ErrorResponse(address.error());
  auto parts = ParseMultipart(request.Header("content-type"), request.body);
  if (!parts) return ErrorResponse(parts.error());
  const FormPart* file = nullptr;
  for (const auto& part : *parts) {
    if (!part.fileName) continue;
    if (file) return ErrorResponse(MakeError(ErrorCode::InvalidArgument, "one file per upload"));
    file = &part;
  }
  if (!file) return ErrorResponse(MakeError(ErrorCode::InvalidArgument, "the form has no file part"));
  if (file->data.size() > o.maxUploadBytes) {
    return ErrorResponse(
        MakeError(ErrorCode::BodyTooLarge, "file over " + std::to_string(o.maxUploadBytes) + " bytes"));
  }
  const std::string type = Lower(Trim(file->contentType.substr(0, file->contentType.find(';'))));
  if ((!type.empty() && type != "image/png") || !LooksLikePng(file->data)) {
    return ErrorResponse(MakeError(ErrorCode::InvalidArgument, "only PNG images are accepted"));
  }

  auto outcome = o.files->StoreUpload(store, FileName(address->playerId, address->uploadId), address->playerId,
                                      address->uploadId, file->data, now, o.maxUploadsPerPlayer);
  if (!outcome) return ErrorResponse(outcome.error());
  switch (*outcome) {
    case Store::UploadOutcome::AddressUsed:
      return ErrorResponse(MakeError(ErrorCode::Forbidden, "upload address already used"));
    case Store::UploadOutcome::LimitReached:
      return ErrorResponse(MakeError(ErrorCode::Forbidden, "upload limit of the player reached"));
    case Store::UploadOutcome::Stored:
    case Store::UploadOutcome::AlreadyStored:  // a retry of the same upload: answered as the first time
      break;
  }
  HttpResponse r = JsonReply({{"uploadId", address->uploadId}, {"size", file->data.size()}});
  r.playerId = address->playerId;
  return r;
}

HttpResponse ServeUpload(const ApiOptions& o, const HttpRequest& request, Store& store, std::int64_t now) {
  auto address = CheckAddress(o, request, "get", now);
  if (!address) return ErrorResponse(address.error());
  const std::string name = FileName(address->playerId, address->uploadId);
  auto size = o.files->Size(store, name);
  if (!size) return ErrorResponse(size.error());
  if (!*size) return ErrorResponse(MakeError(ErrorCode::NotFound, "no such file"));
  HttpResponse r;
  r.contentType = "image/png";
  if (request.method == "HEAD") {
    r.headers.emplace_back("X-Content-Length", std::to_string(**size));
    return r;
  }
  auto bytes = o.files->Read(store, name, 0, std::min<std::uint64_t>(**size, o.maxUploadBytes));
  if (!bytes) return ErrorResponse(bytes.error());
  r.body = std::move(*bytes);
  return r;
}

}  // namespace

bool IsUploadEndpoint(std::string_view path) {
  return path == kUploadUrlPath || path == kUploadStatusPath || path == kUploadedUrlPath;
}

bool IsUploadFilePath(std::string_view path) { return path.rfind(kUploadFilesPrefix, 0) == 0; }

HttpResponse HandleUploadEndpoint(const ApiOptions& o, const std::string& path, const HttpRequest& request,
                                  Store& store, const std::string& playerId, std::int64_t now) {
  HttpResponse r;
  if (path == kUploadUrlPath) {
    auto body = ParseObject(request.body);
    if (!body) return ErrorResponse(body.error());
    const std::string uploadId = "up_" + RandomHex(16);
    const std::int64_t expiresAt = now + o.uploadUrlSeconds;
    r = JsonReply({{"uploadId", uploadId},
                   {"uploadUrl", SignedUrl(o, "put", FileName(playerId, uploadId), expiresAt)},
                   {"expiresAt", expiresAt},
                   {"maxBytes", o.maxUploadBytes}});
  } else {
    auto uploadId = ReadUploadId(request);
    if (!uploadId) return ErrorResponse(uploadId.error());
    auto record = store.FindUpload(playerId, *uploadId);
    if (!record) return ErrorResponse(record.error());
    std::optional<std::uint64_t> size;
    if (*record) {
      size = (*record)->size;
    } else if (!o.files->inDatabase()) {
      // Uploads stored in the folder before their records were kept in the database.
      auto legacy = o.files->Size(store, FileName(playerId, *uploadId));
      if (!legacy) return ErrorResponse(legacy.error());
      size = *legacy;
    }
    const bool stored = size.has_value();
    if (path == kUploadStatusPath) {
      Json reply = {{"uploadId", *uploadId}, {"complete", stored}};
      if (stored) reply["size"] = *size;
      r = JsonReply(reply);
    } else {
      if (!stored) return ErrorResponse(MakeError(ErrorCode::NotFound, "no such upload"));
      r = JsonReply({{"uploadId", *uploadId},
                     {"url", SignedUrl(o, "get", FileName(playerId, *uploadId), now + o.uploadedUrlSeconds)}});
    }
  }
  r.playerId = playerId;
  return r;
}

HttpResponse HandleUploadFile(const ApiOptions& o, const HttpRequest& request, Store& store, std::int64_t now) {
  if (request.method == "POST") return StoreUpload(o, request, store, now);
  if (request.method == "GET" || request.method == "HEAD") return ServeUpload(o, request, store, now);
  return ErrorResponse(MakeError(ErrorCode::MethodNotAllowed, "use POST to upload, GET to fetch"));
}

Result<std::vector<FormPart>> ParseMultipart(std::string_view contentType, std::string_view body) {
  const Error bad = MakeError(ErrorCode::InvalidArgument, "the body is not a well-formed multipart/form-data form");
  const std::string type = Lower(Trim(contentType.substr(0, contentType.find(';'))));
  if (type != "multipart/form-data") {
    return MakeError(ErrorCode::InvalidArgument, "uploads are sent as multipart/form-data");
  }
  auto boundary = HeaderParam(contentType.substr(contentType.find(';') == std::string_view::npos
                                                     ? contentType.size()
                                                     : contentType.find(';') + 1),
                              "boundary");
  if (!boundary || boundary->empty() || boundary->size() > 70) return bad;
  const std::string delimiter = "--" + *boundary;
  std::size_t pos = body.find(delimiter);
  if (pos == std::string_view::npos) return bad;
  pos += delimiter.size();
  std::vector<FormPart> parts;
  for (;;) {
    if (body.substr(pos, 2) == "--") return parts;  // the closing delimiter
    if (body.substr(pos, 2) != "\r\n") return bad;
    pos += 2;
    const std::size_t headersEnd = body.find("\r\n\r\n", pos);
    if (headersEnd == std::string_view::npos) return bad;
    const std::size_t dataStart = headersEnd + 4;
    const std::size_t next = body.find("\r\n" + delimiter, dataStart);
    if (next == std::string_view::npos) return bad;
    if (parts.size() >= kMaxFormParts) {
      return MakeError(ErrorCode::InvalidArgument, "more than " + std::to_string(kMaxFormParts) + " form parts");
    }
    FormPart part;
    bool disposition = false;
    std::string_view headers = body.substr(pos, headersEnd - pos);
    while (!headers.empty()) {
      const std::size_t eol = headers.find("\r\n");
      const std::string_view line = headers.substr(0, eol);
      headers = eol == std::string_view::npos ? std::string_view() : headers.substr(eol + 2);
      const std::size_t colon = line.find(':');
      if (colon == std::string_view::npos) return bad;
      const std::string name = Lower(Trim(line.substr(0, colon)));
      const std::string_view value = line.substr(colon + 1);
      if (name == "content-disposition") {
        if (Lower(Trim(value.substr(0, value.find(';')))) != "form-data") return bad;
        const std::size_t semi = value.find(';');
        const std::string_view params = semi == std::string_view::npos ? std::string_view() : value.substr(semi + 1);
        auto fieldName = HeaderParam(params, "name");
        if (!fieldName) return bad;
        part.name = *fieldName;
        part.fileName = HeaderParam(params, "filename");
        disposition = true;
      } else if (name == "content-type") {
        part.contentType = Trim(value);
      }
    }
    if (!disposition) return bad;
    part.data = std::string(body.substr(dataStart, next - dataStart));
    parts.push_back(std::move(part));
    pos = next + 2 + delimiter.size();
  }
}

bool LooksLikePng(std::string_view b) {
  static constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  static constexpr unsigned char kIend[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
  if (b.size() < 8 + 25 + 12) return false;
  if (!std::equal(std::begin(kSignature), std::end(kSignature), b.begin(),
                  [](unsigned char a, char c) { return a == static_cast<unsigned char>(c); })) {
    return false;
  }
  if (BigEndian32(b, 8) != 13 || b.substr(12, 4) != "IHDR") return false;
  const std::uint32_t width = BigEndian32(b, 16);
  const std::uint32_t height = BigEndian32(b, 20);
  if (width < 1 || height < 1 || width > 16384 || height > 16384) return false;
  return std::equal(std::begin(kIend), std::end(kIend), b.end() - 12,
                    [](unsigned char a, char c) { return a == static_cast<unsigned char>(c); });
}

int RemoveStaleFileParts(const std::string& filesDir, std::int64_t maxAgeSeconds) {
  std::error_code ec;
  if (filesDir.empty() || !fs::is_directory(filesDir, ec)) return 0;
  const auto now = fs::file_time_type::clock::now();
  int removed = 0;
  fs::recursive_directory_iterator it(filesDir, fs::directory_options::none, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    if (it.depth() > 3) it.disable_recursion_pending();
    if (!it->is_regular_file(ec)) continue;
    const std::string name = it->path().filename().string();
    const bool leftover = (name.size() > 5 && name.ends_with(".part")) || engine::AtomicWriteTemporaryPid(name) ||
                          (name.front() == '.' && name.find(".link") != std::string::npos);
    if (!leftover) continue;
    const auto modified = fs::last_write_time(it->path(), ec);
    if (ec || now - modified < std::chrono::seconds(maxAgeSeconds)) {
      ec.clear();
      continue;
    }
    std::error_code gone;
    if (fs::remove(it->path(), gone)) ++removed;
  }
  return removed;
}

}  // namespace kelvora::server
