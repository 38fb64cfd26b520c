// SPDX-License-Identifier: MIT
// Audio addresses: "file://" + an absolute path, and the packaged-asset form
// "jar:file://" + the data path + "!/assets/…", which names a file in the
// application's packaged assets folder (<data path>/assets/…).
#pragma once

#include <string>
#include <string_view>

#include "engine/core/result.h"

namespace engine {

// The local file an address names. Fails for an unknown scheme, a relative file path, a
// package other than this application's, or a packaged path that is not under "assets/" or
// climbs out with "..".
Result<std::string> ResolveAudioAddress(std::string_view address, const std::string& dataPath);

}  // namespace engine
