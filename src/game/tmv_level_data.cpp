// SPDX-License-Identifier: MIT
// Level loading: the downloaded level file, else the built-in one (the text reader is in
// tmv_level_text.cpp).
#include <algorithm>

#include "engine/app/application.h"
#include "engine/core/debug.h"
#include "engine/core/file_util.h"
#include "engine/resources/resources.h"
#include "game/tmv_level_data.h"
#include "songs/data_name.h"

namespace kelvora {

using engine::Debug;

TMVLevelData::TMVLevelData(const std::string& name) : id(name) {
  if (auto safe = CheckDataName(name); !safe) {
    Debug::LogError("error :: level id \"" + name + "\" refused: " + safe.error().message);
    Debug::LogError("song is not exists :: " + name);
    return;
  }
  // The downloaded copy always wins over the built-in one.
  const std::string path = engine::Application::persistentDataPath() + "/" + name + ".json";
  std::optional<std::string> text;
  std::string source;
  if (engine::FileExists(path)) {
    text = engine::ReadFile(path, kMaxLevelFileBytes);
    if (!text) {
      Debug::LogError("cannot read the level file " + path + ": unreadable or over " +
                      std::to_string(kMaxLevelFileBytes) + " bytes");
      return;
    }
    source = path;
  } else {
    text = engine::Resources::LoadText("Level/" + name);
    if (!text) {
      Debug::LogError("error :: no downloaded level file " + path + " and no built-in level Level/" + name);
      Debug::LogError("song is not exists :: " + name);
      return;
    }
    source = "Level/" + name;
  }
  engine::Result<TMVLevelData> parsed = FromText(*text);
  if (!parsed) {
    // A damaged download plays like a song without a level rather than failing the scene.
    Debug::LogError("level " + source + " is not a level file (" + parsed.error().message +
                    "); it loads without notes");
    return;
  }
  listNotesData = std::move(parsed->listNotesData);
  startTime = parsed->startTime;
  endTime = parsed->endTime;
  songName = std::move(parsed->songName);
}

double TMVLevelData::AudioLengthNeeded() const {
  double needed = endTime > 0 ? endTime : 0.0;
  for (const TMVNoteData& note : listNotesData) needed = std::max(needed, static_cast<double>(note.timePlay));
  return needed;
}

}  // namespace kelvora
