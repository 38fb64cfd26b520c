// SPDX-License-Identifier: MIT
// Texture: a handle to an RGBA image owned by the renderer. Handles are plain
// values; once the texture or its renderer is gone they read as invalid and
// every use of them is a harmless no-op.
#pragma once

#include <cstdint>
#include <memory>

namespace engine {

namespace detail {
class TextureStore;
}

class Texture {
 public:
  Texture() = default;

  // False for a default handle, a destroyed texture, or one whose renderer is gone.
  bool valid() const;
  explicit operator bool() const { return valid(); }
  // Size in pixels; 0 when invalid.
  int width() const;
  int height() const;
  // Unique within its renderer; 0 for a default handle.
  std::uint32_t id() const { return id_; }

  bool operator==(const Texture& other) const { return id_ == other.id_ && !store_.owner_before(other.store_) && !other.store_.owner_before(store_); }

 private:
  friend class Renderer;
  friend class Painter;
  friend class detail::TextureStore;
  Texture(std::weak_ptr<detail::TextureStore> store, std::uint32_t id) : store_(std::move(store)), id_(id) {}

  std::weak_ptr<detail::TextureStore> store_;
  std::uint32_t id_ = 0;
};

}  // namespace engine
