// SPDX-License-Identifier: MIT
// The game's backend modes: an embedded copy of kelvora-server on a loopback port with SQLite in
// the data folder (seeded from the content on first start, with its own API key pair), a
// deployed server at an address, or none.
#pragma once

#include <memory>
#include <string>

#include "engine/core/result.h"
#include "engine/core/runtime.h"

namespace kelvora::server {
class Server;
}

namespace kelvora::app {

struct EmbeddedBackendOptions {
  std::string dataDir;     // the game's data folder; the backend keeps its files in <dataDir>/backend
  std::string contentDir;  // the seed is <contentDir>/server-seed
  std::string databaseUrl;  // empty: sqlite:<dataDir>/backend/server.db
};

// What the game signs in with. The embedded backend keeps its own in
// <dataDir>/backend/credentials.json (owner-only); never logged.
struct EmbeddedCredentials {
  std::string apiKey;
  std::string apiSecret;
  std::string devicePassword;
};

class EmbeddedBackend {
 public:
  // Prepares the database (and, on first start, the seed and a key pair), then serves; or says
  // which step failed.
  static engine::Result<std::unique_ptr<EmbeddedBackend>> Start(const EmbeddedBackendOptions& options);
  ~EmbeddedBackend();

  std::string url() const;
  const std::string& databaseUrl() const { return databaseUrl_; }
  const EmbeddedCredentials& credentials() const { return credentials_; }
  // Points the game of `runtime` at this server with the embedded key pair.
  void ConfigureGame(engine::Runtime& runtime) const;
  // Stops serving; idempotent.
  void Stop();

 private:
  EmbeddedBackend() = default;
  std::unique_ptr<server::Server> server_;
  std::string databaseUrl_;
  EmbeddedCredentials credentials_;
};

// `--backend off` (empty url), or an address with the credentials of the build's GSConfig.
void ConfigureGameBackendUrl(engine::Runtime& runtime, const std::string& url);

// A deployed server's credentials file, as `kelvora-server keys create --out` writes it.
struct DeployedBackend {
  std::string url;
  EmbeddedCredentials credentials;
};

// Reads one, or says why it is missing or unusable (never showing a secret).
engine::Result<DeployedBackend> ReadBackendCredentials(const std::string& path);
// Where a player keeps one when no flag names it: <dataDir>/backend.json, then
// $XDG_CONFIG_HOME/kelvora/backend.json (else ~/.config/kelvora/backend.json). Empty when neither exists.
std::string FindBackendCredentials(const std::string& dataDir);
// Points the game at `url` with this key pair and device password.
void ConfigureGameBackend(engine::Runtime& runtime, const std::string& url, const EmbeddedCredentials& credentials);

}  // namespace kelvora::app
