// SPDX-License-Identifier: MIT
// The toolkit's look, "night court": a deep navy palette with one warm accent
// (the ball's orange), rounded panels on soft shadows and a five-step type
// scale, in canvas units of the 640-wide reference canvas. UiKit (kit.h)
// builds widgets in this style; keep new screens to these values.
#pragma once

#include "engine/core/math.h"

namespace engine {

struct UiPalette {
  // Backgrounds, darkest first: the court at night, panels, raised cards.
  static constexpr Color backgroundTop = Color::FromRGBA8(0x16, 0x1E, 0x45);
  static constexpr Color backgroundBottom = Color::FromRGBA8(0x07, 0x0A, 0x1A);
  static constexpr Color surface = Color::FromRGBA8(0x1B, 0x23, 0x4A);
  static constexpr Color surfaceRaised = Color::FromRGBA8(0x26, 0x30, 0x5E);
  static constexpr Color surfaceSunken = Color::FromRGBA8(0x10, 0x16, 0x33);
  static constexpr Color outline = Color(1, 1, 1, 0.08f);
  // The one accent, and its pressed / dim forms.
  static constexpr Color accent = Color::FromRGBA8(0xFF, 0x8A, 0x3D);
  static constexpr Color accentPressed = Color::FromRGBA8(0xE0, 0x6F, 0x25);
  static constexpr Color accentDim = Color::FromRGBA8(0xFF, 0x8A, 0x3D, 0x40);
  // Text on dark surfaces.
  static constexpr Color textPrimary = Color::FromRGBA8(0xF4, 0xF6, 0xFF);
  static constexpr Color textSecondary = Color::FromRGBA8(0xA9, 0xB1, 0xD6);
  static constexpr Color textMuted = Color::FromRGBA8(0x6E, 0x77, 0x9E);
  static constexpr Color textOnAccent = Color::FromRGBA8(0x1A, 0x10, 0x08);
  // Overlays.
  static constexpr Color backdrop = Color(0.02f, 0.03f, 0.08f, 0.6f);
  static constexpr Color toast = Color::FromRGBA8(0x0B, 0x0F, 0x24, 0xEB);
  static constexpr Color shadow = Color(0, 0, 0, 0.5f);
};

// Font sizes (canvas units): one step per role, nothing in between.
struct UiType {
  static constexpr float display = 48;  // big numbers: countdowns, scores (bold)
  static constexpr float title = 34;    // screen and popup titles (bold)
  static constexpr float heading = 26;  // section heads, button labels (bold)
  static constexpr float body = 22;     // running text, list titles
  static constexpr float caption = 18;  // secondary lines, hints
};

// Spacing on an 8-unit grid, corner radii and shadows.
struct UiMetrics {
  static constexpr float unit = 8;
  static constexpr float gutter = 24;        // screen edge to content
  static constexpr float panelRadius = 28;   // popups, sheets
  static constexpr float cardRadius = 20;    // list cells, cards
  static constexpr float controlRadius = 16; // input fields, small controls
  static constexpr float buttonHeight = 72;  // pill buttons (radius: half the height)
  static constexpr float shadowBlur = 22;
  static constexpr float shadowOffsetY = -8;
};

}  // namespace engine
