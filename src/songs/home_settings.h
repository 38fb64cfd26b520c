// SPDX-License-Identifier: MIT
// HomeSettings: the settings screen behind the home header's gear — music and effects volume
// (the audio manager's stored volumes), the language (applied at once), the audio offset with
// its calibration (a click track to tap along to, OffsetCalibration's suggestion to apply) and
// the version. The back key closes the calibration, then the screen.
#pragma once

#include <memory>
#include <optional>

#include "audio/offset_calibration.h"
#include "core/game_behaviour.h"
#include "engine/audio/audio_source.h"
#include "engine/core/object.h"
#include "engine/ui/selectable.h"
#include "engine/ui/text.h"

namespace kelvora {

class HomeSettings : public GameBehaviour {
 public:
  static constexpr double kClickInterval = 0.5;
  static constexpr double kFirstClick = 1.0;  // seconds into the track
  static constexpr int kOffsetStepMs = 5;

  engine::Ref<engine::GameObject> panel;
  engine::Ref<engine::Slider> musicSlider;
  engine::Ref<engine::Slider> effectsSlider;
  engine::Ref<engine::Text> languageText;
  engine::Ref<engine::Text> offsetText;
  engine::Ref<engine::GameObject> calibration;  // the tapping overlay
  engine::Ref<engine::Text> calibrationText;
  engine::Ref<engine::GameObject> applyButton;
  engine::Ref<engine::AudioSource> clicks;

  void Open();
  void Close();
  bool isOpen() const { return panel && panel->activeSelf(); }
  // The back key: closes what is on top. False when nothing was open.
  bool Back();

  void SetMusicVolume(float value);
  void SetEffectsVolume(float value);
  // Vietnamese <-> English, stored and applied now (the home screen is built again in it).
  void ToggleLanguage();
  void StepOffset(int ms);

  void StartCalibration();
  // A tap heard on a click (a touch on the overlay, or Space).
  void Tap();
  void ApplyCalibration();
  void StopCalibration();
  bool calibrating() const { return calibration_ != nullptr; }
  std::optional<int> suggestion() const { return suggestion_; }

  void Update() override;

  // The click track: 1 ms clicks every kClickInterval from kFirstClick, enough for the taps wanted
  // and a few to spare.
  static std::shared_ptr<engine::AudioClip> MakeClickTrack(int sampleRate);

 private:
  void ShowValues();
  void ShowCalibrationState();
  std::unique_ptr<OffsetCalibration> calibration_;
  std::optional<int> suggestion_;
};

}  // namespace kelvora
