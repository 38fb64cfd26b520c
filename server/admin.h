// SPDX-License-Identifier: MIT
// The admin commands of kelvora-server: schema set-up, song import, remote configuration and
// API keys. Each works on a database address and reports errors as values.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "server/result.h"
#include "server/storage/store.h"

namespace kelvora::server {

struct ImportReport {
  int songs = 0;
  int levels = 0;
  int audioFiles = 0;
  int audioLinked = 0;  // of audioFiles, those hard-linked from the folder instead of copied
  std::int64_t listVersion = 0;
};

struct ImportOptions {
  // Songs not in the database before count as new for a while (ApiOptions::newSongSeconds);
  // off for a catalogue that is not news to anyone, such as the built-in seed.
  bool markNew = true;
  std::int64_t now = 0;  // Unix seconds of the import; 0: the system clock
  // Audio into the database (servers that share no folder) instead of <filesDir>/audio/.
  bool filesInDatabase = false;
};

// The database at `databaseUrl`, migrated, for one command's work.
Result<std::unique_ptr<Store>> OpenAdminStore(const std::string& databaseUrl);

// The folder layout is in PROTOCOL.md ("Song import folder"). Audio goes to <filesDir>/audio/.
Result<ImportReport> ImportSongs(const std::string& databaseUrl, const std::string& dir, const std::string& filesDir,
                                 const ImportOptions& options = {});
// A web-console operator (made, or given a new password); returns the password, to be shown once.
Result<std::string> CreateOperatorAccount(const std::string& databaseUrl, const std::string& name);
// FILE holds one JSON object; it becomes the "config" of every sign-in reply.
Status SetConfig(const std::string& databaseUrl, const std::string& file);
// A new key (12 letters/digits) and secret (32 letters/digits); the secret is stored sealed with
// the key in `secretsKeyFile` (empty: the default place, see DefaultSecretsKeyFile).
Result<std::pair<std::string, std::string>> CreateApiKey(const std::string& databaseUrl,
                                                         const std::string& secretsKeyFile = "");
Result<std::vector<ApiKeyInfo>> ListApiKeys(const std::string& databaseUrl);

// What a game needs to reach one server: its address, an API key pair and the device password
// every installation signs in with. Written by `keys create --out`, read by the game.
struct ClientCredentials {
  std::string url;
  std::string apiKey;
  std::string apiSecret;
  std::string devicePassword;
};

// A new key pair for `publicUrl`. The device password is the database's setting, made (three
// random digits) on first use; `devicePassword`, when given, replaces it — devices registered
// under the old one then no longer sign in.
Result<ClientCredentials> CreateClientCredentials(const std::string& databaseUrl, const std::string& publicUrl,
                                                  const std::optional<std::string>& devicePassword,
                                                  const std::string& secretsKeyFile = "");
// The JSON file of PROTOCOL.md ("Client credentials file"), owner-only (0600).
Status WriteClientCredentials(const std::string& path, const ClientCredentials& credentials);
// Three decimal digits.
bool IsDevicePassword(const std::string& text);

}  // namespace kelvora::server
