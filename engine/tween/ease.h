// SPDX-License-Identifier: MIT
// Named easing curves for tweens: map a normalised time in [0, 1] to a
// progress value (0 at the start, 1 at the end; Back and Elastic overshoot).
#pragma once

#include <functional>
#include <optional>
#include <string_view>

namespace engine {

enum class Ease {
  Linear,
  InSine, OutSine, InOutSine,
  InQuad, OutQuad, InOutQuad,
  InCubic, OutCubic, InOutCubic,
  InQuart, OutQuart, InOutQuart,
  InQuint, OutQuint, InOutQuint,
  InExpo, OutExpo, InOutExpo,
  InCirc, OutCirc, InOutCirc,
  InElastic, OutElastic, InOutElastic,
  InBack, OutBack, InOutBack,
  InBounce, OutBounce, InOutBounce,
};

// A curve of one's own: normalised time in, progress out.
using EaseFunction = std::function<float(float)>;

// The overshoot of the Back eases (about 10 % past the end).
inline constexpr float kDefaultOvershoot = 1.70158f;

// Progress of `ease` at normalised time `t` (clamped to [0, 1]); `overshoot`
// is used by the Back eases only.
float EvaluateEase(Ease ease, float t, float overshoot = kDefaultOvershoot);

// "OutBack" → Ease::OutBack; letter case is ignored, so data files may write
// "outback" too. Unknown names read as absent.
std::optional<Ease> EaseFromName(std::string_view name);
std::string_view EaseName(Ease ease);

}  // namespace engine
