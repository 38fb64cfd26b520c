// SPDX-License-Identifier: MIT
// The key that seals the secrets a database holds (API key secrets, the URL-signing key). It
// lives in a file of its own, so a copy of the database alone cannot sign requests; every
// server of one database needs the same file.
#pragma once

#include <string>
#include <string_view>

#include "server/result.h"
#include "server/storage/store.h"

namespace kelvora::server {

// Next to a SQLite database ("<its file>.key"); for other databases "kelvora-server.key" in the
// working directory.
std::string DefaultSecretsKeyFile(const std::string& databaseUrl);

// The key in `path` (empty: the default for `databaseUrl`). A missing file is made (owner-only,
// 64 hex digits) while the database holds no sealed secret; once it does, a missing file, a
// malformed one or a key that does not open the database's secrets is an error naming the file.
Result<std::string> LoadSecretsKey(const std::string& path, const std::string& databaseUrl, Store& store);

// Seals what a database from before sealing still holds in the clear; returns the URL-signing
// key (made on first use), opened.
Result<std::string> SealStoredSecrets(Store& store, std::string_view key);

// An API key's secret as stored, opened (one stored in the clear by an older server: as it is).
// Null when it was sealed with another key.
std::optional<std::string> OpenStoredSecret(std::string_view key, const std::string& stored);

}  // namespace kelvora::server
