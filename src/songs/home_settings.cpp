// SPDX-License-Identifier: MIT
// HomeSettings: values, language, offset and calibration.
#include "songs/home_settings.h"

#include <fmt/format.h>

#include <cmath>
#include <vector>

#include "audio/audio_manager2.h"
#include "core/game_config.h"
#include "core/scene_controller_base.h"
#include "engine/audio/audio_system.h"
#include "engine/core/game_object.h"
#include "engine/input/input.h"
#include "engine/prefs/player_prefs.h"
#include "player/user_local_data.h"

namespace kelvora {

namespace {

// The part of the game's delay the device accounts for, without the player's offset.
double DeviceDelay() {
  const UserLocalData* user = UserLocalData::Instance();
  const double total = GameConfig::Current().GetDelayMusicTime();
  return total - (user ? user->AudioOffsetMs() : 0) / 1000.0;
}

}  // namespace

std::shared_ptr<engine::AudioClip> HomeSettings::MakeClickTrack(int sampleRate) {
  const int clicks = OffsetCalibration::kTapsMost + 6;
  const auto length = static_cast<std::size_t>((kFirstClick + clicks * kClickInterval) * sampleRate);
  std::vector<float> pcm(length, 0.0f);
  for (int k = 0; k < clicks; ++k) {
    const auto at = static_cast<std::size_t>((kFirstClick + k * kClickInterval) * sampleRate);
    // A short, bright tick: 2 ms of a decaying 2 kHz tone.
    for (int i = 0; i < sampleRate / 500 && at + i < length; ++i) {
      const double t = static_cast<double>(i) / sampleRate;
      pcm[at + i] = static_cast<float>(0.8 * std::exp(-t * 1500) * std::sin(2 * 3.14159265358979 * 2000 * t));
    }
  }
  return engine::AudioClip::Create("calibration clicks", pcm, 1, sampleRate).value_or(nullptr);
}

void HomeSettings::Open() {
  if (panel) panel->SetActive(true);
  ShowValues();
}

void HomeSettings::Close() {
  StopCalibration();
  if (panel) panel->SetActive(false);
  engine::PlayerPrefs::Save();
}

bool HomeSettings::Back() {
  if (calibrating() || (calibration && calibration->activeSelf())) {
    StopCalibration();
    return true;
  }
  if (!isOpen()) return false;
  Close();
  return true;
}

void HomeSettings::SetMusicVolume(float value) {
  if (AudioManager2* audio = AudioManager2::Instance()) audio->ChangeBGMusicVolume(value);
}

void HomeSettings::SetEffectsVolume(float value) {
  if (AudioManager2* audio = AudioManager2::Instance()) audio->ChangeSFXVolume(value);
}

void HomeSettings::ToggleLanguage() {
  GameConfig* config = GameConfig::Instance();
  UserLocalData* user = UserLocalData::Instance();
  if (!config || !user) return;
  const bool vietnamese = config->Localised(GameString{"", "en", "vn"}) == "vn";
  user->PlayerLanguage(vietnamese ? "English" : "Vietnamese");
  config->countryCode = user->PlayerLanguage();
  config->LoadGameString();
  engine::PlayerPrefs::Save();
  // Every text of the home screen was set when it was built: build it again in the new language.
  if (auto* controller = engine::FindObjectOfType<SceneControllerBase>()) controller->ChangeScene("SceneHome", false);
}

void HomeSettings::StepOffset(int ms) {
  if (UserLocalData* user = UserLocalData::Instance()) user->AudioOffsetMs(user->AudioOffsetMs() + ms);
  ShowValues();
}

void HomeSettings::StartCalibration() {
  engine::AudioSystem* system = engine::AudioSystem::Current();
  if (!clicks || !system) return;
  calibration_ = std::make_unique<OffsetCalibration>(kFirstClick, kClickInterval, DeviceDelay());
  suggestion_.reset();
  if (calibration) calibration->SetActive(true);
  if (applyButton) applyButton->SetActive(false);
  // The music of the home screen would hide the clicks.
  if (AudioManager2* audio = AudioManager2::Instance()) audio->PauseBGM();
  clicks->SetClip(MakeClickTrack(system->outputSampleRate()));
  clicks->Play();
  ShowCalibrationState();
}

void HomeSettings::Tap() {
  if (!calibration_ || !clicks || !clicks->isPlaying()) return;
  calibration_->AddTap(clicks->time());
  if (calibration_->complete()) {
    clicks->Stop();
    suggestion_ = calibration_->SuggestedOffsetMs();
  }
  ShowCalibrationState();
}

void HomeSettings::ApplyCalibration() {
  if (!suggestion_) return;
  if (UserLocalData* user = UserLocalData::Instance()) user->AudioOffsetMs(*suggestion_);
  engine::PlayerPrefs::Save();
  StopCalibration();
  ShowValues();
}

void HomeSettings::StopCalibration() {
  if (clicks) clicks->Stop();
  calibration_.reset();
  if (calibration) calibration->SetActive(false);
}

void HomeSettings::Update() {
  if (!calibration_) return;
  if (engine::Input::GetKeyDown(engine::KeyCode::Space) ||
      (engine::Input::touchCount() > 0 && engine::Input::GetTouch(0).phase == engine::TouchPhase::Began)) {
    Tap();
  }
  // The track ran out before enough taps: the suggestion from what there is, if any.
  if (clicks && !clicks->isPlaying() && !suggestion_ && calibration_) {
    suggestion_ = calibration_->SuggestedOffsetMs();
    ShowCalibrationState();
  }
}

void HomeSettings::ShowValues() {
  if (AudioManager2* audio = AudioManager2::Instance()) {
    if (musicSlider) musicSlider->SetValue(audio->musicVolume(), false);
    if (effectsSlider) effectsSlider->SetValue(audio->sfxVolume(), false);
  }
  if (languageText) languageText->text = LocalisedText("English", "Tiếng Việt");
  const UserLocalData* user = UserLocalData::Instance();
  if (offsetText) offsetText->text = fmt::format("{:+d} ms", user ? user->AudioOffsetMs() : 0);
}

void HomeSettings::ShowCalibrationState() {
  if (!calibrationText) return;
  const int taps = calibration_ ? calibration_->taps() : 0;
  if (suggestion_) {
    calibrationText->text = fmt::format(fmt::runtime(LocalisedText("Suggested offset: {:+d} ms", "Độ lệch đề xuất: {:+d} ms")),
                                        *suggestion_);
    if (applyButton) applyButton->SetActive(true);
  } else if (calibration_ && (calibration_->complete() || (clicks && !clicks->isPlaying()))) {
    calibrationText->text = LocalisedText("The taps did not agree. Try again.", "Các lần chạm không khớp. Hãy thử lại.");
  } else {
    calibrationText->text = fmt::format(
        fmt::runtime(LocalisedText("Tap (or press Space) on every click you hear: {}/{}",
                         "Chạm (hoặc nhấn Space) mỗi khi nghe tiếng tách: {}/{}")),
        taps, calibration_ ? calibration_->tapsWanted() : OffsetCalibration::kTapsWanted);
  }
}

}  // namespace kelvora
