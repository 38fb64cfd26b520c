// SPDX-License-Identifier: MIT
// SongUIModel and SongUIResources: the avatar and background of each artist, found by the artist
// part of a song id, and the badge and segment background pictures of the song cells.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/math.h"
#include "engine/ui/graphic.h"

namespace kelvora {

class SongUIModel {
 public:
  std::string idTemplate;    // the artist part of the ids this model serves
  engine::Sprite discAvatar;  // invalid: none
  engine::Sprite background;  // invalid: none

  // The artist part of an id: before the first underscore, lower-cased (the whole id when it
  // has none).
  static std::string TemplateOf(const std::string& songId);
  // Loads "SingerIcon/<template>" from the built-in resources; the model stays empty when the
  // picture is not there.
  void Load(const std::string& songId);
};

class SongUIResources {
 public:
  // Authored; the first entry is the default model.
  std::vector<std::shared_ptr<SongUIModel>> listSongUIModel;
  // Working copy, built on demand (models loaded on the way are appended to it).
  std::vector<std::shared_ptr<SongUIModel>> _listSongUIModel;
  // Indexed by SongUI::SONG_STATE.
  std::vector<engine::Sprite> stateSpriteList;
  std::vector<engine::Sprite> defaultBackgroundSpriteList;
  // Makes the picture of a slot of defaultBackgroundSpriteList that is still empty, the first
  // time a cell shows it: a screen rarely shows every segment, and each picture is large.
  std::function<engine::Sprite(int slot)> makeDefaultBackground;
  int backgroundSegmentCount = 3;
  std::vector<engine::Color> backgroundColor;
  std::shared_ptr<SongUIModel> _lastSongUIModel;

  // The model of the song's artist; with `isLoadAvatar` an unknown artist's picture is loaded
  // and kept. The default model (may be null when none is authored) otherwise.
  std::shared_ptr<SongUIModel> GetSongUIModel(const std::string& songId, bool isLoadAvatar);
  // The segment picture for a shown number (made now if it is still empty and there is a
  // maker); null when the list is empty.
  const engine::Sprite* GetDefaultBackground(int index);
};

}  // namespace kelvora
