// SPDX-License-Identifier: MIT
// TMVGenerateDataController: recording detected beats and storing them.
#include "game/tmv_generate_data_controller.h"

#include <fmt/format.h>

#include "core/data_io_manager.h"
#include "engine/core/debug.h"
#include "engine/core/runtime.h"

namespace kelvora {

void TMVGenerateDataController::Start() {
  if (!audioProcessor) {
    engine::Debug::LogWarning("TMVGenerateDataController :: no beat detector; no beat will be recorded");
    return;
  }
  subscribed_ = audioProcessor;
  beatHandler_ = audioProcessor->AddBeatHandler([this] { OnbeatDetected(); });
  spectrumHandler_ = audioProcessor->AddSpectrumHandler(
      [this](std::span<const float> s) { onSpectrum(std::vector<float>(s.begin(), s.end())); });
}

void TMVGenerateDataController::OnDestroy() {
  // The detector may outlive this object; its handlers must not call into a destroyed one.
  if (subscribed_) {
    subscribed_->RemoveHandler(beatHandler_);
    subscribed_->RemoveHandler(spectrumHandler_);
  }
}

void TMVGenerateDataController::Update() {
  if (isPlaying) currentTime += engine::Time::deltaTime();
}

void TMVGenerateDataController::StartGenerateData() {
  engine::Debug::Log("StartGenerateData :: songID :: " + songID + " -- songName :: " + songName +
                     " -- singer :: " + singer);
  if (audioSource) audioSource->Play();
  // Beats count from the song's first sample, heard from this frame on.
  if (audioProcessor) audioProcessor->Restart();
  isPlaying = true;
  currentTime = 0;
  listNotes.clear();
}

void TMVGenerateDataController::FinishGenerateData() {
  engine::Debug::Log("FinishGenerateData");
  if (audioSource) audioSource->Stop();
  engine::Debug::Log(fmt::format("numNote :: {}", listNotes.size()));
  lastSave_ = DataIOManager::GetInstance().Save(listNotes, songID);
  if (!lastSave_) {
    // The recording is kept, so another finish can try again.
    engine::Debug::LogError("FinishGenerateData :: " + lastSave_.error().message);
    return;
  }
  isPlaying = false;
}

void TMVGenerateDataController::OnbeatDetected() {
  engine::Debug::Log(fmt::format("Beat!!! --- currentTime :: {}", currentTime));
  listNotes.push_back(currentTime);
}

void TMVGenerateDataController::onSpectrum(const std::vector<float>& spectrum) {
  debugLines.clear();
  for (std::size_t i = 0; i < spectrum.size(); ++i) {
    const float x = static_cast<float>(i);
    debugLines.push_back({{x, 0, 0}, {x, spectrum[i], 0}});
  }
}

}  // namespace kelvora
