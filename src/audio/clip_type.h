// SPDX-License-Identifier: MIT
// ClipType: the three channels of the audio manager.
#pragma once

namespace kelvora {

enum class ClipType { Background = 0, Voice = 1, SFX = 2 };

}  // namespace kelvora
