// SPDX-License-Identifier: MIT
// The play screen's presentation: court lights on the beat, ball shadows, the ring's flash on a
// perfect, the song's title during the lead-in, the streak badge, the start card's drag hint and
// the result card's reveal. Each only reads the run's state; none changes a rule of the run.
#pragma once

#include <string>
#include <vector>

#include "core/game_behaviour.h"
#include "engine/core/object.h"
#include "engine/render/renderers.h"
#include "engine/ui/graphic.h"
#include "engine/ui/text.h"

namespace kelvora {

class TMVGameController;
class TMVMusicController;

// A soft round spot (white, alpha falling off to the rim) shared by glows and shadows; made
// once per renderer.
engine::Texture SoftDiscTexture();

// Lights that flare on every beat of the level as the song plays and fade between beats. Driven
// by the song's own clock, so a headless run lights them exactly like a window.
class TMVBeatLights : public GameBehaviour {
 public:
  struct Light {
    engine::Ref<engine::SpriteRenderer> sprite;
    engine::Color color;  // at full flare
    float rest = 0.35f;   // share of the colour's alpha between beats
  };
  engine::Ref<TMVMusicController> musicController;
  std::vector<Light> lights;
  float decaySeconds = 0.22f;

  void Update() override;
  // How lit the lights are at `songTime` given the level's sorted beat times: 1 on a beat,
  // falling off after it; 0 before the first.
  static float Flare(const std::vector<float>& beats, float songTime, float decaySeconds);

 private:
  std::vector<float> beats_;
  const void* beatsOf_ = nullptr;
};

// Keeps a flat soft spot on the floor under its parent ball, smaller and fainter as it rises.
class TMVBallShadow : public GameBehaviour {
 public:
  float floorY = -3.88f;
  float size = 0.75f;
  float alpha = 0.55f;
  void LateUpdate() override;
};

// A brief glow on the ring for every perfect score.
class TMVRingFlash : public GameBehaviour {
 public:
  engine::Ref<TMVGameController> gameController;
  engine::Ref<engine::SpriteRenderer> glow;
  engine::Ref<engine::RingRenderer> rim;
  engine::Color flashColor = engine::Color::FromRGBA8(0xFF, 0xE0, 0x70);
  void Update() override;

 private:
  int seenPerfect_ = 0;
  engine::Color rimColor_;
  bool rimColorKnown_ = false;
};

// The song's title and singer, shown before the start and through the lead-in, then faded out.
class TMVSongTitleBanner : public GameBehaviour {
 public:
  engine::Ref<TMVGameController> gameController;
  engine::Ref<TMVMusicController> musicController;
  engine::Ref<engine::Text> title;
  engine::Ref<engine::Text> singer;
  engine::Ref<engine::UiImage> band;  // behind both; optional
  void Update() override;

 private:
  float alpha_ = 1;
  float bandAlpha_ = -1;
};

// "STREAK n" while a perfect streak of two or more runs.
class TMVStreakBadge : public GameBehaviour {
 public:
  engine::Ref<TMVGameController> gameController;
  engine::Ref<engine::GameObject> badge;
  engine::Ref<engine::Text> label;
  void Update() override;

 private:
  int shown_ = -1;
};

// Slides a finger mark back and forth along the start card's hint line.
class TMVDragHint : public GameBehaviour {
 public:
  engine::Ref<engine::RectTransform> marker;
  float reach = 150;  // interface units either side of the centre
  float period = 1.6f;
  void Update() override;
};

// The result card's reveal: the earned stars pop in one after another, the score counts up on
// its own label (the screen's score label keeps the final value throughout), and the run's
// grade counts, longest streak and best are filled in.
class TMVResultCardEffect : public GameBehaviour {
 public:
  engine::Ref<engine::Text> scoreText;  // the screen's score label, hidden while counting
  engine::Ref<engine::Text> countText;  // the counting label in its place
  engine::Ref<engine::Text> perfectText;
  engine::Ref<engine::Text> goodText;
  engine::Ref<engine::Text> coolText;
  engine::Ref<engine::Text> streakText;
  std::vector<engine::Ref<engine::GameObject>> stars;
  float countSeconds = 0.9f;
  float starInterval = 0.3f;

  struct Details {
    int perfect = 0, good = 0, cool = 0, longestStreak = 0;
  };
  void Play(int score, int star, const Details& details);
  void Update() override;

 private:
  int score_ = 0;
  float elapsed_ = 0;
  bool counting_ = false;
};

}  // namespace kelvora
