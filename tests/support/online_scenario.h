// SPDX-License-Identifier: MIT
// Scenario support for the online core: the app's embedded backend on SQLite or on a throw-away
// PostgreSQL cluster, game launches on one data folder against it, and a look at its tables.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "engine/core/file_util.h"
#include "engine/core/game_object.h"
#include "kelvora/embedded_backend.h"
#include "online/gs_backend.h"
#include "online/gs_log.h"
#include "online/gs_server.h"
#include "online/gsm.h"
#include "server/storage/sql.h"
#include "server/storage/store.h"
#include "support/result_assertions.h"
#include "support/test_database.h"
#include "support/test_host.h"

namespace kelvora::testing {

// The built-in catalogue's server import folder, as the embedded backend seeds it.
inline const std::filesystem::path kSeed = std::filesystem::path(KELVORA_TEST_CONTENT_DIR) / "server-seed";

// A JSON file's value; null when it is missing or unreadable.
inline nlohmann::json ReadJson(const std::filesystem::path& path) {
  auto text = engine::ReadFile(path.string());
  return text ? nlohmann::json::parse(*text, nullptr, false) : nlohmann::json();
}

class OnlineScenario : public ::testing::TestWithParam<DbEngine> {
 protected:
  void SetUp() override {
    dataDir_ = MakeTempDir("kelvora-online");
    // SQLite: the embedded backend's own file in its data folder.
    database_.Open(GetParam(), "");
    if (HasFatalFailure() || IsSkipped()) return;
    dbUrl_ = database_.url();
    StartBackend();
  }

  void TearDown() override {
    game_.reset();
    backend_.reset();
    database_.Close();
    std::error_code ec;
    std::filesystem::remove_all(dataDir_, ec);
  }

  void StartBackend() {
    auto started = app::EmbeddedBackend::Start(
        {.dataDir = dataDir_, .contentDir = KELVORA_TEST_CONTENT_DIR, .databaseUrl = dbUrl_});
    ASSERT_TRUE(Succeeded(started));
    backend_ = std::move(*started);
  }

  // A fresh game process on the shared data folder and device, nothing started in it yet.
  // The build's credentials are the embedded pair in every mode here; `url` overrides the
  // embedded server ("" is --backend off).
  void StartGame(const std::optional<std::string>& url) {
    game_.reset();
    engine::HostOptions options;
    options.dataDir = dataDir_;
    options.deviceId = deviceId_;
    game_ = std::make_unique<TestHost>(options);
    backend_->ConfigureGame(game_->runtime());
    if (url) app::ConfigureGameBackendUrl(game_->runtime(), *url);
  }

  // A new launch of the game on the same data folder, as the boot scene starts it: credentials,
  // the client's host object, GSM, and the two log kinds. `url` overrides the embedded server
  // ("" is --backend off).
  GSM& Launch(std::optional<std::string> url = std::nullopt) {
    StartGame(url);
    engine::GameObject::Create("GSServer").AddComponent<GSServer>();
    GSBackend::CreateHost();
    GSLogSystem::Instance()->AddLogController(std::make_unique<GSLogPlayerCoin>());
    GSLogSystem::Instance()->AddLogController(std::make_unique<GSLogPlayerRevival>());
    GSM& gsm = *GSM::Instance();
    successes_ = failures_ = 0;
    gsm.callbackLoginSuccess.push_back([this] { ++successes_; });
    gsm.callbackLoginFail.push_back([this] { ++failures_; });
    return gsm;
  }

  // Steps frames until `done` holds or `seconds` of game time pass; true when it held.
  bool StepUntil(const std::function<bool()>& done, double seconds = 30) {
    const double end = engine::Time::time() + seconds;
    while (!done()) {
      if (engine::Time::time() > end) return false;
      game_->Frames(1);
    }
    return true;
  }

  bool SignIn() {
    GSM& gsm = *GSM::Instance();
    return StepUntil([&] { return gsm.isLoginComplete; }, 25) && gsm.isLogin;
  }

  // Lets every request in flight come back.
  bool Settle() {
    GSM& gsm = *GSM::Instance();
    return StepUntil([&] { return !gsm.client() || gsm.client()->pendingRequests() == 0; }, 25);
  }

  std::int64_t Rows(const std::string& table) {
    auto db = server::OpenDatabase(backend_->databaseUrl());
    EXPECT_TRUE(Succeeded(db));
    if (!db) return -1;
    auto store = server::Store::Open(**db, false);
    EXPECT_TRUE(store.ok());
    if (!store.ok()) return -1;
    auto n = (*store)->CountRows(table);
    EXPECT_TRUE(n.ok());
    return n.ok() ? *n : -1;
  }

  std::string dataDir_;
  std::string deviceId_ = "scenario-device-1";
  std::string dbUrl_;
  TestDatabase database_;
  std::unique_ptr<app::EmbeddedBackend> backend_;
  std::unique_ptr<TestHost> game_;
  int successes_ = 0;
  int failures_ = 0;
};

}  // namespace kelvora::testing
