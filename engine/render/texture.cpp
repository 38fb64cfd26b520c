// SPDX-License-Identifier: MIT
#include "engine/render/texture.h"

#include "engine/render/detail/texture_store.h"

namespace engine {

bool Texture::valid() const {
  auto store = store_.lock();
  return store && store->Find(*this);
}

int Texture::width() const {
  auto store = store_.lock();
  const auto* data = store ? store->Find(*this) : nullptr;
  return data ? data->width : 0;
}

int Texture::height() const {
  auto store = store_.lock();
  const auto* data = store ? store->Find(*this) : nullptr;
  return data ? data->height : 0;
}

}  // namespace engine
