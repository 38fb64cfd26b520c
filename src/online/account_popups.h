// SPDX-License-Identifier: MIT
// The account panels of the home scene: the banned-account notice and the forced-update notice,
// both filled from the remote configuration and impossible to close, and the nickname editor.
#pragma once

#include <optional>
#include <string>

#include "engine/core/component.h"
#include "engine/core/game_object.h"
#include "engine/core/object.h"
#include "engine/ui/input_field.h"
#include "engine/ui/text.h"
#include "online/gs_data.h"

namespace kelvora {

class BannedPopup : public engine::Component {
 public:
  static constexpr const char* kDefaultMessage =
      "Your account is banned because some actions violate our policy. If you have questions, please contact our!";
  // The panel of the current scene; empty when there is none.
  static engine::Ref<BannedPopup> ins;

  engine::Ref<engine::GameObject> container;
  engine::Ref<engine::Text> messageText;
  std::string url;

  void Awake() override;
  void showBannedAccountPopup(const std::optional<GSData>& config);
  void onClick();
  void onClickClose() {}
  void hidePopup();
};

class GameUpdatePopup : public engine::Component {
 public:
  static constexpr const char* kDefaultMessage = "New version is available in store, please update to continue play now!";
  static engine::Ref<GameUpdatePopup> ins;

  engine::Ref<engine::GameObject> container;
  engine::Ref<engine::Text> messageText;
  std::string url;

  void Awake() override;
  void checkAndShowUpdatePopup(const std::optional<GSData>& config);
  void onClick();
  void onClickClose() {}
  void hidePopup();
};

class UserUpdateController : public engine::Component {
 public:
  static constexpr const char* kBadNameToast = "Nick name phải từ 5 đến 20 ký tự, vui lòng chọn nick name khác!";
  static constexpr int kMinNameLength = 5;   // letters
  static constexpr int kMaxNameLength = 20;

  engine::Ref<engine::GameObject> container;
  engine::Ref<engine::Text> messageText;
  engine::Ref<engine::InputField> inputField;

  void Show();
  void Show(const std::string& playerID);
  void Hide();
  // True when the name in the field has an accepted length; otherwise the toast.
  bool UpdateUserName();
};

// "Player" followed by the first ten characters of a backend id (all of it when shorter).
std::string DefaultPlayerName(const std::string& playerID);

}  // namespace kelvora
