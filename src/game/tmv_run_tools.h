// SPDX-License-Identifier: MIT
// The game scene's run tools for the command line: starting a song directly (the hand-over the
// home screen makes), the autoplay bot, a single starting tap, and the run report.
#pragma once

#include <string>

#include "engine/core/result.h"
#include "engine/core/scene.h"

namespace kelvora {

struct GameRunToolOptions {
  bool autoplay = false;
  // One tap as soon as the song can start (a player who then keeps still).
  bool tapToStart = false;
  std::string reportPath;  // empty: no report file
  // Keep the run's report in memory even without a file (tests read it).
  bool record = false;
  // End the program once the run has stopped (headless runs).
  bool quitWhenStopped = false;
};

// Adds the tools to every "TamvoloGame" scene that loads from now on.
void InstallGameRunTools(engine::SceneManager& scenes, GameRunToolOptions options);

// Puts `songID` into the hand-over under "TamvoloGame", as the home screen does before it
// loads the game scene. Fails, with the reason, for an id the catalogue does not have.
engine::Status HandOverSong(const std::string& songID);

// Lets the boot scene do its whole work (sign-in, event logs, configuration) and, once the
// home scene first comes up, plays `songID` as choosing it there does: the song is prepared
// (downloaded if needed) and handed to the game scene. Fails, with the reason, for an id the
// catalogue does not have.
engine::Status PlaySongAfterBoot(engine::SceneManager& scenes, const std::string& songID);

}  // namespace kelvora
