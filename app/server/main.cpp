// SPDX-License-Identifier: MIT
// kelvora-server: the backend service's entry point — admin subcommands and `serve`.
#include <pthread.h>
#include <signal.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <optional>

#include "engine/core/debug.h"
#include "server/access_log.h"
#include "server/admin.h"
#include "server/server.h"

namespace {

int Fail(const kelvora::server::Error& error) {
  std::fprintf(stderr, "kelvora-server: %s\n", error.message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kelvora::server;
  CLI::App app{"Kelvora backend service"};
  app.require_subcommand(1);
  std::string db = "sqlite:kelvora-server.db";
  std::string files = "files";

  auto* init = app.add_subcommand("init", "create or migrate the database schema");
  init->add_option("--db", db, "sqlite:PATH or postgres://…");

  std::string songsDir;
  auto* import = app.add_subcommand("import-songs", "import songs, levels, audio and song lists from DIR");
  import->add_option("DIR", songsDir)->required();
  import->add_option("--db", db);
  import->add_option("--files", files, "folder the audio files are served from");
  bool notNew = false;
  import->add_flag("--not-new", notNew, "do not mark the songs this import adds as new");

  std::string configFile;
  auto* setConfig = app.add_subcommand("set-config", "store the remote configuration (a JSON object)");
  setConfig->add_option("FILE", configFile)->required();
  setConfig->add_option("--db", db);

  auto* keys = app.add_subcommand("keys", "API keys");
  keys->require_subcommand(1);
  auto* keysCreate = keys->add_subcommand(
      "create", "make a key and secret; printed once, or written with the server's address to --out");
  keysCreate->add_option("--db", db);
  std::string credentialsOut, keyPublicUrl = "http://127.0.0.1:8080";
  std::optional<std::string> devicePassword;
  keysCreate->add_option("--out", credentialsOut,
                         "write the game's credentials file here (owner-only): kelvora --backend-credentials FILE");
  keysCreate->add_option("--public-url", keyPublicUrl, "the address games reach this server at, kept in the --out file")
      ->capture_default_str();
  keysCreate->add_option("--device-password", devicePassword,
                         "three digits every installation signs in with (default: the database's, made once); "
                         "changing it locks out devices already registered");
  auto* keysList = keys->add_subcommand("list", "list keys (never secrets)");
  keysList->add_option("--db", db);

  std::string listen = "127.0.0.1:8080";
  ServerOptions options;
  bool quiet = false;
  auto* serve = app.add_subcommand("serve", "run the service until SIGINT or SIGTERM");
  serve->add_option("--listen", listen, "ADDR:PORT");
  serve->add_option("--db", db);
  serve->add_option("--files", files);
  serve->add_option("--public-url", options.publicUrl, "base of audio addresses handed to clients");
  serve->add_option("--io-threads", options.ioThreads);
  serve->add_option("--workers", options.workerThreads);
  serve->add_flag("--quiet", quiet, "no access log");
  int newSongDays = static_cast<int>(options.api.newSongSeconds / 86400);
  serve->add_option("--new-song-days", newSongDays, "days a newly imported song is sent as new")
      ->check(CLI::Range(0, 3650))
      ->capture_default_str();

  CLI11_PARSE(app, argc, argv);

  if (init->parsed()) {
    if (auto s = InitDatabase(db); !s) return Fail(s.error());
    std::printf("database ready\n");
    return 0;
  }
  if (import->parsed()) {
    auto r = ImportSongs(db, songsDir, files, {.markNew = !notNew});
    if (!r) return Fail(r.error());
    std::printf("imported %d songs, %d levels, %d audio files; list version %lld\n", r->songs, r->levels, r->audioFiles,
                static_cast<long long>(r->listVersion));
    return 0;
  }
  if (setConfig->parsed()) {
    if (auto s = SetConfig(db, configFile); !s) return Fail(s.error());
    std::printf("configuration stored\n");
    return 0;
  }
  if (keysCreate->parsed()) {
    if (credentialsOut.empty()) {
      auto r = CreateApiKey(db);
      if (!r) return Fail(r.error());
      std::printf("key    %s\nsecret %s\n(the secret is shown only now)\n", r->first.c_str(), r->second.c_str());
      return 0;
    }
    auto r = CreateClientCredentials(db, keyPublicUrl, devicePassword);
    if (!r) return Fail(r.error());
    if (auto s = WriteClientCredentials(credentialsOut, *r); !s) return Fail(s.error());
    std::printf("key %s written with its secret to %s (for %s)\n", r->apiKey.c_str(), credentialsOut.c_str(),
                r->url.c_str());
    return 0;
  }
  if (keysList->parsed()) {
    auto r = ListApiKeys(db);
    if (!r) return Fail(r.error());
    for (const auto& k : *r) std::printf("%s  created %lld\n", k.key.c_str(), static_cast<long long>(k.createdAt));
    return 0;
  }

  const auto colon = listen.rfind(':');
  if (colon == std::string::npos) return Fail(MakeError(ErrorCode::InvalidArgument, "--listen must be ADDR:PORT"));
  options.listenAddress = listen.substr(0, colon);
  try {
    const int port = std::stoi(listen.substr(colon + 1));
    if (port < 0 || port > 65535) throw std::out_of_range("port");
    options.port = static_cast<unsigned short>(port);
  } catch (const std::exception&) {
    return Fail(MakeError(ErrorCode::InvalidArgument, "--listen: bad port"));
  }
  options.database = db;
  options.filesDir = files;
  options.api.newSongSeconds = static_cast<std::int64_t>(newSongDays) * 86400;
  engine::Debug::AddSink(std::make_shared<engine::StderrSink>(false));

  // Every thread started from here on inherits the blocked signals; only sigwait sees them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  // Written from its own thread (started with the signals blocked): a slow reader of stdout
  // never holds a request.
  auto accessLog = quiet ? nullptr : std::make_shared<LineWriter>(stdout);
  options.accessLog = [accessLog](const std::string& line) {
    if (accessLog) accessLog->Write(line);
  };

  auto server = Server::Start(options);
  if (!server) return Fail(server.error());
  std::printf("kelvora-server listening on %s\n", (*server)->url().c_str());
  std::fflush(stdout);
  int received = 0;
  sigwait(&signals, &received);
  std::printf("kelvora-server: stopping (signal %d)\n", received);
  (*server)->Stop();
  if (accessLog) accessLog->Flush();
  std::printf("kelvora-server: stopped\n");
  return 0;
}
