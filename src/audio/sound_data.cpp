// SPDX-License-Identifier: MIT
// SoundData holds constants only; this unit keeps the header's definitions in one object file.
#include "audio/sound_data.h"
