// SPDX-License-Identifier: MIT
// The backend service as a library: start it on an address (port 0 picks a free one), get the
// bound port, stop it. Used by kelvora-server and by the game's embedded mode.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "server/api.h"
#include "server/result.h"

namespace kelvora::server {

struct ServerOptions {
  std::string listenAddress = "127.0.0.1";
  unsigned short port = 0;  // 0: any free port
  std::string database;     // "sqlite:PATH" or "postgres://…"
  // The file of the key sealing the database's secrets; empty: DefaultSecretsKeyFile(database).
  std::string secretsKeyFile;
  std::string filesDir;     // audio files under <filesDir>/audio/, uploads under <filesDir>/uploads/
  // Audio and uploads kept in the database instead (several servers sharing no folder).
  bool filesInDatabase = false;
  // Reads that tolerate staleness (song lists, levels, rankings, the chart) go to this database
  // when set — a hot standby, or a libpq list preferring one — as long as it reports itself at
  // most maxStandbyLagMs behind; otherwise they go to `database` like everything else.
  std::string readDatabase;
  std::int64_t maxStandbyLagMs = 1000;
  std::string publicUrl;    // base of audio addresses; default http://<listen address>:<port>
  int ioThreads = 2;
  int workerThreads = 4;
  // File reads and uploads run on their own workers (and connections), so audio downloads
  // never hold the slots of the game's requests.
  int fileThreads = 2;
  std::size_t maxQueuedJobs = 4096;
  std::size_t maxBodyBytes = 256 * 1024;
  std::size_t maxHeaderBytes = 16 * 1024;
  // Open client connections. A new client at the limit takes the place of the one idle the
  // longest; it is refused only when none is idle.
  std::size_t maxConnections = 20000;
  // Waiting for the first byte of the next request (a new or kept-alive connection).
  std::chrono::milliseconds idleTimeout = std::chrono::seconds(60);
  // The rest of a request's header, from its first byte: a client dribbling it is cut off.
  std::chrono::milliseconds headerTimeout = std::chrono::seconds(10);
  // A request's whole body, once its header is in (4 MiB uploads from slow links fit).
  std::chrono::milliseconds bodyTimeout = std::chrono::seconds(60);
  std::chrono::milliseconds writeTimeout = std::chrono::seconds(30);  // writing one response
  std::chrono::seconds drainTimeout{10};  // Stop(): how long running requests may finish
  // Clock, sessions, rate limits, password cost and sizes of replies. `clock` may stay empty.
  ApiOptions api;
  // One line per request (no secrets, no query strings). Empty: engine::Debug::Log.
  std::function<void(const std::string&)> accessLog;
};

class Server {
 public:
  // Opens the database (applying migrations), binds, and starts serving.
  static Result<std::unique_ptr<Server>> Start(ServerOptions options);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  unsigned short port() const;
  // "http://127.0.0.1:<port>" style base address of this server.
  std::string url() const;
  // Stops accepting, lets running requests finish (up to drainTimeout), closes idle
  // connections, joins every thread. Idempotent; the destructor calls it.
  void Stop();

  class Impl;

 private:
  explicit Server(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Applies the migrations of the database at `url`, makes the key file sealing its secrets when
// there is none yet (`secretsKeyFile` empty: the default place), seals what an older database
// holds in the clear and makes its audio URL key; for `init`.
Status InitDatabase(const std::string& url, const std::string& secretsKeyFile = "");

}  // namespace kelvora::server
