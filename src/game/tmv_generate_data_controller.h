// SPDX-License-Identifier: MIT
// TMVGenerateDataController: the level-authoring tool's recorder. Plays one song, notes the time
// of every beat the detector hears, and stores the list under the song id in the list store.
#pragma once

#include <string>
#include <vector>

#include "core/game_behaviour.h"
#include "engine/analysis/beat_detector.h"
#include "engine/audio/audio_source.h"
#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/core/result.h"

namespace kelvora {

class TMVGenerateDataController : public GameBehaviour {
 public:
  std::string songID;
  std::string songName, singer;
  engine::Ref<engine::AudioSource> audioSource;
  engine::Ref<engine::BeatDetector> audioProcessor;
  bool isPlaying = false;
  float currentTime = 0;  // seconds of game time since recording started
  std::vector<float> listNotes;

  // The debug lines of the latest spectrum, (i, 0, 0) to (i, spectrum[i], 0); only the tool
  // scene draws them.
  struct DebugLine {
    engine::Vector3 from, to;
  };
  std::vector<DebugLine> debugLines;

  void Start() override;
  void Update() override;
  void OnDestroy() override;

  void StartGenerateData();
  void FinishGenerateData();
  void OnbeatDetected();
  void onSpectrum(const std::vector<float>& spectrum);

  // What the last FinishGenerateData's save came to (success before the first).
  const engine::Status& lastSave() const { return lastSave_; }

 private:
  engine::Ref<engine::BeatDetector> subscribed_;
  int beatHandler_ = 0, spectrumHandler_ = 0;
  engine::Status lastSave_ = engine::OkStatus();
};

}  // namespace kelvora
