// SPDX-License-Identifier: MIT
// The embedded backend: database, seed and key pair in the data folder, the server on loopback.
#include "kelvora/embedded_backend.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <random>

#include <nlohmann/json.hpp>

#include "engine/core/debug.h"
#include "engine/core/file_util.h"
#include "engine/prefs/player_prefs.h"
#include "engine/resources/resources.h"
#include "online/gs_backend.h"
#include "online/gs_config.h"
#include "server/admin.h"
#include "server/server.h"

namespace kelvora::app {

namespace {

namespace fs = std::filesystem;

std::optional<EmbeddedCredentials> ReadCredentials(const std::string& path) {
  auto text = engine::ReadFile(path, 64 * 1024);
  if (!text) return std::nullopt;
  auto json = nlohmann::json::parse(*text, nullptr, false);
  if (!json.is_object()) return std::nullopt;
  EmbeddedCredentials c;
  c.apiKey = json.value("api_key", "");
  c.apiSecret = json.value("api_secret", "");
  c.devicePassword = json.value("device_password", "");
  if (c.apiKey.empty() || c.apiSecret.empty() || c.devicePassword.empty()) return std::nullopt;
  return c;
}

// Three decimal digits, as every device password of the game.
std::string NewDevicePassword() {
  std::random_device rd;
  return std::to_string(100 + std::uniform_int_distribution<int>(0, 899)(rd));
}

bool KeyKnown(const std::string& db, const std::string& key) {
  auto keys = server::ListApiKeys(db);
  if (!keys.ok()) return false;
  for (const auto& k : *keys) {
    if (k.key == key) return true;
  }
  return false;
}

}  // namespace

engine::Result<std::unique_ptr<EmbeddedBackend>> EmbeddedBackend::Start(const EmbeddedBackendOptions& options) {
  using engine::Fail;
  auto backend = std::unique_ptr<EmbeddedBackend>(new EmbeddedBackend());
  const fs::path folder = fs::path(options.dataDir) / "backend";
  const std::string filesDir = (folder / "files").string();
  if (auto made = engine::MakeDirectories(filesDir); !made) {
    return Fail("cannot make the backend folder: " + made.error().message);
  }
  // The folder holds the key pair and the database: owner only.
  ::chmod(folder.c_str(), 0700);
  backend->databaseUrl_ =
      options.databaseUrl.empty() ? "sqlite:" + (folder / "server.db").string() : options.databaseUrl;
  const std::string& db = backend->databaseUrl_;
  if (auto s = server::InitDatabase(db); !s.ok()) {
    return Fail("cannot prepare the backend database: " + s.error().message);
  }

  const std::string credentialsPath = (folder / "credentials.json").string();
  auto credentials = ReadCredentials(credentialsPath);
  if (!credentials || !KeyKnown(db, credentials->apiKey)) {
    // First start (or a database that lost its key): seed, then make the pair. The pair is
    // written last, so a start interrupted before it does all of this again.
    const fs::path seed = fs::path(options.contentDir) / "server-seed";
    std::error_code ec;
    if (fs::is_directory(seed, ec)) {
      // The built-in catalogue is not news: only its lists mark songs new.
      auto imported = server::ImportSongs(db, seed.string(), filesDir, {.markNew = false});
      if (!imported.ok()) {
        return Fail("cannot import the built-in songs: " + imported.error().message);
      }
      engine::Debug::Log("Embedded backend: imported " + std::to_string(imported->songs) + " songs");
    } else {
      engine::Debug::LogWarning("Embedded backend: no song seed at " + seed.string());
    }
    auto pair = server::CreateApiKey(db);
    if (!pair.ok()) {
      return Fail("cannot make the API key pair: " + pair.error().message);
    }
    credentials = EmbeddedCredentials{pair->first, pair->second, NewDevicePassword()};
    const nlohmann::json file = {{"api_key", credentials->apiKey},
                                 {"api_secret", credentials->apiSecret},
                                 {"device_password", credentials->devicePassword}};
    if (auto written = engine::WriteFileAtomically(credentialsPath, file.dump()); !written) {
      return Fail("cannot keep the API key pair: " + written.error().message);
    }
    ::chmod(credentialsPath.c_str(), 0600);
  }
  backend->credentials_ = *credentials;

  server::ServerOptions serverOptions;
  serverOptions.listenAddress = "127.0.0.1";
  serverOptions.port = 0;
  serverOptions.database = db;
  serverOptions.filesDir = filesDir;
  serverOptions.ioThreads = 1;
  serverOptions.workerThreads = 2;
  auto started = server::Server::Start(serverOptions);
  if (!started.ok()) {
    return Fail("cannot start the embedded backend: " + started.error().message);
  }
  backend->server_ = std::move(*started);
  engine::Debug::Log("Embedded backend at " + backend->url());
  return backend;
}

EmbeddedBackend::~EmbeddedBackend() { Stop(); }

std::string EmbeddedBackend::url() const { return server_ ? server_->url() : std::string(); }

void EmbeddedBackend::Stop() {
  if (server_) server_->Stop();
}

void EmbeddedBackend::ConfigureGame(engine::Runtime& runtime) const {
  ConfigureGameBackend(runtime, url(), credentials_);
}

void ConfigureGameBackend(engine::Runtime& runtime, const std::string& url, const EmbeddedCredentials& credentials) {
  auto config = std::make_shared<GSConfig>();
  config->LIST_KEYS = {credentials.apiKey};
  config->LIST_SECRETS = {credentials.apiSecret};
  config->devicePassword = credentials.devicePassword;
  if (auto* resources = runtime.GetService<engine::ResourceStore>()) {
    resources->RegisterAsset<GSConfig>(GSConfig::kAssetName, [config] { return config; });
  }
  // A device keeps the pair it chose first; a pair this server does not know (it was made
  // again, or the folder was used with another server) could never sign in here.
  if (auto* prefs = runtime.GetService<engine::PrefsStore>();
      prefs && prefs->HasKey("gs_server_key") && prefs->GetString("gs_server_key") != credentials.apiKey) {
    prefs->DeleteKey("gs_server_key");
    prefs->DeleteKey("gs_server_secret");
    prefs->Save();
  }
  ConfigureGameBackendUrl(runtime, url);
}

engine::Result<DeployedBackend> ReadBackendCredentials(const std::string& path) {
  using engine::Fail;
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) {
    return Fail("the backend credentials file " + path + " does not exist");
  }
  auto text = engine::ReadFile(path, 64 * 1024);
  if (!text) {
    return Fail("cannot read the backend credentials file " + path);
  }
  const auto json = nlohmann::json::parse(*text, nullptr, false);
  if (!json.is_object()) {
    return Fail("the backend credentials file " + path +
                " is not a JSON object (make it with kelvora-server keys create --out)");
  }
  DeployedBackend backend;
  for (auto [key, into] : {std::pair{"url", &backend.url}, std::pair{"api_key", &backend.credentials.apiKey},
                           std::pair{"api_secret", &backend.credentials.apiSecret},
                           std::pair{"device_password", &backend.credentials.devicePassword}}) {
    auto it = json.find(key);
    if (it == json.end() || !it->is_string() || it->get<std::string>().empty())
      return Fail("the backend credentials file " + path + " has no \"" + key + "\"");
    *into = it->get<std::string>();
  }
  if (backend.url.rfind("http://", 0) != 0 && backend.url.rfind("https://", 0) != 0) {
    return Fail("the backend credentials file " + path + ": \"url\" must be an http(s) address");
  }
  // Held to the same shape the server makes, so a damaged file is named here, not by a sign-in
  // that fails twenty seconds later.
  const auto alnum = [](const std::string& t, std::size_t n) {
    return t.size() == n && std::all_of(t.begin(), t.end(), [](unsigned char c) { return std::isalnum(c) != 0; });
  };
  if (!alnum(backend.credentials.apiKey, 12) || !alnum(backend.credentials.apiSecret, 32)) {
    return Fail("the backend credentials file " + path + " holds a damaged key pair");
  }
  const auto& password = backend.credentials.devicePassword;
  if (password.size() != 3 || !std::all_of(password.begin(), password.end(), [](unsigned char c) { return std::isdigit(c) != 0; })) {
    return Fail("the backend credentials file " + path + ": \"device_password\" must be three digits");
  }
  return backend;
}

std::string FindBackendCredentials(const std::string& dataDir) {
  std::vector<fs::path> candidates{fs::path(dataDir) / "backend.json"};
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') {
    candidates.push_back(fs::path(xdg) / "kelvora" / "backend.json");
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    candidates.push_back(fs::path(home) / ".config" / "kelvora" / "backend.json");
  }
  std::error_code ec;
  for (const auto& c : candidates) {
    if (fs::exists(c, ec)) return c.string();
  }
  return {};
}

void ConfigureGameBackendUrl(engine::Runtime& runtime, const std::string& url) {
  auto* settings = runtime.GetService<GSBackend>();
  if (!settings) settings = &runtime.AddService<GSBackend>();
  settings->baseUrl = url;
}

}  // namespace kelvora::app
