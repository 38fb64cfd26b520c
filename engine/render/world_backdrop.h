// SPDX-License-Identifier: MIT
// A still part of the world (a stage, a court) drawn once into a picture and copied each frame,
// instead of rasterising its shapes every frame; its glowing lights copied over it as pictures
// of their own, as strong as each light is now.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/object.h"
#include "engine/render/world_renderer.h"

namespace engine {

// Every world renderer under this object is drawn into the picture, which the renderer draws
// before the rest of the world: they must all sort below everything else in the world.
// The picture is made again when anything in it changes (a shape, a colour, the camera, the
// screen size). Moving this object itself (a shake) moves the picture on screen by as much as
// its origin moves, without making it again.
class WorldBackdrop final : public Component {
 public:
  // Additive renderers under this object whose alpha changes (beat lights). Each is drawn once
  // at full strength, in its place among the others, and added over the picture each frame in
  // proportion to its alpha; any other change to one makes it again.
  std::vector<Ref<WorldRenderer>> lights;

  // Times the picture was made (for tests and benchmarks).
  std::uint64_t picturesMade() const { return picturesMade_; }

  WorldBackdrop();
  ~WorldBackdrop() override;
  void OnDestroy() override;

  // The renderer's record of what it drew; opaque to everyone else.
  struct Picture;

 private:
  friend class Renderer;
  std::unique_ptr<Picture> picture_;
  std::uint64_t picturesMade_ = 0;
};

}  // namespace engine
