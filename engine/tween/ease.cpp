// SPDX-License-Identifier: MIT
// The usual easing equations, in float, with the conventional constants
// (Back overshoot 1.70158, Elastic period 0.3 / 0.45, Bounce 7.5625).
#include "engine/tween/ease.h"

#include <array>
#include <cmath>
#include <utility>

#include "engine/core/math.h"

namespace engine {
namespace {

// Turns a time fraction into a progress value and maps curves to and from their text names.
// EvaluateEase clamps the time first, and the formulas after it rely on that range. The three
// bounce cases share two helpers. Both name lookups scan one table, so a curve added to the enum
// needs a case in the switch as well as a row in the table. Nothing here keeps state between
// calls.
constexpr float kHalfPi = kPi * 0.5f;
constexpr float kTwoPi = kPi * 2.0f;

float OutBounce(float t) {
  if (t < 1 / 2.75f) return 7.5625f * t * t;
  if (t < 2 / 2.75f) {
    t -= 1.5f / 2.75f;
    return 7.5625f * t * t + 0.75f;
  }
  if (t < 2.5f / 2.75f) {
    t -= 2.25f / 2.75f;
    return 7.5625f * t * t + 0.9375f;
  }
  t -= 2.625f / 2.75f;
  return 7.5625f * t * t + 0.984375f;
}

float InBounce(float t) { return 1 - OutBounce(1 - t); }

// The size must match the number of rows. Too many rows fail to compile, but too few leave zeroed
// entries that pair Linear with an empty name, which EaseFromName("") would then find.
constexpr std::array<std::pair<Ease, std::string_view>, 31> kNames{{
    {Ease::Linear, "Linear"},
    {Ease::InSine, "InSine"}, {Ease::OutSine, "OutSine"}, {Ease::InOutSine, "InOutSine"},
    {Ease::InQuad, "InQuad"}, {Ease::OutQuad, "OutQuad"}, {Ease::InOutQuad, "InOutQuad"},
    {Ease::InCubic, "InCubic"}, {Ease::OutCubic, "OutCubic"}, {Ease::InOutCubic, "InOutCubic"},
    {Ease::InQuart, "InQuart"}, {Ease::OutQuart, "OutQuart"}, {Ease::InOutQuart, "InOutQuart"},
    {Ease::InQuint, "InQuint"}, {Ease::OutQuint, "OutQuint"}, {Ease::InOutQuint, "InOutQuint"},
    {Ease::InExpo, "InExpo"}, {Ease::OutExpo, "OutExpo"}, {Ease::InOutExpo, "InOutExpo"},
    {Ease::InCirc, "InCirc"}, {Ease::OutCirc, "OutCirc"}, {Ease::InOutCirc, "InOutCirc"},
    {Ease::InElastic, "InElastic"}, {Ease::OutElastic, "OutElastic"}, {Ease::InOutElastic, "InOutElastic"},
    {Ease::InBack, "InBack"}, {Ease::OutBack, "OutBack"}, {Ease::InOutBack, "InOutBack"},
    {Ease::InBounce, "InBounce"}, {Ease::OutBounce, "OutBounce"}, {Ease::InOutBounce, "InOutBounce"},
}};

// Folds only ASCII A to Z, independent of locale; other bytes must match exactly. The size check
// also keeps b[i] in range.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

float EvaluateEase(Ease ease, float t, float s) {
  // Without the clamp, the circular cases would take the square root of a negative number for t
  // above 1.
  t = mathf::Clamp01(t);
  switch (ease) {
    case Ease::Linear: return t;
    case Ease::InSine: return 1 - std::cos(t * kHalfPi);
    case Ease::OutSine: return std::sin(t * kHalfPi);
    case Ease::InOutSine: return -0.5f * (std::cos(kPi * t) - 1);
    case Ease::InQuad: return t * t;
    case Ease::OutQuad: return -t * (t - 2);
    case Ease::InOutQuad: {
      if (t < 0.5f) return 2 * t * t;
      // u falls from 1 to 0 over the second half, mirroring the first: t = 0.25 gives 0.125 and t
      // = 0.75 gives 1 - 0.25 / 2 = 0.875. The other InOut powers work alike, their factors 4, 8
      // and 16 making both halves meet at 0.5.
      const float u = -2 * t + 2;
      return 1 - u * u / 2;
    }
    case Ease::InCubic: return t * t * t;
    case Ease::OutCubic: {
      const float u = t - 1;
      return u * u * u + 1;
    }
    case Ease::InOutCubic: {
      if (t < 0.5f) return 4 * t * t * t;
      const float u = -2 * t + 2;
      return 1 - u * u * u / 2;
    }
    case Ease::InQuart: return t * t * t * t;
    case Ease::OutQuart: {
      const float u = t - 1;
      // u is negative or zero, so an even power loses its sign and is subtracted, where the cubic
      // and quintic cases add.
      return 1 - u * u * u * u;
    }
    case Ease::InOutQuart: {
      if (t < 0.5f) return 8 * t * t * t * t;
      const float u = -2 * t + 2;
      return 1 - u * u * u * u / 2;
    }
    case Ease::InQuint: return t * t * t * t * t;
    case Ease::OutQuint: {
      const float u = t - 1;
      return u * u * u * u * u + 1;
    }
    case Ease::InOutQuint: {
      if (t < 0.5f) return 16 * t * t * t * t * t;
      const float u = -2 * t + 2;
      return 1 - u * u * u * u * u / 2;
    }
    // The power alone would give 2^-10, about 0.001, at t = 0, so the start is pinned to exactly
    // 0.
    case Ease::InExpo: return t == 0 ? 0 : std::pow(2.0f, 10 * (t - 1));
    case Ease::OutExpo: return t == 1 ? 1 : 1 - std::pow(2.0f, -10 * t);
    case Ease::InOutExpo:
      if (t == 0 || t == 1) return t;
      return t < 0.5f ? std::pow(2.0f, 20 * t - 10) / 2 : (2 - std::pow(2.0f, -20 * t + 10)) / 2;
    case Ease::InCirc: return 1 - std::sqrt(1 - t * t);
    case Ease::OutCirc: {
      const float u = t - 1;
      return std::sqrt(1 - u * u);
    }
    case Ease::InOutCirc: {
      if (t < 0.5f) return (1 - std::sqrt(1 - 4 * t * t)) / 2;
      const float u = -2 * t + 2;
      return (std::sqrt(1 - u * u) + 1) / 2;
    }
    case Ease::InElastic: {
      if (t == 0 || t == 1) return t;
      constexpr float p = 0.3f;
      const float u = t - 1;
      return -std::pow(2.0f, 10 * u) * std::sin((u - p / 4) * kTwoPi / p);
    }
    case Ease::OutElastic: {
      if (t == 0 || t == 1) return t;
      constexpr float p = 0.3f;
      return std::pow(2.0f, -10 * t) * std::sin((t - p / 4) * kTwoPi / p) + 1;
    }
    case Ease::InOutElastic: {
      if (t == 0 || t == 1) return t;
      constexpr float p = 0.45f;
      const float u = 2 * t - 1;
      // At the midpoint u = 0 and the wave is sin(-pi / 2) = -1, so both branches meet at 0.5.
      const float wave = std::sin((u - p / 4) * kTwoPi / p);
      return u < 0 ? -0.5f * std::pow(2.0f, 10 * u) * wave : 0.5f * std::pow(2.0f, -10 * u) * wave + 1;
    }
    case Ease::InBack: return t * t * ((s + 1) * t - s);
    case Ease::OutBack: {
      const float u = t - 1;
      return u * u * ((s + 1) * u + s) + 1;
    }
    case Ease::InOutBack: {
      const float s2 = s * 1.525f;
      float u = t * 2;
      if (u < 1) return 0.5f * (u * u * ((s2 + 1) * u - s2));
      // Moves the second half to u in [-1, 0], where the bracket changes the sign of s2; at t =
      // 0.5 this gives 0.5 * (-1 + 2) = 0.5.
      u -= 2;
      return 0.5f * (u * u * ((s2 + 1) * u + s2) + 2);
    }
    case Ease::InBounce: return InBounce(t);
    case Ease::OutBounce: return OutBounce(t);
    case Ease::InOutBounce: return t < 0.5f ? InBounce(t * 2) * 0.5f : OutBounce(t * 2 - 1) * 0.5f + 0.5f;
  }
  // Reached only by a value outside the enumerators, which then behaves as Linear.
  return t;
}

std::optional<Ease> EaseFromName(std::string_view name) {
  for (const auto& [ease, text] : kNames) {
    if (EqualsIgnoringCase(text, name)) return ease;
  }
  return std::nullopt;
}

// The view points at a string literal, so it stays valid for the whole program.
std::string_view EaseName(Ease ease) {
  for (const auto& [e, text] : kNames) {
    if (e == ease) return text;
  }
  return "Linear";
}

}  // namespace engine
