// SPDX-License-Identifier: MIT
// GameType: the two games of the hoop-shooting mode.
#pragma once

namespace kelvora {

enum class GameType { TimeMode = 0, ScoreMode = 1 };

}  // namespace kelvora
