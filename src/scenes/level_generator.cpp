// SPDX-License-Identifier: MIT
// The "LevelGenerator" tool scene: objects, buttons and the spectrum overlay.
#include "scenes/level_generator.h"

#include <fmt/format.h>

#include <algorithm>

#include "audio/music_player.h"
#include "engine/audio/audio_system.h"
#include "engine/core/debug.h"
#include "engine/core/game_object.h"
#include "engine/core/runtime.h"
#include "engine/render/camera.h"
#include "engine/render/renderer.h"
#include "engine/ui/kit.h"
#include "game/tmv_game_data_transaction.h"
#include "net/image_downloader.h"
#include "player/transaction_data_model.h"
#include "songs/songs_service.h"

namespace kelvora {

using engine::Color;
using engine::GameObject;
using engine::UiKit;
using engine::UiPalette;
using engine::UiType;

namespace {

std::string HandedOverSongID() {
  auto record = TransactionDataModel::GetInstance().GetTransactionDataModel(TMVGameDataTransaction::kKey);
  if (auto* game = dynamic_cast<TMVGameDataTransaction*>(record.get())) return game->songID;
  return TMVGameDataTransaction::kDefaultSongID;
}

void BuildLevelGenerator(engine::Scene&) {
  GameObject& cameraObject = GameObject::Create("Main Camera");
  cameraObject.tag = "MainCamera";
  auto& camera = cameraObject.AddComponent<engine::Camera>();
  camera.backgroundColor = UiPalette::backgroundBottom;

  GameObject& generator = GameObject::Create("TMVGenerateDataController");
  auto& source = generator.AddComponent<engine::AudioSource>();
  auto& detector = generator.AddComponent<engine::BeatDetector>();
  auto& controller = generator.AddComponent<TMVGenerateDataController>();
  controller.audioSource = &source;
  controller.audioProcessor = &detector;

  engine::Canvas& canvas = UiKit::CreateCanvas("ToolCanvas", 10);
  engine::Transform* root = &canvas.transform();
  auto& title = UiKit::CreateLabel("Title", root, "Level generator", UiType::title, UiPalette::textPrimary,
                                   engine::TextAnchor::MiddleCenter, engine::FontStyle::Bold);
  title.rectTransform().anchorMin = title.rectTransform().anchorMax = {0.5f, 1};
  title.rectTransform().anchoredPosition = {0, -80};
  title.rectTransform().sizeDelta = {560, 48};
  auto& status = UiKit::CreateLabel("Status", root, "Loading…", UiType::body, UiPalette::textSecondary,
                                    engine::TextAnchor::MiddleCenter);
  status.rectTransform().anchorMin = status.rectTransform().anchorMax = {0.5f, 1};
  status.rectTransform().anchoredPosition = {0, -140};
  status.rectTransform().sizeDelta = {600, 64};
  auto place = [](engine::Button& b, engine::Vector2 at) -> engine::Button& {
    auto& rt = static_cast<engine::RectTransform&>(b.transform());
    rt.anchorMin = rt.anchorMax = {0.5f, 0};
    rt.anchoredPosition = at;
    rt.sizeDelta = {260, engine::UiMetrics::buttonHeight};
    return b;
  };
  auto& start = place(UiKit::CreateButton("StartButton", root, "Start"), {-140, 120});
  auto& finish = place(UiKit::CreateButton("FinishButton", root, "Finish", UiKit::ButtonKind::Secondary), {140, 120});

  auto& tool = generator.AddComponent<LevelGeneratorTool>();
  tool.controller = &controller;
  tool.startButton = &start;
  tool.finishButton = &finish;
  tool.status = &status;
}

}  // namespace

void LevelGeneratorTool::Start() {
  if (startButton)
    startButton->onClick.AddListener([this] {
      if (ready_ && controller) {
        controller->StartGenerateData();
        wasPlaying_ = true;
      }
    });
  if (finishButton)
    finishButton->onClick.AddListener([this] {
      if (controller) controller->FinishGenerateData();
      wasPlaying_ = false;
    });
  if (engine::Renderer* renderer = engine::Renderer::Current())
    overlay_ = renderer->AddOverlay(50, [this](engine::Painter& p) { Draw(p); });
  StartCoroutine(LoadSong());
}

void LevelGeneratorTool::OnDestroy() {
  if (overlay_)
    if (engine::Renderer* renderer = engine::Renderer::Current()) renderer->RemoveOverlay(overlay_);
}

engine::Coroutine LevelGeneratorTool::LoadSong() {
  const std::string id = HandedOverSongID();
  SongsService* songs = SongsService::Instance();
  auto song = songs ? songs->getSongByID(id) : nullptr;
  engine::AudioSystem* audio = engine::AudioSystem::Current();
  if (!song || !audio || !controller || !ImageDownloader::IsSafeName(song->GetFileID())) {
    error_ = !song ? "there is no song with the id '" + id + "'" : "the song's audio cannot be played here";
    engine::Debug::LogError("LevelGenerator :: " + error_);
    if (status) status->text = error_;
    co_return;
  }
  controller->songID = song->id;
  controller->songName = song->songName;
  controller->singer = song->singer;
  auto request = audio->LoadClipAsync(MusicPlayer::SongAudioAddress(*song));
  co_await std::static_pointer_cast<engine::AsyncOperation>(request);
  if (!request->error().empty() || !request->clip()) {
    error_ = "cannot load the song's audio: " + request->error();
    engine::Debug::LogError("LevelGenerator :: " + error_);
    if (status) status->text = error_;
    co_return;
  }
  if (controller->audioSource) controller->audioSource->SetClip(request->clip());
  ready_ = true;
  if (status) status->text = song->songName + " — " + song->singer;
}

void LevelGeneratorTool::Update() {
  if (!controller) return;
  if (controller->listNotes.size() != beatsSeen_) {
    beatsSeen_ = controller->listNotes.size();
    lastBeatAt_ = engine::Time::time();
  }
  if (ready_ && status && controller->isPlaying)
    status->text = fmt::format("{:.1f} s — {} beats — {:.0f} BPM", controller->currentTime,
                               controller->listNotes.size(),
                               controller->audioProcessor ? controller->audioProcessor->tempo() : 0.0);
  // The song played to its end: the recording is complete.
  if (wasPlaying_ && controller->isPlaying && controller->audioSource && !controller->audioSource->isPlaying()) {
    wasPlaying_ = false;
    controller->FinishGenerateData();
    if (status) status->text = fmt::format("Stored {} beats under {}", controller->listNotes.size(), controller->songID);
  }
}

void LevelGeneratorTool::Draw(engine::Painter& p) {
  if (!controller) return;
  const float w = static_cast<float>(p.width()), h = static_cast<float>(p.height());
  // The spectrum's debug lines, one bar per band, in a band across the middle of the screen.
  const engine::Rect area{w * 0.06f, h * 0.35f, w * 0.88f, h * 0.3f};
  p.FillRoundedRect(area, 12, UiPalette::surfaceSunken);
  const auto& lines = controller->debugLines;
  if (!lines.empty()) {
    const float step = area.width / static_cast<float>(lines.size());
    for (const auto& line : lines) {
      const float level = std::clamp(line.to.y - line.from.y, 0.0f, 1.0f);
      p.FillRect({area.x + line.from.x * step + 1, area.y, std::max(1.0f, step - 2), level * area.height},
                 UiPalette::accent);
    }
  }
  // A flash on each beat, fading over a fifth of a second.
  const double since = engine::Time::time() - lastBeatAt_;
  if (lastBeatAt_ >= 0 && since < 0.2) {
    Color c = UiPalette::accent;
    c.a = static_cast<float>(1.0 - since / 0.2);
    p.FillCircle({w * 0.5f, h * 0.25f}, h * 0.05f, c);
  }
  // The last beats as ticks on a four-second strip.
  const engine::Rect strip{w * 0.06f, h * 0.68f, w * 0.88f, h * 0.03f};
  p.FillRect(strip, UiPalette::surfaceRaised);
  const float now = controller->currentTime;
  for (auto it = controller->listNotes.rbegin(); it != controller->listNotes.rend() && *it > now - 4; ++it) {
    const float x = strip.x + strip.width * (1 - (now - *it) / 4);
    p.FillRect({x - 1.5f, strip.y, 3, strip.height}, UiPalette::textPrimary);
  }
}

void RegisterLevelGeneratorScene(engine::SceneManager& scenes) {
  scenes.Register(kLevelGeneratorSceneName, BuildLevelGenerator);
}

}  // namespace kelvora
