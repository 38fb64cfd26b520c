// SPDX-License-Identifier: MIT
// GSM: sign-in, configuration and the request envelope.
#include "online/gsm.h"

#include "engine/app/application.h"
#include "engine/core/debug.h"
#include "engine/prefs/player_prefs.h"
#include "online/gs_backend.h"
#include "player/user_local_data.h"
#include "ui/toast.h"

namespace kelvora {

namespace {

constexpr const char* kGameConfigKey = "game_config";

std::optional<GSData> ToGSData(const sdk::BackendJson& j) { return GSM::ToGameJson(j); }

sdk::BackendJson ToBackendJson(const GSData& j) { return sdk::BackendJson(j); }

}  // namespace

void GSM::Awake() {
  SceneSingleton<GSM>::Awake();
  checkInit();
}

void GSM::Update() {
  timeLoading += engine::Time::deltaTime();
  if (timeLoading > request_time_out / 1000.0f && !isLoginComplete) {
    isLoginComplete = true;
    loginFail();
  }
  if (isCallLogin) return;
  sdk::BackendClient* c = client();
  if (c && c->available()) {
    isCallLogin = true;
    engine::Ref<GSM> self(this);
    AuthenticateUser(
        engine::SystemInfo::deviceUniqueIdentifier(), GSBackend::Get().devicePassword,
        [self](const std::optional<GSData>& sd, const std::string& uid) {
          if (auto* g = self.get()) g->OnAuthenticationSuccess(sd, uid);
        },
        [self](const std::optional<GSData>& sd, const std::string& uid) {
          if (auto* g = self.get()) g->OnAuthenticationError(sd, uid);
        });
  }
}

sdk::BackendClient* GSM::client() {
  if (!host_) host_ = engine::FindObjectOfType<sdk::BackendHost>();
  return host_ ? host_->client() : nullptr;
}

void GSM::checkInit() {
  if (CONFIG) return;
  const std::string stored = GetGameConfig();
  GSData parsed = stored.empty() ? GSData() : GSData::parse(stored, nullptr, false);
  CONFIG = parsed.is_object() ? parsed : GSData::object();
}

std::string GSM::GetGameConfig() const { return engine::PlayerPrefs::GetString(kGameConfigKey, ""); }

void GSM::SetGameConfig(const std::string& config) {
  engine::PlayerPrefs::SetString(kGameConfigKey, config);
  engine::PlayerPrefs::Save();
}

void GSM::AuthenticateUser(const std::string& userName, const std::string& password, AuthCallback onSuccess,
                           AuthCallback onError) {
  sdk::BackendClient* c = client();
  if (!c) {
    if (onError) onError(std::nullopt, "");
    return;
  }
  engine::Ref<GSM> self(this);
  c->Authenticate(
      userName, password,
      [self, userName, password, onSuccess, onError](const sdk::AuthenticationResponse& auth) {
        if (!auth.HasErrors()) {
          if (onSuccess) onSuccess(ToGSData(auth.scriptData), auth.userId);
          return;
        }
        engine::Debug::LogWarning("GSM| Error Authenticating User \n" + auth.errors->dump());
        GSM* g = self.get();
        sdk::BackendClient* c2 = g ? g->client() : nullptr;
        if (!c2) {
          engine::Debug::LogWarning("GSM| Registration Fail.....");
          if (onError) onError(std::nullopt, "");
          return;
        }
        c2->Register(
            userName, userName, password,
            [onSuccess, onError](const sdk::AuthenticationResponse& reg) {
              if (!reg.HasErrors()) {
                if (onSuccess) onSuccess(ToGSData(reg.scriptData), reg.userId);
                return;
              }
              engine::Debug::LogWarning("GSM| Registration Fail.....");
              if (onError) onError(std::nullopt, "");
            },
            request_time_out);
      },
      request_time_out);
}

void GSM::OnAuthenticationSuccess(const std::optional<GSData>& scriptDataIn, const std::string& userId) {
  const GSData scriptData = scriptDataIn ? *scriptDataIn : GSData::object();
  isLoginComplete = true;
  id = userId;
  if (!userData) userData = GSData::object();
  if (auto it = scriptData.find("player_Data"); it != scriptData.end() && it->is_object()) {
    userData = GSData::parse(it->dump());
  }
  if (!userData->contains(playerIDText)) (*userData)[playerIDText] = userId;
  // The server's word on a ban, kept for the home screen's banned notice (and cleared by an unban).
  if (auto it = userData->find("is_banned"); it != userData->end() && it->is_boolean()) {
    if (UserLocalData* user = UserLocalData::Instance()) user->setBannedStatus(it->get<bool>() ? 1 : 0);
  }
  if (auto it = scriptData.find("config"); it != scriptData.end() && it->is_object()) loadConfig(*it);
  const auto& pid = (*userData)[playerIDText];
  playerID = pid.is_string() ? pid.get<std::string>() : pid.dump();
  isLogin = true;
  loginSuccess();
}

void GSM::OnAuthenticationError(const std::optional<GSData>&, const std::string&) {
  isLoginComplete = true;
  loginFail();
}

void GSM::loadConfig(const GSData& configData) { CONFIG = GSData(configData); }

void GSM::loginSuccess() {
  SetGameConfig((CONFIG ? *CONFIG : GSData::object()).dump());
  // Subscribers may subscribe others; those run next time, not now.
  const auto subscribers = callbackLoginSuccess;
  for (const auto& f : subscribers) {
    if (f) f();
  }
}

void GSM::loginFail() {
  if (ToastManager* toasts = ToastManager::Instance()) {
    toasts->showToast("Network connection error, restart game to connect again!");
  }
  const auto subscribers = callbackLoginFail;
  for (const auto& f : subscribers) {
    if (f) f();
  }
}

std::optional<GSData> GSM::ToGameJson(const sdk::BackendJson& j) {
  if (!j.is_object()) return std::nullopt;
  return GSData(j);
}

void GSM::RQ(const GSData& data, GSDataCallback callback) {
  RQRaw(data, [callback](std::optional<sdk::BackendJson> payload) {
    if (callback) callback(payload ? ToGSData(*payload) : std::nullopt);
  });
}

void GSM::RQRaw(const GSData& data, RawCallback callback) {
  auto fail = [data, callback] {
    if (callback) callback(sdk::BackendJson{{"result", false}});
    engine::Debug::Log("Error while request :: RQ :: " + data.dump());
  };
  GSM* gsm = Instance();
  sdk::BackendClient* c = gsm ? gsm->client() : nullptr;
  if (!c) {
    fail();
    return;
  }
  c->LogEventRequest(
      user_data_request, GSM::data, ToBackendJson(data),
      [fail, callback](sdk::BackendResponse& r) {
        if (r.HasErrors()) {
          engine::Debug::LogWarning("GSM| request failed: " + (r.errors ? r.errors->dump() : r.ErrorCode()));
          fail();
          return;
        }
        if (!callback) return;
        std::optional<sdk::BackendJson> payload;
        if (r.scriptData.is_object()) {
          if (auto it = r.scriptData.find(GSM::data); it != r.scriptData.end() && it->is_object()) {
            payload = std::move(*it);
          }
        }
        callback(std::move(payload));
      },
      request_time_out);
}

void GSM::RQChangeUserName(const std::string& userName, GSBoolCallback callback) {
  sdk::BackendClient* c = client();
  if (!c) {
    engine::Debug::Log("Error while change user name....");
    return;
  }
  const GSData request = {{"change_user_name", true}, {user_name, userName}};
  c->LogEventRequest(
      user_data_request, data, ToBackendJson(request),
      [callback](const sdk::BackendResponse& r) {
        if (r.HasErrors()) {
          engine::Debug::Log("Error while change user name....");
          return;
        }
        bool result = false;
        if (r.scriptData.is_object()) {
          if (auto it = r.scriptData.find(GSM::data); it != r.scriptData.end() && it->is_object()) {
            auto res = it->find("result");
            result = res != it->end() && res->is_boolean() && res->get<bool>();
          }
        }
        if (callback) callback(result);
      },
      request_time_out);
}

void GSM::sendPushPlayerID(const std::string& pushPlayerId, std::function<void(const GSData&)> callback) {
  sdk::BackendClient* c = client();
  if (!c) return;
  const GSData request = {{"one_signal_player_id", true}, {"user_id", pushPlayerId}};
  c->LogEventRequest(user_data_request, data, ToBackendJson(request), [callback](const sdk::BackendResponse& r) {
    if (r.HasErrors()) return;
    if (callback) callback(ToGSData(r.scriptData).value_or(GSData::object()));
  });
}

}  // namespace kelvora
