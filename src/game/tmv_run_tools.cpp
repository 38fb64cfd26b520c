// SPDX-License-Identifier: MIT
// The run tools: installation into the game scene, the starting tap, the song hand-over.
#include "game/tmv_run_tools.h"

#include <memory>

#include "core/game_behaviour.h"
#include "core/scene_names.h"
#include "engine/core/game_object.h"
#include "engine/input/input.h"
#include "game/tmv_autoplay.h"
#include "game/tmv_game_controller.h"
#include "game/tmv_game_data_transaction.h"
#include "game/tmv_music_controller.h"
#include "game/tmv_run_report.h"
#include "player/transaction_data_model.h"
#include "songs/home_main_controller.h"
#include "songs/songs_service.h"

namespace kelvora {

namespace {

// Taps the middle of the screen once, when the song can start.
class TapToStart final : public GameBehaviour {
 public:
  void Update() override {
    if (done_) return;
    TMVGameController* game = engine::FindObjectOfType<TMVGameController>();
    if (!game || game->gameState != TMVGameController::PREPARING || !game->musicController ||
        !game->musicController->canStartGame) {
      return;
    }
    const engine::Vector2 at{360, 640};
    engine::Input::State().Push({engine::InputEvent::Kind::PointerDown, 0, at});
    engine::Input::State().Push({engine::InputEvent::Kind::PointerUp, 0, at});
    done_ = true;
  }

 private:
  bool done_ = false;
};

// On the home scene: chooses the song once the home controller runs, as a tap on its cell would.
class PlayChosenSong final : public GameBehaviour {
 public:
  std::string songID;

  void Update() override {
    if (done_) return;
    HomeMainController* home = HomeMainController::Instance.get();
    SongsService* songs = SongsService::Instance();
    if (!home || !songs) return;
    done_ = true;
    const SongsService::SongPtr song = songs->getSongByID(songID);
    if (!song) return;
    const std::string id = songID;
    songs->PrepareSongBeforePlay(*song, [id] {
      if (HomeMainController* h = HomeMainController::Instance.get()) h->loadNewGame(id);
    });
  }

 private:
  bool done_ = false;
};

engine::Status CheckSongKnown(const std::string& songID) {
  SongsService* songs = SongsService::Instance();
  if (!songs || !songs->getSongByID(songID)) return engine::Fail("there is no song with the id '" + songID + "'");
  return engine::OkStatus();
}

}  // namespace

void InstallGameRunTools(engine::SceneManager& scenes, GameRunToolOptions options) {
  scenes.AddSceneLoadedListener([options](engine::Scene& scene) {
    if (scene.name() != kTamvoloGameSceneName) return;
    engine::GameObject& tools = engine::GameObject::Create("RunTools");
    if (options.autoplay) tools.AddComponent<TMVAutoPlay>();
    if (options.tapToStart && !options.autoplay) tools.AddComponent<TapToStart>();
    if (options.record || !options.reportPath.empty() || options.quitWhenStopped) {
      auto& report = tools.AddComponent<TMVRunReport>();
      report.path = options.reportPath;
      report.quitWhenStopped = options.quitWhenStopped;
    }
  });
}

engine::Status HandOverSong(const std::string& songID) {
  if (auto known = CheckSongKnown(songID); !known) return known;
  TransactionDataModel::GetInstance().AddTransactionDataModel(TMVGameDataTransaction::kKey,
                                                              std::make_shared<TMVGameDataTransaction>(songID));
  return engine::OkStatus();
}

engine::Status PlaySongAfterBoot(engine::SceneManager& scenes, const std::string& songID) {
  if (auto known = CheckSongKnown(songID); !known) return known;
  // Only the first arrival at home: coming back from the result is the player's own choice.
  auto id = std::make_shared<int>(0);
  *id = scenes.AddSceneLoadedListener([&scenes, id, songID](engine::Scene& scene) {
    if (scene.name() != kSceneHomeName) return;
    engine::GameObject::Create("PlayChosenSong").AddComponent<PlayChosenSong>().songID = songID;
    scenes.RemoveSceneLoadedListener(*id);
  });
  return engine::OkStatus();
}

}  // namespace kelvora
