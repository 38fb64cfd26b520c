// SPDX-License-Identifier: MIT
// kelvora-server: the backend service's entry point — admin subcommands and `serve`.
#include <pthread.h>
#include <signal.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>

#include "engine/core/debug.h"
#include "operator_commands.h"
#include "server/access_log.h"
#include "server/config_file.h"
#include "server/admin.h"
#include "server/server.h"

namespace {

int Fail(const kelvora::server::Error& error) {
  std::fprintf(stderr, "kelvora-server: %s\n", error.message.c_str());
  return 1;
}

// Bad input from the operator: the reason, and exit status 2.
int Usage(const kelvora::server::Error& error) {
  std::fprintf(stderr, "kelvora-server: %s\n", error.message.c_str());
  return 2;
}

// Each setting of the file fills the option of its name, unless that option was given.
kelvora::server::Status ApplyConfigFile(CLI::App& command, const std::string& path) {
  using namespace kelvora::server;
  auto settings = ReadConfigFile(path);
  if (!settings) return settings.error();
  for (const auto& setting : *settings) {
    const std::string where = path + ":" + std::to_string(setting.line) + ": ";
    CLI::Option* option = command.get_option_no_throw("--" + setting.name);
    if (!option || setting.name == "config" || setting.name == "help") {
      return MakeError(ErrorCode::InvalidArgument, where + "unknown setting '" + setting.name + "' (see serve --help)");
    }
    if (option->count() > 0) continue;
    try {
      option->add_result(setting.value);
      option->run_callback();
    } catch (const CLI::ParseError& e) {
      return MakeError(ErrorCode::InvalidArgument, where + e.what());
    }
  }
  return OkStatus();
}

// Service log lines on standard error: as text from `least` up, or as JSON objects for log
// collectors that read them so.
class ServiceLogSink final : public engine::LogSink {
 public:
  ServiceLogSink(engine::LogLevel least, bool json) : least_(least), json_(json) {}
  void Write(engine::LogLevel level, std::string_view line) override {
    if (level < least_) return;
    const std::string_view name = engine::LogLevelName(level);
    std::string text;
    if (json_) {
      text = nlohmann::json{{"level", name}, {"message", line}}.dump(-1, ' ', false,
                                                                   nlohmann::json::error_handler_t::replace);
    } else {
      text = std::string(name) + ": " + std::string(line);
    }
    std::lock_guard lock(mutex_);
    std::fprintf(stderr, "%s\n", text.c_str());
  }

 private:
  engine::LogLevel least_;
  bool json_;
  std::mutex mutex_;
};

}  // namespace

int main(int argc, char** argv) {
  using namespace kelvora::server;
  CLI::App app{"Kelvora backend service"};
  app.require_subcommand(1);
  std::string db = "sqlite:kelvora-server.db";
  std::string files = "files";

  // Where the key sealing the database's secrets lives: outside the database, so a copy of it
  // alone cannot sign requests.
  std::string secretsKey;
  const std::string secretsKeyHelp =
      "FILE of the key sealing the API secrets and the URL-signing key (made owner-only when missing on a new "
      "database; default: <the SQLite file>.key, or kelvora-server.key here for PostgreSQL)";
  auto* init = app.add_subcommand("init", "create or migrate the database schema and its secrets key");
  init->add_option("--db", db, "sqlite:PATH or postgres://…");
  init->add_option("--secrets-key", secretsKey, secretsKeyHelp);

  std::string songsDir;
  auto* import = app.add_subcommand("import-songs", "import songs, levels, audio and song lists from DIR");
  import->add_option("DIR", songsDir, "the import folder (layout in server/PROTOCOL.md)")->required();
  import->add_option("--db", db, "the database: sqlite:PATH or postgres://…")->capture_default_str();
  import->add_option("--files", files, "folder the audio files are served from");
  bool notNew = false;
  import->add_flag("--not-new", notNew, "do not mark the songs this import adds as new");
  bool importToDb = false;
  import->add_flag("--files-in-db", importToDb, "store the audio in the database (servers that share no folder)");

  std::string configFile;
  auto* setConfig = app.add_subcommand("set-config", "store the remote configuration (a JSON object)");
  setConfig->add_option("FILE", configFile, "a file holding one JSON object")->required();
  setConfig->add_option("--db", db, "the database: sqlite:PATH or postgres://…")->capture_default_str();

  auto* keys = app.add_subcommand("keys", "API keys");
  keys->require_subcommand(1);
  auto* keysCreate = keys->add_subcommand(
      "create", "make a key and secret; printed once, or written with the server's address to --out");
  keysCreate->add_option("--db", db, "the database: sqlite:PATH or postgres://…")->capture_default_str();
  keysCreate->add_option("--secrets-key", secretsKey, secretsKeyHelp);
  std::string credentialsOut, keyPublicUrl = "http://127.0.0.1:8080";
  std::optional<std::string> devicePassword;
  keysCreate->add_option("--out", credentialsOut,
                         "write the game's credentials file here (owner-only): kelvora --backend-credentials FILE");
  keysCreate->add_option("--public-url", keyPublicUrl, "the address games reach this server at, kept in the --out file")
      ->capture_default_str();
  keysCreate->add_option("--device-password", devicePassword,
                         "three digits every installation signs in with (default: the database's, made once); "
                         "changing it locks out devices already registered");
  auto* operators = app.add_subcommand("operators", "accounts of the web console (/console)");
  operators->require_subcommand(1);
  std::string operatorName;
  auto* operatorsCreate =
      operators->add_subcommand("create", "make an operator, or give one a new password; the password is printed once");
  operatorsCreate->add_option("NAME", operatorName, "1-64 of A-Z a-z 0-9 . _ -")->required();
  operatorsCreate->add_option("--db", db, "the database: sqlite:PATH or postgres://…")->capture_default_str();
  auto* keysList = keys->add_subcommand("list", "list keys (never secrets)");
  keysList->add_option("--db", db, "the database: sqlite:PATH or postgres://…")->capture_default_str();

  std::string listen = "127.0.0.1:8080";
  ServerOptions options;
  bool quiet = false;
  std::string configPath, accessLogPath = "-", logLevel = "warning", logFormat = "text";
  int drainSeconds = static_cast<int>(options.drainTimeout.count());
  auto* serve = app.add_subcommand("serve", "run the service until SIGINT or SIGTERM (SIGHUP reopens the access log)");
  serve->add_option("--config", configPath,
                    "read settings from FILE: lines of 'name = value', names as the options below without dashes "
                    "(options given here win)")
      ->check(CLI::ExistingFile);
  serve->add_option("--listen", listen, "ADDR:PORT to accept clients on")->capture_default_str();
  serve->add_option("--db", db, "the database: sqlite:PATH or postgres://…")->capture_default_str();
  serve->add_option("--secrets-key", secretsKey, secretsKeyHelp);
  serve->add_option("--files", files, "folder of the audio files and uploads")->capture_default_str();
  serve->add_option("--public-url", options.publicUrl,
                    "the address clients reach this server at, the base of the audio and upload addresses it hands "
                    "out (default: http://<listen>)");
  serve->add_option("--io-threads", options.ioThreads, "threads reading and writing connections")
      ->check(CLI::Range(1, 256))
      ->capture_default_str();
  serve->add_option("--workers", options.workerThreads, "database connections, each with its worker thread")
      ->check(CLI::Range(1, 1024))
      ->capture_default_str();
  serve->add_option("--max-queued", options.maxQueuedJobs,
                    "requests that may wait for a database connection before new ones get 503 UNAVAILABLE")
      ->check(CLI::Range(1, 1000000))
      ->capture_default_str();
  serve->add_option("--max-connections", options.maxConnections, "open client connections; at the limit a new one takes the place of the longest idle")
      ->check(CLI::Range(1, 1000000))
      ->capture_default_str();
  serve->add_option("--drain-seconds", drainSeconds, "on SIGTERM, how long requests in flight may take to finish")
      ->check(CLI::Range(0, 3600))
      ->capture_default_str();
  serve->add_flag("--files-in-db", options.filesInDatabase,
                  "serve audio and keep uploads in the database (several servers that share no folder)");
  serve->add_option("--read-db", options.readDatabase,
                    "postgres://… of a hot standby for song lists, levels, rankings and the chart");
  serve->add_option("--max-standby-lag-ms", options.maxStandbyLagMs,
                    "reads go to the primary while the standby is further behind than this")
      ->capture_default_str();
  serve->add_option("--file-workers", options.fileThreads, "workers (and connections) for audio and upload transfers")
      ->check(CLI::Range(1, 256))
      ->capture_default_str();
  int newSongDays = static_cast<int>(options.api.newSongSeconds / 86400);
  serve->add_option("--new-song-days", newSongDays, "days a newly imported song is sent as new")
      ->check(CLI::Range(0, 3650))
      ->capture_default_str();
  serve->add_option("--access-log", accessLogPath, "FILE to append one line per request to ('-': standard output)")
      ->capture_default_str();
  serve->add_flag("--quiet", quiet, "no access log");
  serve->add_option("--log-level", logLevel, "error, warning or info: the least severe service log line printed")
      ->check(CLI::IsMember({"error", "warning", "info"}))
      ->capture_default_str();
  serve->add_option("--log-format", logFormat, "text, or json: one JSON object per log and access line")
      ->check(CLI::IsMember({"text", "json"}))
      ->capture_default_str();
  for (auto* option : serve->get_options()) {
    // The configuration file's values are added as if given once; a flag given too replaces them.
    if (option->get_name() != "--help") option->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  }

  OperatorCommands operatorCommands(app, db);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Usage faults (unknown command or option, a missing or bad value) exit with status 2.
    const int status = app.exit(e);
    return status == 0 ? 0 : 2;
  }
  if (auto status = operatorCommands.Run()) return *status;
  if (serve->parsed() && !configPath.empty()) {
    if (auto s = ApplyConfigFile(*serve, configPath); !s) return Usage(s.error());
  }

  if (init->parsed()) {
    if (auto s = InitDatabase(db, secretsKey); !s) return Fail(s.error());
    std::printf("database ready\n");
    return 0;
  }
  if (import->parsed()) {
    auto r = ImportSongs(db, songsDir, files, {.markNew = !notNew, .filesInDatabase = importToDb});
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
      auto r = CreateApiKey(db, secretsKey);
      if (!r) return Fail(r.error());
      std::printf("key    %s\nsecret %s\n(the secret is shown only now)\n", r->first.c_str(), r->second.c_str());
      return 0;
    }
    auto r = CreateClientCredentials(db, keyPublicUrl, devicePassword, secretsKey);
    if (!r) return Fail(r.error());
    if (auto s = WriteClientCredentials(credentialsOut, *r); !s) return Fail(s.error());
    std::printf("key %s written with its secret to %s (for %s)\n", r->apiKey.c_str(), credentialsOut.c_str(),
                r->url.c_str());
    return 0;
  }
  if (operatorsCreate->parsed()) {
    auto r = CreateOperatorAccount(db, operatorName);
    if (!r) return Fail(r.error());
    std::printf("operator %s\npassword %s\n(the password is shown only now; sign in at <server>/console/)\n",
                operatorName.c_str(), r->c_str());
    return 0;
  }
  if (keysList->parsed()) {
    auto r = ListApiKeys(db);
    if (!r) return Fail(r.error());
    for (const auto& k : *r) std::printf("%s  created %lld\n", k.key.c_str(), static_cast<long long>(k.createdAt));
    return 0;
  }

  const auto colon = listen.rfind(':');
  if (colon == std::string::npos) return Usage(MakeError(ErrorCode::InvalidArgument, "--listen must be ADDR:PORT"));
  options.listenAddress = listen.substr(0, colon);
  try {
    const int port = std::stoi(listen.substr(colon + 1));
    if (port < 0 || port > 65535) throw std::out_of_range("port");
    options.port = static_cast<unsigned short>(port);
  } catch (const std::exception&) {
    return Usage(MakeError(ErrorCode::InvalidArgument, "--listen: bad port"));
  }
  options.database = db;
  options.secretsKeyFile = secretsKey;
  options.filesDir = files;
  options.api.newSongSeconds = static_cast<std::int64_t>(newSongDays) * 86400;
  options.drainTimeout = std::chrono::seconds(drainSeconds);
  const bool json = logFormat == "json";
  const engine::LogLevel least = logLevel == "error"     ? engine::LogLevel::Error
                                 : logLevel == "warning" ? engine::LogLevel::Warning
                                                         : engine::LogLevel::Info;
  engine::Debug::AddSink(std::make_shared<ServiceLogSink>(least, json));

  // Every thread started from here on inherits the blocked signals; only sigwait sees them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  // Written from its own thread (started with the signals blocked): a slow reader of the log
  // never holds a request.
  std::shared_ptr<LineWriter> accessLog;
  if (!quiet && accessLogPath == "-") {
    accessLog = std::make_shared<LineWriter>(stdout);
  } else if (!quiet) {
    auto opened = LineWriter::OpenFile(accessLogPath);
    if (!opened) return Usage(MakeError(ErrorCode::InvalidArgument, opened.error().message));
    accessLog = std::move(*opened);
  }
  options.accessLog = [accessLog, json](const std::string& line) {
    // "access {…}": in JSON format the object alone.
    if (accessLog) accessLog->Write(json && line.rfind("access ", 0) == 0 ? std::string_view(line).substr(7) : line);
  };

  auto server = Server::Start(options);
  if (!server) return Fail(server.error());
  std::printf("kelvora-server listening on %s\n", (*server)->url().c_str());
  std::fflush(stdout);
  int received = 0;
  for (;;) {
    sigwait(&signals, &received);
    if (received != SIGHUP) break;
    if (accessLog && !accessLog->Reopen()) {
      engine::Debug::LogError("cannot reopen the access log " + accessLogPath + "; still writing to the old file");
    }
  }
  std::printf("kelvora-server: stopping (signal %d)\n", received);
  (*server)->Stop();
  if (accessLog) accessLog->Flush();
  std::printf("kelvora-server: stopped\n");
  return 0;
}
