// SPDX-License-Identifier: MIT
// Artist models and the cells' pictures.
#include "songs/song_ui_resources.h"

#include <algorithm>

#include "engine/core/debug.h"
#include "engine/core/text.h"
#include "engine/render/renderer.h"
#include "engine/resources/resources.h"

namespace kelvora {

std::string SongUIModel::TemplateOf(const std::string& songId) {
  const auto cut = songId.find('_');
  return engine::text::ToLower(cut == std::string::npos ? songId : songId.substr(0, cut));
}

void SongUIModel::Load(const std::string& songId) {
  engine::Debug::Log("Load model " + songId);
  const std::string tmpl = TemplateOf(songId);
  // The template comes from an id the server may have sent: only a plain artist name may
  // name a file below the pictures folder.
  if (tmpl.empty() || tmpl.find('/') != std::string::npos || tmpl.find('\\') != std::string::npos ||
      tmpl.find("..") != std::string::npos) {
    return;
  }
  const auto path = engine::Resources::Store().Locate("SingerIcon/" + tmpl, {".png", ".jpg"});
  if (!path) return;
  engine::Renderer* renderer = engine::Renderer::Current();
  if (!renderer) return;
  auto texture = renderer->LoadTexture(*path);
  if (!texture) return;
  idTemplate = tmpl;
  discAvatar.texture = *texture;
}

std::shared_ptr<SongUIModel> SongUIResources::GetSongUIModel(const std::string& songId, bool isLoadAvatar) {
  if (_listSongUIModel.empty() || !_listSongUIModel.front()) _listSongUIModel = listSongUIModel;
  if (std::any_of(_listSongUIModel.begin(), _listSongUIModel.end(),
                  [](const auto& m) { return !m || m->idTemplate.empty(); })) {
    _listSongUIModel = listSongUIModel;
  }
  if (_lastSongUIModel && !_lastSongUIModel->idTemplate.empty() && _lastSongUIModel->discAvatar &&
      songId.find(_lastSongUIModel->idTemplate) != std::string::npos) {
    return _lastSongUIModel;
  }
  for (const auto& m : _listSongUIModel) {
    if (m && !m->idTemplate.empty() && songId.find(m->idTemplate) != std::string::npos) {
      _lastSongUIModel = m;
      return m;
    }
  }
  if (isLoadAvatar) {
    auto loaded = std::make_shared<SongUIModel>();
    loaded->Load(songId);
    if (loaded->discAvatar) {
      _listSongUIModel.push_back(loaded);
      _lastSongUIModel = loaded;
      return loaded;
    }
  }
  return _listSongUIModel.empty() ? nullptr : _listSongUIModel.front();
}

const engine::Sprite* SongUIResources::GetDefaultBackground(int index) {
  if (defaultBackgroundSpriteList.empty()) return nullptr;
  const int segment = std::max(1, backgroundSegmentCount);
  const int count = static_cast<int>(defaultBackgroundSpriteList.size());
  // Numbers are never negative on screen; the modulo keeps a bad one inside the list anyway.
  const int slot = ((index / segment) % count + count) % count;
  engine::Sprite& picture = defaultBackgroundSpriteList[static_cast<std::size_t>(slot)];
  if (!picture && makeDefaultBackground) picture = makeDefaultBackground(slot);
  return &picture;
}

}  // namespace kelvora
