// SPDX-License-Identifier: MIT
// BackendClient over engine/net: signed JSON requests to kelvora-server (endpoints, headers and
// replies as its wire protocol defines them), with replies turned into script data or errors.
#include "sdk/backend/backend_client.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "engine/core/background_work.h"
#include "engine/core/runtime.h"
#include "engine/net/web_request.h"
#include "sdk/backend/hmac_sha256.h"

namespace kelvora::sdk {
namespace {

using engine::WebRequest;
using Json = BackendJson;

std::string Dump(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

Json Error(std::string code, std::string message, long status = 0) {
  Json e = {{"code", std::move(code)}, {"message", std::move(message)}};
  if (status > 0) e["status"] = status;
  return e;
}

const Json* Member(const Json& object, const char* name) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

std::string StringMember(const Json& object, const char* name) {
  const Json* m = Member(object, name);
  return m && m->is_string() ? m->get<std::string>() : std::string();
}

// The reply's JSON object, or the errors that stand for it.
struct Parsed {
  std::optional<Json> errors;
  Json body;
};

// Replies this large are read off the main thread: the song list of a large catalogue would
// otherwise hold a frame for a good part of a second.
constexpr std::size_t kBackgroundParseBytes = 1u << 20;

// Whether the transfer itself failed; then the reply's body is not read.
std::optional<Json> TransferError(const WebRequest& r) {
  switch (r.result()) {
    case WebRequest::Result::ConnectionError:
      return Error(r.failure() == WebRequest::Failure::TimedOut ? "TIMEOUT" : "NETWORK", r.error());
    case WebRequest::Result::DataProcessingError:
    case WebRequest::Result::InProgress:
      return Error("BAD_REPLY", r.error());
    default:
      return std::nullopt;
  }
}

// The reply of a finished transfer from its status and its body, already parsed (discarded when
// it is not JSON).
Parsed ParseBody(long status, const std::string& transferError, Json body) {
  Parsed p;
  if (status >= 400) {
    const Json* e = Member(body, "error");
    std::string code = e ? StringMember(*e, "code") : std::string();
    std::string message = e ? StringMember(*e, "message") : std::string();
    p.errors = Error(code.empty() ? "HTTP_ERROR" : code, message.empty() ? transferError : message, status);
    return p;
  }
  if (!body.is_object()) {
    p.errors = Error("BAD_REPLY", "The reply is not a JSON object");
    return p;
  }
  p.body = std::move(body);
  return p;
}

Parsed ParseReply(const WebRequest& r) {
  if (auto e = TransferError(r)) return Parsed{std::move(e), Json()};
  return ParseBody(r.responseCode(), r.error(), Json::parse(r.text(), nullptr, false));
}

}  // namespace

std::string BackendResponse::ErrorCode() const {
  return errors ? StringMember(*errors, "code") : std::string();
}

struct BackendClient::State : std::enable_shared_from_this<State> {
  BackendSettings settings;
  bool available = false;
  std::string userId;
  std::string sessionToken;  // in memory only, never logged
  std::vector<std::shared_ptr<WebRequest>> inFlight;
  int parsing = 0;  // replies being read off the main thread
  struct WatchedUpload {
    std::string uploadId;
    std::int64_t expiresAt = 0;  // Unix seconds
  };
  std::vector<WatchedUpload> watched;
  std::vector<std::pair<int, MessageListener>> uploadListeners;
  int nextListenerId = 1;
  bool statusInFlight = false;
  double nextPollAt = 0;
  std::size_t pollCursor = 0;

  using Done = std::function<void(State&, const WebRequest&)>;

  std::string BaseUrl() const {
    std::string base = settings.baseUrl;
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base;
  }
  // The path part of the base URL, which the signature covers along with the endpoint.
  std::string BasePath() const {
    const std::string base = BaseUrl();
    const auto scheme = base.find("://");
    const auto slash = base.find('/', scheme == std::string::npos ? 0 : scheme + 3);
    return slash == std::string::npos ? std::string() : base.substr(slash);
  }
  int TimeLimitMs(std::optional<int> ms) const {
    return std::max(1, ms.value_or(settings.defaultResponseTimeMs));
  }
  std::int64_t Now() const {
    if (settings.unixTime) return settings.unixTime();
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  }

  void NoteAvailability(const WebRequest& r) {
    if (r.result() == WebRequest::Result::ConnectionError) {
      available = false;
    } else if (r.result() == WebRequest::Result::Success || r.result() == WebRequest::Result::ProtocolError) {
      available = r.responseCode() != 503;
    }
  }

  // Runs `fn` on a later frame, unless the client is gone by then.
  void Later(std::function<void()> fn) {
    engine::Runtime::Get().mainThreadQueue()->Post([weak = weak_from_this(), fn = std::move(fn)] {
      if (weak.lock()) fn();
    });
  }

  void Track(const std::shared_ptr<WebRequest>& request, int timeLimitMs, Done done) {
    request->SetTimeout(timeLimitMs / 1000.0);
    request->SetMaxResponseBytes(kMaxReplyBytes);
    // The signature covers one path; a redirect would only meet a refusal elsewhere.
    request->SetMaxRedirects(0);
    inFlight.push_back(request);
    request->OnCompleted([weak = weak_from_this(), raw = request.get(), done = std::move(done)] {
      auto self = weak.lock();
      if (!self) return;
      std::shared_ptr<WebRequest> keep;
      auto it = std::find_if(self->inFlight.begin(), self->inFlight.end(),
                             [&](const auto& r) { return r.get() == raw; });
      if (it != self->inFlight.end()) {
        keep = *it;
        self->inFlight.erase(it);
      }
      self->NoteAvailability(*raw);
      done(*self, *raw);
    });
    request->Send();
  }

  // A signed POST of a JSON body; false (nothing sent) when the client is not configured.
  bool PostSigned(const std::string& path, const Json& body, bool withSession, int timeLimitMs, Done done) {
    if (settings.baseUrl.empty() || settings.apiKey.empty() || settings.apiSecret.empty()) return false;
    const std::string text = Dump(body);
    const std::string timestamp = std::to_string(Now());
    const std::string signature =
        HmacSha256Hex(settings.apiSecret, "POST\n" + BasePath() + path + "\n" + timestamp + "\n" + text);
    auto request = WebRequest::Post(BaseUrl() + path, text, "application/json");
    bool ok = request->SetRequestHeader("X-Api-Key", settings.apiKey) &&
              request->SetRequestHeader("X-Timestamp", timestamp) &&
              request->SetRequestHeader("X-Signature", signature);
    if (withSession) {
      ok = ok && request->SetRequestHeader("X-User-Id", userId) &&
           request->SetRequestHeader("X-Session", sessionToken);
    }
    if (!ok) return false;
    Track(request, timeLimitMs, std::move(done));
    return true;
  }

  void SignIn(const std::string& path, const Json& body, std::optional<int> ms, AuthCallback callback) {
    auto onReply = [callback](State& self, const WebRequest& r) {
      AuthenticationResponse response;
      Parsed p = ParseReply(r);
      if (!p.errors) {
        response.userId = StringMember(p.body, "userId");
        const std::string token = StringMember(p.body, "authToken");
        if (response.userId.empty() || token.empty()) {
          p.errors = Error("BAD_REPLY", "The sign-in reply has no user id or session");
        } else {
          self.userId = response.userId;
          self.sessionToken = token;
          response.displayName = StringMember(p.body, "displayName");
          const Json* fresh = Member(p.body, "newPlayer");
          response.newPlayer = fresh && fresh->is_boolean() && fresh->get<bool>();
          if (const Json* sd = Member(p.body, "scriptData"); sd && sd->is_object()) response.scriptData = *sd;
        }
      }
      response.errors = std::move(p.errors);
      if (callback) callback(response);
    };
    if (!PostSigned(path, body, false, TimeLimitMs(ms), onReply)) {
      Later([callback] {
        AuthenticationResponse response;
        response.errors = Error("NOT_CONFIGURED", "The backend address or API credentials are missing or invalid");
        if (callback) callback(response);
      });
    }
  }
};

BackendClient::BackendClient(BackendSettings settings) : state_(std::make_shared<State>()) {
  state_->settings = std::move(settings);
}

BackendClient::~BackendClient() {
  auto requests = std::move(state_->inFlight);
  state_.reset();  // first, so the aborts below reach no callback
  for (auto& r : requests) r->Abort();
}

void BackendClient::SetApiCredentials(std::string apiKey, std::string apiSecret) {
  state_->settings.apiKey = std::move(apiKey);
  state_->settings.apiSecret = std::move(apiSecret);
}

void BackendClient::SetBaseUrl(std::string baseUrl) { state_->settings.baseUrl = std::move(baseUrl); }

bool BackendClient::available() const { return state_->available; }
bool BackendClient::authenticated() const { return !state_->sessionToken.empty(); }
const std::string& BackendClient::userId() const { return state_->userId; }
int BackendClient::pendingRequests() const { return static_cast<int>(state_->inFlight.size()) + state_->parsing; }

void BackendClient::CheckAvailability(std::function<void(bool)> callback, std::optional<int> responseTimeMs) {
  auto request = WebRequest::Get(state_->BaseUrl() + "/v1/ping");
  state_->Track(request, state_->TimeLimitMs(responseTimeMs), [callback](State& self, const WebRequest& r) {
    // Only the service's own answer counts, not whatever else may listen at that address.
    if (r.result() == WebRequest::Result::Success) {
      const Json body = Json::parse(r.text(), nullptr, false);
      const Json* ok = Member(body, "ok");
      self.available = ok && ok->is_boolean() && ok->get<bool>();
    }
    if (callback) callback(self.available);
  });
}

void BackendClient::Authenticate(const std::string& userName, const std::string& password, AuthCallback callback,
                                 std::optional<int> responseTimeMs) {
  state_->SignIn("/v1/authenticate", {{"userName", userName}, {"password", password}}, responseTimeMs,
                 std::move(callback));
}

void BackendClient::Register(const std::string& displayName, const std::string& userName,
                             const std::string& password, AuthCallback callback, std::optional<int> responseTimeMs) {
  state_->SignIn("/v1/register", {{"displayName", displayName}, {"userName", userName}, {"password", password}},
                 responseTimeMs, std::move(callback));
}

void BackendClient::LogEventRequest(const std::string& eventKey, const std::string& attributeName,
                                    const BackendJson& attribute, EventCallback callback,
                                    std::optional<int> responseTimeMs) {
  if (!authenticated()) {
    state_->Later([callback] {
      BackendResponse response;
      response.errors = Error("NO_SESSION", "Not signed in");
      if (callback) callback(response);
    });
    return;
  }
  const Json body = {{"eventKey", eventKey}, {"attributes", {{attributeName, attribute}}}};
  auto finish = [callback](State& self, Parsed p) {
    BackendResponse response;
    if (p.errors) {
      const std::string code = StringMember(*p.errors, "code");
      if (code == "INVALID_SESSION" || code == "SESSION_EXPIRED" || code == "NO_SESSION") {
        self.sessionToken.clear();  // the next sign-in makes a new one
      }
    } else if (auto sd = p.body.find("scriptData"); sd != p.body.end() && sd->is_object()) {
      response.scriptData = std::move(*sd);
    }
    response.errors = std::move(p.errors);
    if (callback) callback(response);
  };
  auto onReply = [finish](State& self, const WebRequest& r) {
    if (r.text().size() < kBackgroundParseBytes || TransferError(r)) {
      finish(self, ParseReply(r));
      return;
    }
    ++self.parsing;
    engine::BackgroundWork::Get().Run(
        [text = r.text()] { return Json::parse(text, nullptr, false); },
        [weak = self.weak_from_this(), finish, status = r.responseCode(), error = r.error()](Json body) {
          auto state = weak.lock();
          if (!state) return;  // the client is gone: its callbacks never run
          --state->parsing;
          finish(*state, ParseBody(status, error, std::move(body)));
        });
  };
  if (!state_->PostSigned("/v1/event", body, true, state_->TimeLimitMs(responseTimeMs), onReply)) {
    state_->Later([callback] {
      BackendResponse response;
      response.errors = Error("NOT_CONFIGURED", "The backend address or API credentials are missing or invalid");
      if (callback) callback(response);
    });
  }
}

namespace {

template <class Response>
Response NotConfigured() {
  Response response;
  response.errors = Error("NOT_CONFIGURED", "The backend address or API credentials are missing or invalid");
  return response;
}

template <class Response>
Response NoSession() {
  Response response;
  response.errors = Error("NO_SESSION", "Not signed in");
  return response;
}

}  // namespace

void BackendClient::GetUploadUrl(UploadUrlCallback callback, std::optional<int> responseTimeMs) {
  if (!authenticated()) {
    state_->Later([callback] {
      if (callback) callback(NoSession<UploadUrlResponse>());
    });
    return;
  }
  auto onReply = [callback](State& self, const WebRequest& r) {
    UploadUrlResponse response;
    Parsed p = ParseReply(r);
    if (!p.errors) {
      response.uploadUrl = StringMember(p.body, "uploadUrl");
      response.uploadId = StringMember(p.body, "uploadId");
      const Json* expires = Member(p.body, "expiresAt");
      if (response.uploadUrl.empty() || response.uploadId.empty() || !expires || !expires->is_number_integer()) {
        p.errors = Error("BAD_REPLY", "The upload address reply is incomplete");
      } else {
        if (self.watched.size() >= kMaxWatchedUploads) self.watched.erase(self.watched.begin());
        self.watched.push_back({response.uploadId, expires->get<std::int64_t>()});
        response.scriptData = p.body;
      }
    }
    response.errors = std::move(p.errors);
    if (callback) callback(response);
  };
  if (!state_->PostSigned("/v1/uploads/url", Json::object(), true, state_->TimeLimitMs(responseTimeMs), onReply)) {
    state_->Later([callback] {
      if (callback) callback(NotConfigured<UploadUrlResponse>());
    });
  }
}

void BackendClient::GetUploadedUrl(const std::string& uploadId, UploadedUrlCallback callback,
                                   std::optional<int> responseTimeMs) {
  if (!authenticated()) {
    state_->Later([callback] {
      if (callback) callback(NoSession<UploadedUrlResponse>());
    });
    return;
  }
  auto onReply = [callback](State&, const WebRequest& r) {
    UploadedUrlResponse response;
    Parsed p = ParseReply(r);
    if (!p.errors) {
      response.url = StringMember(p.body, "url");
      if (response.url.empty()) p.errors = Error("BAD_REPLY", "The uploaded-file reply has no address");
      response.scriptData = p.body;
    }
    response.errors = std::move(p.errors);
    if (callback) callback(response);
  };
  if (!state_->PostSigned("/v1/uploads/file-url", {{"uploadId", uploadId}}, true, state_->TimeLimitMs(responseTimeMs),
                          onReply)) {
    state_->Later([callback] {
      if (callback) callback(NotConfigured<UploadedUrlResponse>());
    });
  }
}

int BackendClient::AddUploadCompleteListener(MessageListener listener) {
  const int id = state_->nextListenerId++;
  state_->uploadListeners.emplace_back(id, std::move(listener));
  return id;
}

void BackendClient::RemoveUploadCompleteListener(int id) {
  std::erase_if(state_->uploadListeners, [id](const auto& entry) { return entry.first == id; });
}

std::size_t BackendClient::watchedUploads() const { return state_->watched.size(); }

void BackendClient::Update() {
  State& s = *state_;
  const std::int64_t now = s.Now();
  std::erase_if(s.watched, [now](const State::WatchedUpload& w) { return w.expiresAt < now; });
  if (s.watched.empty() || s.statusInFlight || !authenticated()) return;
  const double at = engine::Time::unscaledTime();
  if (at < s.nextPollAt) return;
  s.nextPollAt = at + kUploadPollSeconds;
  // One question at a time, taking the watched uploads in turn.
  const std::string uploadId = s.watched[s.pollCursor++ % s.watched.size()].uploadId;
  auto onReply = [uploadId](State& self, const WebRequest& r) {
    self.statusInFlight = false;
    Parsed p = ParseReply(r);
    if (p.errors) return;  // asked again at the next poll, until the address expires
    const Json* complete = Member(p.body, "complete");
    if (!complete || !complete->is_boolean() || !complete->get<bool>()) return;
    const auto before = self.watched.size();
    std::erase_if(self.watched, [&](const State::WatchedUpload& w) { return w.uploadId == uploadId; });
    if (self.watched.size() == before) return;  // already reported
    Json message = {{"messageType", "UploadCompleteMessage"}, {"uploadId", uploadId}};
    if (const Json* size = Member(p.body, "size"); size && size->is_number_integer()) message["size"] = *size;
    // A copy: a listener may remove itself.
    const auto listeners = self.uploadListeners;
    for (const auto& [id, listener] : listeners) {
      if (listener) listener(message);
    }
  };
  s.statusInFlight =
      s.PostSigned("/v1/uploads/status", {{"uploadId", uploadId}}, true, s.TimeLimitMs(std::nullopt), onReply);
}

}  // namespace kelvora::sdk
