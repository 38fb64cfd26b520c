// SPDX-License-Identifier: MIT
// The play screen's presentation effects.
#include "game/tmv_play_effects.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "engine/audio/audio_source.h"
#include "engine/core/game_object.h"
#include "engine/core/runtime.h"
#include "engine/core/transform.h"
#include "engine/render/renderer.h"
#include "engine/tween/shortcuts.h"
#include "engine/tween/tweens.h"
#include "engine/ui/layout.h"
#include "game/tmv_game_controller.h"
#include "game/tmv_music_controller.h"

namespace kelvora {

engine::Texture SoftDiscTexture() {
  engine::Renderer* renderer = engine::Renderer::Current();
  if (!renderer) return {};
  return renderer->CachedTexture("game.soft-disc", [](engine::Renderer& r) {
    constexpr int kSide = 64;
    std::vector<std::uint8_t> rgba(kSide * kSide * 4, 255);
    for (int y = 0; y < kSide; ++y) {
      for (int x = 0; x < kSide; ++x) {
        const float dx = (x + 0.5f) / kSide * 2 - 1, dy = (y + 0.5f) / kSide * 2 - 1;
        const float d = std::clamp(1 - (dx * dx + dy * dy), 0.0f, 1.0f);
        rgba[(y * kSide + x) * 4 + 3] = static_cast<std::uint8_t>(std::lround(255 * d * d));
      }
    }
    return r.CreateTexture(kSide, kSide, rgba).value_or({});
  });
}

// ---- TMVBeatLights ----

float TMVBeatLights::Flare(const std::vector<float>& beats, float songTime, float decaySeconds) {
  auto after = std::upper_bound(beats.begin(), beats.end(), songTime);
  if (after == beats.begin()) return 0;
  const float since = songTime - *(after - 1);
  return std::exp(-since / std::max(decaySeconds, 1e-3f));
}

void TMVBeatLights::Update() {
  TMVMusicController* music = musicController.get();
  const TMVLevelData* level = music ? music->levelData.get() : nullptr;
  if (level != beatsOf_) {
    beats_.clear();
    if (level) {
      for (const TMVNoteData& note : level->listNotesData) beats_.push_back(note.timePlay);
      std::sort(beats_.begin(), beats_.end());
    }
    beatsOf_ = level;
  }
  engine::AudioSource* audio = music ? music->audio() : nullptr;
  const float flare = audio && audio->isPlaying() ? Flare(beats_, static_cast<float>(audio->time()), decaySeconds) : 0;
  for (Light& light : lights) {
    if (!light.sprite) continue;
    const float share = light.rest + (1 - light.rest) * flare;
    light.sprite->color = light.color.WithAlpha(light.color.a * share);
  }
}

// ---- TMVBallShadow ----

void TMVBallShadow::LateUpdate() {
  engine::Transform* ball = transform().parent();
  if (!ball) return;
  const engine::Vector3 at = ball->position();
  const float height = std::max(0.0f, at.y - floorY);
  const float fade = std::clamp(1 - height / 9, 0.15f, 1.0f);
  transform().SetPosition({at.x, floorY, at.z});
  transform().SetRotation(engine::Quaternion::Euler({90, 0, 0}));
  transform().localScale = engine::Vector3::one();
  if (auto* sprite = GetComponent<engine::SpriteRenderer>()) {
    const float s = size * (0.55f + 0.45f * fade);
    sprite->size = {s, s * 0.8f};
    sprite->color = engine::Color(0, 0, 0, alpha * fade);
  }
}

// ---- TMVRingFlash ----

void TMVRingFlash::Update() {
  const TMVGameController* game = gameController.get();
  if (!game) return;
  if (rim && !rimColorKnown_) {
    rimColor_ = rim->color;
    rimColorKnown_ = true;
  }
  // A new run starts the count again.
  if (game->tally.perfect < seenPerfect_) seenPerfect_ = game->tally.perfect;
  if (game->tally.perfect == seenPerfect_) return;
  seenPerfect_ = game->tally.perfect;
  if (engine::SpriteRenderer* g = glow.get()) {
    engine::Tweens::Kill(static_cast<const engine::Object*>(g));
    g->color = flashColor.WithAlpha(0.9f);
    engine::DOFade(*g, 0.0f, 0.35f).SetTarget(static_cast<const engine::Object*>(g));
  }
  if (engine::RingRenderer* r = rim.get()) {
    engine::Tweens::Kill(static_cast<const engine::Object*>(r));
    r->color = flashColor;
    engine::DOColor(*r, rimColor_, 0.3f).SetTarget(static_cast<const engine::Object*>(r));
  }
}

// ---- TMVSongTitleBanner ----

void TMVSongTitleBanner::Update() {
  const TMVGameController* game = gameController.get();
  const TMVMusicController* music = musicController.get();
  if (!game || !music) return;
  const float start = music->levelStartTime();
  const bool leadIn = !game->isRevival && game->score == 0 &&
                      (game->gameState == TMVGameController::PREPARING ||
                       (game->gameState == TMVGameController::PLAYING &&
                        game->timePlay < start + TMVGameController::TIME_MOVING));
  const float target = leadIn ? 1.0f : 0.0f;
  const float step = engine::Time::deltaTime() / 0.4f;
  alpha_ = target > alpha_ ? std::min(target, alpha_ + step) : std::max(target, alpha_ - step);
  if (title) {
    title->text = music->currentSong.songName;
    title->color.a = alpha_;
  }
  if (singer) {
    singer->text = music->currentSong.singer;
    singer->color.a = alpha_ * 0.8f;
  }
  if (engine::UiImage* b = band.get()) {
    if (bandAlpha_ < 0) bandAlpha_ = b->color.a;
    b->color.a = bandAlpha_ * alpha_;
    b->gameObject().SetActive(alpha_ > 0);
  }
  if (title) title->gameObject().SetActive(alpha_ > 0);
  if (singer) singer->gameObject().SetActive(alpha_ > 0);
}

// ---- TMVStreakBadge ----

void TMVStreakBadge::Update() {
  const TMVGameController* game = gameController.get();
  const int streak = game && game->gameState != TMVGameController::GAME_OVER ? game->perfectCount : 0;
  if (streak == shown_) return;
  shown_ = streak;
  if (badge) badge->SetActive(streak >= 2);
  if (label && streak >= 2) {
    label->text = "STREAK " + std::to_string(streak);
    if (badge) {
      engine::Transform& t = badge->transform();
      engine::Tweens::Kill(&t);
      t.localScale = engine::Vector3::one() * 1.25f;
      engine::DOScale(t, 1.0f, 0.15f).SetTarget(static_cast<const engine::Object*>(&t));
    }
  }
}

// ---- TMVDragHint ----

void TMVDragHint::Update() {
  if (!marker) return;
  const double t = engine::Time::unscaledTime();
  const float phase = static_cast<float>(std::sin(2 * engine::kPi * t / std::max(period, 0.1f)));
  marker->anchoredPosition.x = reach * phase;
}

// ---- TMVResultCardEffect ----

void TMVResultCardEffect::Play(int score, int star, const Details& details) {
  score_ = score;
  elapsed_ = 0;
  counting_ = score > 0 && countText && scoreText;
  if (counting_) {
    countText->gameObject().SetActive(true);
    countText->text = "0";
    scoreText->color.a = 0;
  } else if (countText) {
    countText->gameObject().SetActive(false);
  }
  auto put = [](engine::Ref<engine::Text>& text, int value) {
    if (text) text->text = std::to_string(value);
  };
  put(perfectText, details.perfect);
  put(goodText, details.good);
  put(coolText, details.cool);
  put(streakText, details.longestStreak);
  for (std::size_t i = 0; i < stars.size(); ++i) {
    engine::GameObject* s = stars[i].get();
    if (!s || static_cast<int>(i) >= star) continue;
    engine::Transform& t = s->transform();
    engine::Tweens::Kill(&t);
    t.localScale = engine::Vector3::zero();
    engine::Tweens::Sequence()
        .AppendInterval(0.25f + starInterval * static_cast<float>(i))
        .Append(engine::DOScale(t, 1.3f, 0.14f))
        .Append(engine::DOScale(t, 1.0f, 0.1f))
        .SetTarget(static_cast<const engine::Object*>(&t));
  }
}

void TMVResultCardEffect::Update() {
  if (!counting_) return;
  elapsed_ += engine::Time::deltaTime();
  const float p = std::clamp(elapsed_ / std::max(countSeconds, 0.01f), 0.0f, 1.0f);
  // Eased out, so the last points tick in slowly.
  const float eased = 1 - (1 - p) * (1 - p) * (1 - p);
  if (countText) countText->text = std::to_string(static_cast<int>(std::lround(score_ * eased)));
  if (p < 1) return;
  counting_ = false;
  if (countText) countText->gameObject().SetActive(false);
  if (scoreText) scoreText->color.a = 1;
}

}  // namespace kelvora
