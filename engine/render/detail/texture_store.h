// SPDX-License-Identifier: MIT
// The renderer's textures as CPU pixels with a version per texture, so each
// back end uploads (and re-uploads after a change) on first use.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/render/texture.h"

namespace engine::detail {

struct TextureData {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;
  std::uint64_t version = 1;
};

class TextureStore : public std::enable_shared_from_this<TextureStore> {
 public:
  Texture Add(TextureData data) {
    const std::uint32_t id = nextId_++;
    textures_.emplace(id, std::move(data));
    return Texture(weak_from_this(), id);
  }
  // Null when the handle is not one of this store's live textures.
  TextureData* Find(const Texture& t) {
    if (t.id_ == 0 || t.store_.lock().get() != this) return nullptr;
    auto it = textures_.find(t.id_);
    return it == textures_.end() ? nullptr : &it->second;
  }
  TextureData* FindId(std::uint32_t id) {
    auto it = textures_.find(id);
    return it == textures_.end() ? nullptr : &it->second;
  }
  bool Remove(const Texture& t) { return Find(t) && textures_.erase(t.id_) > 0; }
  std::size_t size() const { return textures_.size(); }

 private:
  std::unordered_map<std::uint32_t, TextureData> textures_;
  std::uint32_t nextId_ = 1;
};

}  // namespace engine::detail
