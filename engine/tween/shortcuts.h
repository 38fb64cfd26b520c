// SPDX-License-Identifier: MIT
// Tween shortcuts for transforms and coloured things, in the familiar DO…
// shape. Each tween is tagged with the object it animates (so
// Tweens::Kill(&transform) stops it) and is killed when that object is destroyed.
#pragma once

#include <concepts>

#include "engine/core/math.h"
#include "engine/core/transform.h"
#include "engine/tween/tween.h"
#include "engine/tween/tweens.h"

namespace engine {

// Position in world space / relative to the parent.
TweenHandle DOMove(Transform& t, Vector3 end, float duration, bool snapping = false);
TweenHandle DOMoveX(Transform& t, float end, float duration);
TweenHandle DOMoveY(Transform& t, float end, float duration);
TweenHandle DOMoveZ(Transform& t, float end, float duration);
TweenHandle DOLocalMove(Transform& t, Vector3 end, float duration, bool snapping = false);
TweenHandle DOLocalMoveX(Transform& t, float end, float duration);
TweenHandle DOLocalMoveY(Transform& t, float end, float duration);
TweenHandle DOLocalMoveZ(Transform& t, float end, float duration);

// A straight line to `end` plus `numJumps` upward arcs of `jumpPower` height
// (world units, along world / parent up).
TweenHandle DOJump(Transform& t, Vector3 end, float jumpPower, int numJumps, float duration, bool snapping = false);
TweenHandle DOLocalJump(Transform& t, Vector3 end, float jumpPower, int numJumps, float duration,
                        bool snapping = false);

// Euler angles in degrees.
TweenHandle DORotate(Transform& t, Vector3 endEuler, float duration, RotateMode mode = RotateMode::Fast);
TweenHandle DOLocalRotate(Transform& t, Vector3 endEuler, float duration, RotateMode mode = RotateMode::Fast);

// Local scale.
TweenHandle DOScale(Transform& t, Vector3 end, float duration);
TweenHandle DOScale(Transform& t, float end, float duration);
TweenHandle DOScaleX(Transform& t, float end, float duration);
TweenHandle DOScaleY(Transform& t, float end, float duration);
TweenHandle DOScaleZ(Transform& t, float end, float duration);

// Interface layout: anchored position and size delta of a RectTransform.
TweenHandle DOAnchorPos(RectTransform& t, Vector2 end, float duration, bool snapping = false);
TweenHandle DOAnchorPosX(RectTransform& t, float end, float duration);
TweenHandle DOAnchorPosY(RectTransform& t, float end, float duration);
TweenHandle DOSizeDelta(RectTransform& t, Vector2 end, float duration);

// Shakes the local position / local scale around its start value, `vibrato`
// times a second, each offset within ±strength per axis (shrinking to zero
// with fadeOut), and ends exactly at the start value. `randomness` (0…180)
// is how far, in degrees, each new direction may stray from the reverse of
// the last. Shakes ease Linear unless told otherwise.
TweenHandle DOShakePosition(Transform& t, float duration, Vector3 strength, int vibrato = 10,
                            float randomness = 90, bool snapping = false, bool fadeOut = true);
TweenHandle DOShakePosition(Transform& t, float duration, float strength = 1, int vibrato = 10,
                            float randomness = 90, bool snapping = false, bool fadeOut = true);
TweenHandle DOShakeScale(Transform& t, float duration, Vector3 strength, int vibrato = 10, float randomness = 90,
                         bool fadeOut = true);
TweenHandle DOShakeScale(Transform& t, float duration, float strength = 1, int vibrato = 10,
                         float randomness = 90, bool fadeOut = true);

// Anything with a public `Color color` (images, labels, sprites): colour and alpha.
template <class T>
concept Coloured = std::derived_from<T, Object> && requires(T& t) {
  { t.color } -> std::convertible_to<Color>;
  t.color = Color{};
};

template <Coloured T>
TweenHandle DOColor(T& target, Color end, float duration) {
  T* p = &target;
  return Tweens::To([p] { return Color(p->color); }, [p](Color c) { p->color = c; }, end, duration)
      .SetTarget(static_cast<const Object*>(p));
}

template <Coloured T>
TweenHandle DOFade(T& target, float endAlpha, float duration) {
  T* p = &target;
  return Tweens::ToAlpha([p] { return Color(p->color); }, [p](Color c) { p->color = c; }, endAlpha, duration)
      .SetTarget(static_cast<const Object*>(p));
}

}  // namespace engine
