// SPDX-License-Identifier: MIT
// Whole-file reads and crash-safe replacement of a file: a temporary file in
// the same folder is written, flushed to disk and renamed over the old one, so
// a crash leaves either the old or the new content.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/result.h"

namespace engine {

// Null when the file is missing or unreadable, or larger than `maxBytes`.
std::optional<std::string> ReadFile(const std::string& path, std::uint64_t maxBytes = 256ull << 20);

// The file is created with `mode` (narrowed by the umask) before any byte is written: 0600 keeps
// a secret from other users at every moment.
Status WriteFileAtomically(const std::string& path, std::string_view bytes, unsigned mode = 0644);

bool FileExists(const std::string& path);

// The temporary name WriteFileAtomically gave a file (".<name>.tmp<pid>_<n>"), with the writer's
// process id; nullopt for any other name.
std::optional<int> AtomicWriteTemporaryPid(std::string_view fileName);
// Removes the temporaries that writes interrupted by a crash left in `folder` and the folders
// below it (to `depth` levels; links are not followed): those whose writer is no longer
// running. Returns how many went.
int RemoveStaleTemporaryFiles(const std::string& folder, int depth = 4);
// Creates the folder and its parents. Folders it makes get `mode` (narrowed by the umask);
// folders already there keep theirs.
Status MakeDirectories(const std::string& path, unsigned mode = 0777);

// True for a relative path without "..", empty parts or backslashes: safe to
// join under a folder we own.
bool IsSafeRelativePath(std::string_view path);

}  // namespace engine
