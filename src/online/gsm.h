// SPDX-License-Identifier: MIT
// GSM: the backend sign-in of the device (registering it on first use, 20-second time-out), the
// remote configuration and player data that come with it, and the one request envelope ("UDR")
// through which every later game request travels.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/singleton.h"
#include "online/gs_data.h"
#include "sdk/backend/backend_host.h"

namespace kelvora {

class GSM : public SceneSingleton<GSM> {
 public:
  static constexpr const char* user_data_request = "UDR";
  static constexpr const char* data = "data";
  static constexpr const char* playerIDText = "playerID";
  static constexpr const char* user_name = "userName";
  static constexpr int request_time_out = 20000;  // ms

  // (script data or absent, user id)
  using AuthCallback = std::function<void(const std::optional<GSData>&, const std::string&)>;

  bool isLoginComplete = false;
  bool isLogin = false;
  bool isCallLogin = false;
  float timeLoading = 0;  // seconds since creation, from frame times
  std::string id;
  std::optional<GSData> userData;
  std::string playerID;
  std::optional<GSData> CONFIG;
  std::vector<std::function<void()>> callbackLoginSuccess;
  std::vector<std::function<void()>> callbackLoginFail;

  void Awake() override;
  void Update() override;

  // Restores CONFIG from "game_config" (or an empty object) when it is absent.
  void checkInit();
  std::string GetGameConfig() const;
  void SetGameConfig(const std::string& config);

  void AuthenticateUser(const std::string& userName, const std::string& password, AuthCallback onSuccess,
                        AuthCallback onError);
  void OnAuthenticationSuccess(const std::optional<GSData>& scriptData, const std::string& userId);
  void OnAuthenticationError(const std::optional<GSData>& scriptData, const std::string& userId);
  void loadConfig(const GSData& configData);
  void loginSuccess();
  void loginFail();

  // One game request in the envelope, answered with the reply's "data" (absent when it has none),
  // or {"result": false} on any error. `callback` may be empty. Does not look at isLogin.
  static void RQ(const GSData& data, GSDataCallback callback);
  // As RQ, with the reply's "data" still in the client's JSON type, moved out of the reply: a
  // large one (a catalogue's song list) is then made the game's type off the main thread.
  using RawCallback = std::function<void(std::optional<sdk::BackendJson>)>;
  static void RQRaw(const GSData& data, RawCallback callback);
  // The client's JSON object in the game's type; absent unless it is an object. Any thread.
  static std::optional<GSData> ToGameJson(const sdk::BackendJson& j);
  void RQChangeUserName(const std::string& userName, GSBoolCallback callback);
  void sendPushPlayerID(const std::string& pushPlayerId, std::function<void(const GSData&)> callback);

  // The client of the host object the boot scene made; null when there is none.
  sdk::BackendClient* client();

 private:
  engine::Ref<sdk::BackendHost> host_;
};

}  // namespace kelvora
