// SPDX-License-Identifier: MIT
// Transform tween shortcuts: each builds a tween on getter/setter lambdas over
// the transform and tags it with that transform.
#include "engine/tween/shortcuts.h"

#include <cmath>

#include "engine/tween/tween_core.h"

namespace engine {
namespace {

// Builds tweens that move, rotate, scale, jump or shake a transform, or change a rect transform's
// anchored position and size. The public functions choose a getter and a setter, wrap them in a
// tween core and end in Register, which stores the duration, hands the core to Tweens and returns
// the tagged handle. Plain vector and float tweens pass through Value, and single components of a
// Vector3 through Axis. The lambdas hold a raw pointer that does not keep the transform alive, so
// they must not be called once it is gone.
TweenHandle Register(Transform& t, std::shared_ptr<detail::TweenCore> core, float duration) {
  // Set before the core is moved away on the next line. A negative duration becomes 0, and so does
  // NaN, because std::max returns its first argument when the comparison is false.
  core->duration = std::max(0.0f, duration);
  return TweenHandle(Tweens::Get().Add(std::move(core))).SetTarget(static_cast<const Object*>(&t));
}

// Callers name T explicitly, because it cannot be deduced from a lambda passed as a std::function.
template <class T>
TweenHandle Value(Transform& t, std::function<T()> get, std::function<void(T)> set, T end, float duration) {
  return Register(t, std::make_shared<detail::ValueTween<T>>(std::move(get), std::move(set), end), duration);
}

// std::round takes halves away from zero, so 2.5 becomes 3 and -2.5 becomes -3.
Vector3 Snap(Vector3 v) { return {std::round(v.x), std::round(v.y), std::round(v.z)}; }

// The snapping choice is made once, when the setter is built, not on every write. World positions
// go through SetPosition, while SetLocal assigns the field directly.
std::function<void(Vector3)> SetWorld(Transform* p, bool snapping) {
  if (snapping) return [p](Vector3 v) { p->SetPosition(Snap(v)); };
  return [p](Vector3 v) { p->SetPosition(v); };
}
std::function<void(Vector3)> SetLocal(Transform* p, bool snapping) {
  if (snapping) return [p](Vector3 v) { p->localPosition = Snap(v); };
  return [p](Vector3 v) { p->localPosition = v; };
}

// One component of a vector property, leaving the other two as they are each frame.
TweenHandle Axis(Transform& t, std::function<Vector3()> get, std::function<void(Vector3)> set, int axis, float end,
                 float duration) {
  auto read = [get, axis] {
    const Vector3 v = get();
    return axis == 0 ? v.x : axis == 1 ? v.y : v.z;
  };
  // Reads the vector afresh on each write, so tweens on different axes can run together: with the
  // position at (2, 1, 0), an x write of 2.5 stores (2.5, 1, 0) and keeps whatever y another tween
  // has set. Caching the vector when the tween is built would undo those changes.
  auto write = [get, set, axis](float value) {
    Vector3 v = get();
    (axis == 0 ? v.x : axis == 1 ? v.y : v.z) = value;
    set(v);
  };
  return Value<float>(t, read, write, end, duration);
}

std::function<Vector3()> GetWorld(Transform* p) { return [p] { return p->position(); }; }
std::function<Vector3()> GetLocal(Transform* p) { return [p] { return p->localPosition; }; }
std::function<Vector3()> GetScale(Transform* p) { return [p] { return p->localScale; }; }
std::function<void(Vector3)> SetScale(Transform* p) { return [p](Vector3 v) { p->localScale = v; }; }

// The setter passed in should not snap, since the snapping flag travels to the tween inside the
// settings.
TweenHandle Shake(Transform& t, std::function<Vector3()> get, std::function<void(Vector3)> set, float duration,
                  detail::ShakeSettings settings) {
  auto handle = Register(t, std::make_shared<detail::ShakeTween>(std::move(get), std::move(set), settings), duration);
  // The shake's own amplitudes already fade; an ease would bunch the vibrations up.
  return handle.SetEase(Ease::Linear);
}

}  // namespace

TweenHandle DOMove(Transform& t, Vector3 end, float duration, bool snapping) {
  return Value<Vector3>(t, GetWorld(&t), SetWorld(&t, snapping), end, duration);
}
TweenHandle DOMoveX(Transform& t, float end, float d) { return Axis(t, GetWorld(&t), SetWorld(&t, false), 0, end, d); }
TweenHandle DOMoveY(Transform& t, float end, float d) { return Axis(t, GetWorld(&t), SetWorld(&t, false), 1, end, d); }
TweenHandle DOMoveZ(Transform& t, float end, float d) { return Axis(t, GetWorld(&t), SetWorld(&t, false), 2, end, d); }
TweenHandle DOLocalMove(Transform& t, Vector3 end, float duration, bool snapping) {
  return Value<Vector3>(t, GetLocal(&t), SetLocal(&t, snapping), end, duration);
}
TweenHandle DOLocalMoveX(Transform& t, float end, float d) {
  return Axis(t, GetLocal(&t), SetLocal(&t, false), 0, end, d);
}
TweenHandle DOLocalMoveY(Transform& t, float end, float d) {
  return Axis(t, GetLocal(&t), SetLocal(&t, false), 1, end, d);
}
TweenHandle DOLocalMoveZ(Transform& t, float end, float d) {
  return Axis(t, GetLocal(&t), SetLocal(&t, false), 2, end, d);
}

// The snapping flag goes to the tween core, so the setter is built with false and stores what it
// is given without rounding. DOLocalJump differs only in reading and writing the local position.
TweenHandle DOJump(Transform& t, Vector3 end, float jumpPower, int numJumps, float duration, bool snapping) {
  Transform* p = &t;
  return Register(t,
                  std::make_shared<detail::JumpTween>(GetWorld(p), SetWorld(p, false), end, jumpPower, numJumps,
                                                      snapping),
                  duration);
}
TweenHandle DOLocalJump(Transform& t, Vector3 end, float jumpPower, int numJumps, float duration, bool snapping) {
  Transform* p = &t;
  return Register(t,
                  std::make_shared<detail::JumpTween>(GetLocal(p), SetLocal(p, false), end, jumpPower, numJumps,
                                                      snapping),
                  duration);
}

// The target is given as Euler angles, but the getter and setter exchange quaternions; the core
// receives both the angles and the mode, so the choice of path is left to it.
TweenHandle DORotate(Transform& t, Vector3 endEuler, float duration, RotateMode mode) {
  Transform* p = &t;
  return Register(t,
                  std::make_shared<detail::RotateTween>([p] { return p->rotation(); },
                                                        [p](Quaternion q) { p->SetRotation(q); }, endEuler, mode),
                  duration);
}
TweenHandle DOLocalRotate(Transform& t, Vector3 endEuler, float duration, RotateMode mode) {
  Transform* p = &t;
  return Register(t,
                  std::make_shared<detail::RotateTween>([p] { return p->localRotation; },
                                                        [p](Quaternion q) { p->localRotation = q; }, endEuler, mode),
                  duration);
}

TweenHandle DOScale(Transform& t, Vector3 end, float duration) {
  return Value<Vector3>(t, GetScale(&t), SetScale(&t), end, duration);
}
// Building a Vector3 selects the other overload; passing the float on would call this function
// again.
TweenHandle DOScale(Transform& t, float end, float duration) { return DOScale(t, Vector3{end, end, end}, duration); }
TweenHandle DOScaleX(Transform& t, float end, float d) { return Axis(t, GetScale(&t), SetScale(&t), 0, end, d); }
TweenHandle DOScaleY(Transform& t, float end, float d) { return Axis(t, GetScale(&t), SetScale(&t), 1, end, d); }
TweenHandle DOScaleZ(Transform& t, float end, float d) { return Axis(t, GetScale(&t), SetScale(&t), 2, end, d); }

// The lambdas capture the RectTransform pointer because anchoredPosition is reached through it,
// while Value needs the object only as a Transform to tag the tween.
TweenHandle DOAnchorPos(RectTransform& t, Vector2 end, float duration, bool snapping) {
  RectTransform* p = &t;
  std::function<void(Vector2)> set = [p](Vector2 v) { p->anchoredPosition = v; };
  // Replaces the plain setter before it is handed over. Only the stored position is rounded, since
  // v is a copy.
  if (snapping) set = [p](Vector2 v) { p->anchoredPosition = {std::round(v.x), std::round(v.y)}; };
  return Value<Vector2>(t, [p] { return p->anchoredPosition; }, set, end, duration);
}
// Writes the x field alone, so a tween on y can run beside it without the read and write back that
// Axis does.
TweenHandle DOAnchorPosX(RectTransform& t, float end, float duration) {
  RectTransform* p = &t;
  return Value<float>(t, [p] { return p->anchoredPosition.x; }, [p](float v) { p->anchoredPosition.x = v; }, end,
                      duration);
}
TweenHandle DOAnchorPosY(RectTransform& t, float end, float duration) {
  RectTransform* p = &t;
  return Value<float>(t, [p] { return p->anchoredPosition.y; }, [p](float v) { p->anchoredPosition.y = v; }, end,
                      duration);
}
TweenHandle DOSizeDelta(RectTransform& t, Vector2 end, float duration) {
  RectTransform* p = &t;
  return Value<Vector2>(t, [p] { return p->sizeDelta; }, [p](Vector2 v) { p->sizeDelta = v; }, end, duration);
}

// Shakes the local position, so movement of a parent is not overwritten. The braces fill
// ShakeSettings by position, so their order must follow its fields.
TweenHandle DOShakePosition(Transform& t, float duration, Vector3 strength, int vibrato, float randomness,
                            bool snapping, bool fadeOut) {
  return Shake(t, GetLocal(&t), SetLocal(&t, false), duration, {strength, vibrato, randomness, snapping, fadeOut});
}
TweenHandle DOShakePosition(Transform& t, float duration, float strength, int vibrato, float randomness,
                            bool snapping, bool fadeOut) {
  return DOShakePosition(t, duration, Vector3{strength, strength, strength}, vibrato, randomness, snapping, fadeOut);
}
TweenHandle DOShakeScale(Transform& t, float duration, Vector3 strength, int vibrato, float randomness,
                         bool fadeOut) {
  // Scale shakes offer no snapping, so that setting is fixed to false here.
  return Shake(t, GetScale(&t), SetScale(&t), duration, {strength, vibrato, randomness, false, fadeOut});
}
TweenHandle DOShakeScale(Transform& t, float duration, float strength, int vibrato, float randomness,
                         bool fadeOut) {
  return DOShakeScale(t, duration, Vector3{strength, strength, strength}, vibrato, randomness, fadeOut);
}

}  // namespace engine
