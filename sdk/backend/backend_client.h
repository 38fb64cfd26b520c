// SPDX-License-Identifier: MIT
// The backend service's client library: availability, device sign-in and registration, custom
// event requests with one JSON attribute and script-data replies, file upload addresses with
// upload-complete messages and uploaded-file addresses, each request signed with the API secret
// and bounded by its own response time limit. Replies arrive on the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace kelvora::sdk {

using BackendJson = nlohmann::json;

struct BackendSettings {
  std::string baseUrl;  // "http://127.0.0.1:8080" (a path prefix is allowed)
  std::string apiKey;
  std::string apiSecret;
  // The response time limit of calls that do not give their own.
  int defaultResponseTimeMs = 15000;
  // Unix seconds for the request timestamp; empty: the system clock.
  std::function<std::int64_t()> unixTime;
};

// One reply. `errors` is absent on success; otherwise an object with "code" (the service's error
// code, or "TIMEOUT", "NETWORK", "BAD_REPLY", "NO_SESSION", "NOT_CONFIGURED" for failures on
// this side), "message" and, for replies of the service, "status".
struct BackendResponse {
  std::optional<BackendJson> errors;
  BackendJson scriptData;  // an object, or null when the reply carried none
  bool HasErrors() const { return errors.has_value(); }
  std::string ErrorCode() const;
};

struct AuthenticationResponse : BackendResponse {
  std::string userId;
  std::string displayName;
  bool newPlayer = false;
};

struct UploadUrlResponse : BackendResponse {
  std::string uploadUrl;  // POST one PNG there as multipart/form-data
  std::string uploadId;
};

struct UploadedUrlResponse : BackendResponse {
  std::string url;  // a GET of the uploaded file, valid for a limited time
};

class BackendClient {
 public:
  using AuthCallback = std::function<void(const AuthenticationResponse&)>;
  // May move the script data out of the response.
  using EventCallback = std::function<void(BackendResponse&)>;
  using UploadUrlCallback = std::function<void(const UploadUrlResponse&)>;
  using UploadedUrlCallback = std::function<void(const UploadedUrlResponse&)>;
  // An upload-complete message: {"messageType": "UploadCompleteMessage", "uploadId": …, "size": …}.
  using MessageListener = std::function<void(const BackendJson& message)>;

  // Seconds of unscaled time between status questions about uploads not yet complete.
  static constexpr double kUploadPollSeconds = 0.5;
  // Upload addresses watched at once; asking for more forgets the oldest.
  static constexpr std::size_t kMaxWatchedUploads = 32;

  // Largest reply body accepted from the service: the song list of a 100,000-song catalogue is
  // about 25 MB.
  static constexpr std::uint64_t kMaxReplyBytes = 64ull << 20;

  explicit BackendClient(BackendSettings settings);
  // Replies still in flight are dropped: their callbacks never run.
  ~BackendClient();
  BackendClient(const BackendClient&) = delete;
  BackendClient& operator=(const BackendClient&) = delete;

  void SetApiCredentials(std::string apiKey, std::string apiSecret);
  void SetBaseUrl(std::string baseUrl);

  // Whether the service answered the last probe or request (a reply of any kind except
  // "service unavailable"); false before the first answer.
  bool available() const;
  // Asks the service whether it is up; the callback (optional) gets the new availability.
  void CheckAvailability(std::function<void(bool)> callback = {}, std::optional<int> responseTimeMs = {});

  // Signs in; on success the session is kept in memory for event requests.
  void Authenticate(const std::string& userName, const std::string& password, AuthCallback callback,
                    std::optional<int> responseTimeMs = {});
  // Creates the player and signs in as Authenticate does.
  void Register(const std::string& displayName, const std::string& userName, const std::string& password,
                AuthCallback callback, std::optional<int> responseTimeMs = {});
  // A custom event with one attribute; the callback gets the reply's script data. Needs a session.
  void LogEventRequest(const std::string& eventKey, const std::string& attributeName, const BackendJson& attribute,
                       EventCallback callback, std::optional<int> responseTimeMs = {});

  // An address for one upload; once the file has arrived there, the upload-complete listeners
  // hear of it (the client watches the upload while Update runs, until its address expires).
  void GetUploadUrl(UploadUrlCallback callback, std::optional<int> responseTimeMs = {});
  // The address of an upload of this player.
  void GetUploadedUrl(const std::string& uploadId, UploadedUrlCallback callback,
                      std::optional<int> responseTimeMs = {});
  // Returns an id for RemoveUploadCompleteListener (> 0).
  int AddUploadCompleteListener(MessageListener listener);
  void RemoveUploadCompleteListener(int id);
  // Asks about watched uploads; call once per frame (BackendHost does).
  void Update();
  std::size_t watchedUploads() const;

  bool authenticated() const;
  const std::string& userId() const;
  // Requests sent and not answered yet.
  int pendingRequests() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace kelvora::sdk
