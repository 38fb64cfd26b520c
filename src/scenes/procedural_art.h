// SPDX-License-Identifier: MIT
// Pictures the scenes make at build time instead of loading: card backgrounds, badges, the
// featured vinyl and the countdown ring. The renderer that draws them keeps each one, by its
// size and colours, for as long as it lives.
#pragma once

#include "engine/render/renderer.h"
#include "engine/ui/graphic.h"

namespace kelvora::art {

// Pixels per canvas unit on the current screen, as the game's canvas scaler lays scenes out.
float CanvasPixelScale();
// The pixel size of a box of `size` canvas units on the current screen, so that a picture made
// at that size is drawn unscaled (a scaled copy costs the software renderer several times more).
engine::Vector2 PixelSize(engine::Vector2 size);

// `w` x `h` pixels: a diagonal blend of `a` to `b` with soft court rings on the right, inside
// rounded corners of `radius` pixels (transparent outside).
engine::Texture CardTexture(int w, int h, engine::Color a, engine::Color b, float radius);
// A flat pill of colour `c`, `w` x `h` pixels with round ends.
engine::Sprite PillSprite(engine::Color c, int w, int h);
// The featured card's vinyl, 340 units wide on the current screen; `*side` is its side in pixels.
engine::Texture VinylTexture(int* side);
// An antialiased white ring `size` pixels wide, `thickness` thick, for a radial fill.
engine::Texture RingTexture(int size, float thickness);

}  // namespace kelvora::art
