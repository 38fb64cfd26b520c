// SPDX-License-Identifier: MIT
// Audio addresses: "file://" + an absolute path, and the packaged-asset form
// "jar:file://" + the data path + "!/assets/…", which names a file in the
// application's packaged assets folder (<data path>/assets/…).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace engine {

// The local file an address names, or none with `why` set: an unknown
// scheme, a relative file path, a package other than this application's, or
// a packaged path that is not under "assets/" or climbs out with "..".
std::optional<std::string> ResolveAudioAddress(std::string_view address, const std::string& dataPath,
                                               std::string* why = nullptr);

}  // namespace engine
