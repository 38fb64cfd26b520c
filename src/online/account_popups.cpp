// SPDX-License-Identifier: MIT
// The banned, update and nickname panels.
#include "online/account_popups.h"

#include "core/game_config.h"
#include "engine/app/application.h"
#include "engine/core/text.h"
#include "ui/toast.h"

namespace kelvora {

engine::Ref<BannedPopup> BannedPopup::ins;
engine::Ref<GameUpdatePopup> GameUpdatePopup::ins;

namespace {

std::optional<std::string> StringOf(const GSData& o, const char* key) {
  if (!o.is_object()) return std::nullopt;
  auto it = o.find(key);
  if (it == o.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Only web pages are opened: the address comes from the remote configuration.
bool OpenWebPage(const std::string& url) {
  if (url.rfind("https://", 0) != 0 && url.rfind("http://", 0) != 0) return false;
  return engine::Application::OpenURL(url);
}

}  // namespace

std::string DefaultPlayerName(const std::string& playerID) {
  // Ten letters, not bytes: an id is never cut inside a character.
  const std::u32string letters = engine::text::DecodeUtf8(playerID);
  return "Player" + engine::text::EncodeUtf8(letters.substr(0, 10));
}

void BannedPopup::Awake() { ins = this; }

void BannedPopup::showBannedAccountPopup(const std::optional<GSData>& config) {
  std::string message = kDefaultMessage;
  url = GameConfig::Instance()->CS_URL;
  if (config) {
    if (auto m = StringOf(*config, "banned_message")) message = *m;
    if (auto u = StringOf(*config, "cs_url")) url = *u;
  }
  if (engine::Text* t = messageText.get()) t->text = message;
  if (engine::GameObject* root = container.get()) root->SetActive(true);
}

void BannedPopup::onClick() { OpenWebPage(url); }

void BannedPopup::hidePopup() {
  if (engine::GameObject* root = container.get()) root->SetActive(false);
}

void GameUpdatePopup::Awake() { ins = this; }

void GameUpdatePopup::checkAndShowUpdatePopup(const std::optional<GSData>& config) {
  if (!config || !config->is_object()) return;
  auto list = config->find("app_version_info");
  if (list == config->end() || !list->is_array()) return;
  const GameConfig& game = *GameConfig::Instance();
  for (const GSData& entry : *list) {
    if (StringOf(entry, "app_id") != engine::Application::identifier()) continue;
    auto version = entry.find("app_version");
    // An entry without a readable version says nothing about this build.
    if (version == entry.end() || !version->is_number_integer()) return;
    if (version->get<long long>() == game.GAME_VERSION_NUM) return;
    url = StringOf(entry, "url").value_or(game.GAME_URL);
    if (engine::Text* t = messageText.get()) t->text = StringOf(entry, "message").value_or(kDefaultMessage);
    if (engine::GameObject* root = container.get()) root->SetActive(true);
    return;
  }
}

void GameUpdatePopup::onClick() { OpenWebPage(url); }

void GameUpdatePopup::hidePopup() {
  if (engine::GameObject* root = container.get()) root->SetActive(false);
}

void UserUpdateController::Show() {
  if (engine::GameObject* root = container.get()) root->SetActive(true);
}

void UserUpdateController::Show(const std::string& playerID) {
  if (engine::InputField* field = inputField.get()) field->SetText(DefaultPlayerName(playerID));
  Show();
}

void UserUpdateController::Hide() {
  if (engine::GameObject* root = container.get()) root->SetActive(false);
}

bool UserUpdateController::UpdateUserName() {
  const engine::InputField* field = inputField.get();
  const int letters = field ? static_cast<int>(engine::text::DecodeUtf8(field->text()).size()) : 0;
  if (letters < kMinNameLength || letters > kMaxNameLength) {
    if (ToastManager* toasts = ToastManager::Instance()) toasts->showToast(kBadNameToast, false, nullptr);
    return false;
  }
  return true;
}

}  // namespace kelvora
