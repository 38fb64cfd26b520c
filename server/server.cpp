// SPDX-License-Identifier: MIT
// The HTTP layer on Boost.Beast: a few I/O threads, one coroutine per connection with a timeout
// on every read and write, request handling on the worker pool so a slow query never holds an
// I/O thread, and a graceful stop.
#include <utility>  // Asio 1.74's awaitable.hpp needs std::exchange declared first

#include "server/server.h"
#include "server/access_log.h"
#include "server/file_store.h"
#include "server/http_message.h"
#include "server/uploads.h"

#include <sys/socket.h>
#include <sys/uio.h>

#include <array>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast.hpp>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>
#include <unordered_set>

#include "engine/core/debug.h"
#include "server/json_args.h"
#include "server/metrics.h"
#include "server/secrets_key.h"
#include "server/worker_pool.h"

namespace kelvora::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

struct Connection {
  explicit Connection(tcp::socket socket) : stream(std::move(socket)) {}
  // Waiting for a request (or draining before a close); written on the connection's strand.
  void SetIdle(bool now) {
    if (now && !idle) idleSince = std::chrono::steady_clock::now().time_since_epoch().count();
    idle = now;
  }
  beast::tcp_stream stream;
  std::atomic<bool> idle{false};
  std::atomic<std::int64_t> idleSince{0};
  std::atomic<bool> evicted{false};  // chosen to make room for a new client
};

std::string_view PathOf(std::string_view target) { return target.substr(0, target.find('?')); }

// A response as it goes on the wire: the header's bytes and the body apart (audio can be large,
// so it is not copied behind the header), and how much of both is already sent.
struct Wire {
  std::string head;
  std::string body;
  bool keepAlive = false;
  std::size_t sent = 0;
  std::size_t size() const { return head.size() + body.size(); }
  std::array<asio::const_buffer, 2> Rest() const {
    const std::size_t inHead = std::min(sent, head.size());
    const std::size_t inBody = sent - inHead;
    return {asio::buffer(head.data() + inHead, head.size() - inHead), asio::buffer(body.data() + inBody, body.size() - inBody)};
  }
};

// Takes the response's body; its other fields stay for the log.
Wire ToWire(HttpResponse& r, unsigned version, bool keepAlive, const std::string& method) {
  http::response<http::empty_body> res{static_cast<http::status>(r.status), version};
  res.set(http::field::server, "kelvora-server");
  res.set(http::field::content_type, r.contentType);
  std::string headLength;
  for (const auto& [name, value] : r.headers) {
    if (name == "X-Content-Length") {
      headLength = value;
    } else {
      res.set(name, value);
    }
  }
  res.keep_alive(keepAlive);
  Wire wire;
  wire.keepAlive = keepAlive;
  if (method == "HEAD") {
    res.content_length(headLength.empty() ? r.body.size() : std::stoull(headLength));
  } else {
    res.content_length(r.body.size());
    wire.body = std::move(r.body);
  }
  http::serializer<false, http::empty_body> serializer{res};
  boost::system::error_code ec;
  while (!ec && !serializer.is_done()) {
    serializer.next(ec, [&](boost::system::error_code&, const auto& buffers) {
      for (const auto b : beast::buffers_range_ref(buffers)) wire.head.append(static_cast<const char*>(b.data()), b.size());
      serializer.consume(beast::buffer_bytes(buffers));
    });
  }
  return wire;
}

// Sends what the socket takes at once, without waiting; the rest is left to the connection.
void SendNow(tcp::socket& socket, Wire& wire) {
  auto rest = wire.Rest();
  iovec parts[2];
  for (std::size_t i = 0; i < 2; ++i) parts[i] = {const_cast<void*>(rest[i].data()), rest[i].size()};
  msghdr message{};
  message.msg_iov = parts;
  message.msg_iovlen = 2;
  const ssize_t n = ::sendmsg(socket.native_handle(), &message, MSG_DONTWAIT | MSG_NOSIGNAL);
  if (n > 0) wire.sent += static_cast<std::size_t>(n);
}

bool IsQuietClose(const boost::system::error_code& ec) {
  return ec == http::error::end_of_stream || ec == asio::error::operation_aborted || ec == beast::error::timeout ||
         ec == asio::error::connection_reset || ec == asio::error::eof || ec == asio::error::broken_pipe ||
         ec == http::error::partial_message;
}

// The listening socket and the I/O context it belongs to, bound before the rest of the server is
// built: the port it got (port 0 picks one) is part of the public address the Api hands out.
struct Listener {
  std::unique_ptr<asio::io_context> ioc;
  tcp::acceptor acceptor;
  unsigned short port = 0;
};

Result<Listener> Listen(const std::string& listenAddress, unsigned short port) {
  boost::system::error_code ec;
  auto address = asio::ip::make_address(listenAddress, ec);
  if (ec) return MakeError(ErrorCode::InvalidArgument, "bad listen address: " + listenAddress);
  auto ioc = std::make_unique<asio::io_context>();
  tcp::acceptor acceptor(asio::make_strand(*ioc));
  tcp::endpoint endpoint(address, port);
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    return MakeError(ErrorCode::Unavailable,
                     "cannot listen on " + listenAddress + ":" + std::to_string(port) + ": " + ec.message());
  }
  const unsigned short bound = acceptor.local_endpoint().port();
  return Listener{std::move(ioc), std::move(acceptor), bound};
}

}  // namespace

class Server::Impl {
 public:
  Impl(ServerOptions options, Listener listener, std::unique_ptr<SqlDatabase> db, std::unique_ptr<SqlDatabase> readDb,
       std::shared_ptr<Metrics> metrics, std::unique_ptr<WorkerPool> pool, std::unique_ptr<WorkerPool> filePool, Api api)
      : options_(std::move(options)), db_(std::move(db)), readDb_(std::move(readDb)), metrics_(std::move(metrics)),
        pool_(std::move(pool)), filePool_(std::move(filePool)), api_(std::move(api)), ioc_(std::move(listener.ioc)),
        acceptor_(std::move(listener.acceptor)), port_(listener.port) {}

  void Run() {
    asio::co_spawn(acceptor_.get_executor(), Accept(), asio::detached);
    if (api_.options().catalogueCheckMs > 0) asio::co_spawn(acceptor_.get_executor(), RefreshSongList(), asio::detached);
    for (int i = 0; i < std::max(1, options_.ioThreads); ++i) {
      threads_.emplace_back([this] { ioc_->run(); });
    }
  }

  void Stop() {
    if (stopped_.exchange(true)) return;
    stopping_ = true;
    asio::post(acceptor_.get_executor(), [this] {
      boost::system::error_code ec;
      acceptor_.close(ec);
      refreshTimer_.cancel();
    });
    {
      std::lock_guard lock(mutex_);
      for (const auto& c : connections_) {
        asio::post(c->stream.get_executor(), [c] {
          if (c->idle) c->stream.cancel();
        });
      }
    }
    {
      std::unique_lock lock(mutex_);
      drained_.wait_for(lock, options_.drainTimeout, [this] { return connections_.empty(); });
    }
    ioc_->stop();
    for (auto& t : threads_) {
      if (t.joinable()) t.join();
    }
    threads_.clear();
    pool_->Stop();
    filePool_->Stop();
  }

  unsigned short port() const { return port_; }
  std::string url() const {
    const std::string host = options_.listenAddress == "0.0.0.0" ? "127.0.0.1" : options_.listenAddress;
    return "http://" + host + ":" + std::to_string(port_);
  }
  const Metrics& metrics() const { return *metrics_; }

 private:
  // The operator's endpoints that need no database: liveness and the metrics scrape.
  std::optional<HttpResponse> ServiceEndpoint(const HttpRequest& request) const {
    const std::string_view path = PathOf(request.target);
    if (path != "/healthz" && path != "/metrics" && path != "/readyz") return std::nullopt;
    if (request.method != "GET" && request.method != "HEAD") {
      return ErrorResponse(MakeError(ErrorCode::MethodNotAllowed, "use GET"));
    }
    if (path == "/readyz") return std::nullopt;  // asks the database, on a worker
    HttpResponse r;
    if (path == "/healthz") {
      r.body = R"({"ok": true})";
    } else {
      r.contentType = "text/plain; version=0.0.4; charset=utf-8";
      r.body = metrics_->Render();
    }
    return r;
  }

  // Ready: the database answers and holds the schema this build expects.
  static HttpResponse Readiness(Store& store) {
    auto version = store.SchemaVersion();
    if (!version) return ErrorResponse(MakeError(ErrorCode::Unavailable, "database: " + version.error().message));
    if (*version != Store::LatestSchemaVersion()) {
      return ErrorResponse(MakeError(ErrorCode::Unavailable, "database schema is at version " + std::to_string(*version) +
                                                                 ", this server needs " +
                                                                 std::to_string(Store::LatestSchemaVersion())));
    }
    HttpResponse r;
    r.body = R"({"ready": true, "schema": )" + std::to_string(*version) + "}";
    return r;
  }

  asio::awaitable<void> Accept() {
    for (;;) {
      boost::system::error_code ec;
      tcp::socket socket = co_await acceptor_.async_accept(asio::make_strand(*ioc_), asio::redirect_error(asio::use_awaitable, ec));
      if (stopping_ || ec == asio::error::operation_aborted) co_return;
      if (ec) {
        // Out of descriptors: back off briefly instead of spinning on the failing accept.
        asio::steady_timer timer(acceptor_.get_executor(), std::chrono::milliseconds(50));
        co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
        continue;
      }
      // Replies go out in one write; no reason to let a small one wait for an acknowledgement.
      socket.set_option(tcp::no_delay(true), ec);
      auto connection = std::make_shared<Connection>(std::move(socket));
      {
        std::lock_guard lock(mutex_);
        // None idle to make room: the socket closes here.
        if (connections_.size() >= options_.maxConnections && !EvictLongestIdle()) continue;
        connections_.insert(connection);
      }
      metrics_->ConnectionOpened();
      asio::co_spawn(connection->stream.get_executor(), Serve(connection), asio::detached);
    }
  }

  // At the connection limit a new client takes the place of the one idle the longest, so a
  // crowd of idle or dribbling sockets cannot lock everyone else out. Under mutex_.
  bool EvictLongestIdle() {
    std::shared_ptr<Connection> oldest;
    std::int64_t since = std::numeric_limits<std::int64_t>::max();
    for (const auto& c : connections_) {
      if (!c->idle || c->evicted) continue;
      if (const std::int64_t at = c->idleSince; at < since) {
        since = at;
        oldest = c;
      }
    }
    if (!oldest) return false;
    oldest->evicted = true;
    asio::post(oldest->stream.get_executor(), [oldest] {
      if (oldest->idle) {
        oldest->stream.cancel();
      } else {
        oldest->evicted = false;  // a request came in meanwhile: it is served
      }
    });
    return true;
  }

  // Re-reads the catalogue revision well within its freshness bound while song lists are being
  // asked for, so they keep being answered on the I/O threads.
  asio::awaitable<void> RefreshSongList() {
    const auto period = std::chrono::milliseconds(std::max<std::int64_t>(50, api_.options().catalogueCheckMs / 4));
    for (;;) {
      boost::system::error_code ec;
      refreshTimer_.expires_after(period);
      co_await refreshTimer_.async_wait(asio::redirect_error(asio::use_awaitable, ec));
      if (stopping_ || ec == asio::error::operation_aborted) co_return;
      pool_->TryPost([this](Store& store) { (void)api_.RefreshSongList(store); });
    }
  }

  struct Handled {
    HttpResponse response;  // without its body, for the log
    Wire wire;
  };

  // Resumes the calling coroutine, on its own executor, with the worker's response. The worker
  // also sends it as far as the socket takes it at once, so the client is not kept waiting for
  // an I/O thread to wake (the connection does nothing else with its socket meanwhile).
  template <class Token>
  auto AsyncHandle(HttpRequest request, std::shared_ptr<Connection> c, unsigned version, bool keepAlive, Token&& token) {
    return asio::async_initiate<Token, void(Handled)>(
        [this, c, version, keepAlive](auto handler, HttpRequest req) {
          WorkerPool& pool = req.target.rfind("/files/", 0) == 0 ? *filePool_ : *pool_;
          auto executor = asio::get_associated_executor(handler);
          auto shared = std::make_shared<decltype(handler)>(std::move(handler));
          auto job = [this, shared, executor, c, version, keepAlive, req = std::move(req)](Store& store) {
            Handled done;
            done.response = PathOf(req.target) == "/readyz" ? Readiness(store) : api_.Handle(req, store);
            done.wire = ToWire(done.response, version, keepAlive && !stopping_, req.method);
            SendNow(c->stream.socket(), done.wire);
            asio::post(executor, [shared, done = std::move(done)]() mutable { (*shared)(std::move(done)); });
          };
          if (stopping_ || !pool.TryPost(job)) {
            asio::post(executor, [this, shared, version, method = req.method]() mutable {
              Handled busy;
              busy.response = ErrorResponse(MakeError(ErrorCode::Unavailable, "server busy or stopping, retry later"));
              busy.wire = ToWire(busy.response, version, false, method);
              (*shared)(std::move(busy));
            });
          }
        },
        token, std::move(request));
  }

  asio::awaitable<void> Serve(std::shared_ptr<Connection> c) {
    boost::system::error_code ec;
    beast::flat_buffer buffer(8192);
    const std::string remote = [&] {
      auto endpoint = c->stream.socket().remote_endpoint(ec);
      return ec ? std::string("unknown") : endpoint.address().to_string();
    }();
    for (;;) {
      http::request_parser<http::string_body> parser;
      parser.header_limit(static_cast<std::uint32_t>(options_.maxHeaderBytes));
      // The header first, then the body under its route's limit.
      parser.body_limit(HeaderPhaseBodyLimit(options_));
      c->SetIdle(true);
      if (stopping_) break;
      // Between requests only the idle limit counts; from a request's first byte, its header's.
      if (buffer.size() == 0) {
        c->stream.expires_after(options_.idleTimeout);
        const std::size_t n =
            co_await c->stream.async_read_some(buffer.prepare(8192), asio::redirect_error(asio::use_awaitable, ec));
        if (ec) break;  // closed, idle past the limit, or stopped
        buffer.commit(n);
      }
      c->stream.expires_after(options_.headerTimeout);
      co_await http::async_read_header(c->stream, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
      const std::size_t bodyLimit =
          RouteBodyLimit(std::string_view(parser.get().target().data(), parser.get().target().size()), options_);
      if (!ec && !BodyEndKnown(parser)) ec = http::error::bad_transfer_encoding;
      if (!ec) {
        if (parser.content_length() && *parser.content_length() > bodyLimit) {
          ec = http::error::body_limit;
        } else {
          parser.body_limit(bodyLimit);  // counts what arrives, declared or chunked
          c->stream.expires_after(options_.bodyTimeout);
          co_await http::async_read(c->stream, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
        }
      }
      c->SetIdle(false);
      const auto started = std::chrono::steady_clock::now();
      if (ec) {
        if (ec != http::error::body_limit && IsQuietClose(ec)) break;
        // Refused before any handling: answer once and close, since the rest of the stream
        // cannot be trusted to be in step.
        HttpResponse refusal =
            ec == http::error::body_limit
                ? ErrorResponse(MakeError(ErrorCode::BodyTooLarge, "body over " + std::to_string(bodyLimit) + " bytes"))
                : ErrorResponse(MakeError(ErrorCode::BadRequest, "malformed HTTP request"));
        Wire wire = ToWire(refusal, 11, false, "");
        co_await Write(c, wire, ec);
        Log(remote, "-", "-", refusal, wire.body.size(), started, 0);
        if (!ec) co_await DrainBeforeClose(c);
        break;
      }
      auto& message = parser.get();
      HttpRequest request = ToHttpRequest(message, remote);
      const bool keepAlive = message.keep_alive();
      const unsigned version = message.version();
      const std::size_t bodySize = request.body.size();
      std::string method = request.method;
      std::string target = request.target;
      // A request the caches answer alone costs no trip through the worker pool.
      // (No co_await inside a conditional expression: g++ 12 destroys its temporaries twice.)
      std::optional<HttpResponse> quick;
      if (!stopping_) quick = ServiceEndpoint(request);
      if (!stopping_ && !quick) quick = api_.HandleFromCache(request);
      Handled done;
      if (quick) {
        done.response = std::move(*quick);
        done.wire = ToWire(done.response, version, keepAlive && !stopping_, method);
      } else {
        done = co_await AsyncHandle(std::move(request), c, version, keepAlive, asio::use_awaitable);
      }
      co_await Write(c, done.wire, ec);
      Log(remote, method, target, done.response, done.wire.body.size(), started, bodySize);
      if (ec || !done.wire.keepAlive) break;
    }
    c->stream.socket().shutdown(tcp::socket::shutdown_send, ec);
    {
      std::lock_guard lock(mutex_);
      connections_.erase(c);
      if (connections_.empty()) drained_.notify_all();
    }
    metrics_->ConnectionClosed();
  }

  // A client refused in the middle of its body is usually still sending it. Closing with unread
  // data makes the kernel reset the connection, and the reset can reach the client before it has
  // read the refusal; so stop sending, then read and discard for a short, bounded while.
  asio::awaitable<void> DrainBeforeClose(std::shared_ptr<Connection> c) {
    constexpr std::size_t kMaxDrainBytes = 8 * 1024 * 1024;
    boost::system::error_code ec;
    c->stream.socket().shutdown(tcp::socket::shutdown_send, ec);
    c->SetIdle(true);  // nothing left to answer: a stopping server may cut it short
    c->stream.expires_after(std::chrono::seconds(2));
    std::array<char, 16384> sink;
    for (std::size_t drained = 0; !ec && drained < kMaxDrainBytes && !stopping_;) {
      drained += co_await c->stream.async_read_some(asio::buffer(sink), asio::redirect_error(asio::use_awaitable, ec));
    }
  }

  // What of the response is not sent yet.
  asio::awaitable<void> Write(std::shared_ptr<Connection> c, const Wire& wire, boost::system::error_code& ec) {
    if (wire.sent >= wire.size()) co_return;
    c->stream.expires_after(options_.writeTimeout);
    co_await asio::async_write(c->stream, wire.Rest(), asio::redirect_error(asio::use_awaitable, ec));
  }

  void Log(const std::string& remote, const std::string& method, const std::string& target, const HttpResponse& r,
           std::size_t bytesOut, std::chrono::steady_clock::time_point started, std::size_t bodySize) {
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started).count();
    // The query (audio signatures) and every header (keys, signatures, tokens) stay out.
    AccessLine line;
    line.remote = remote;
    line.method = method;
    line.path = std::string_view(target).substr(0, target.find('?'));
    line.status = r.status;
    line.bytesIn = bodySize;
    line.bytesOut = bytesOut;
    line.micros = micros;
    line.operation = r.operation;
    line.player = r.playerId;
    metrics_->CountRequest(RequestOperation(line.path, r.operation), r.status, static_cast<double>(micros) / 1e6);
    const std::string text = FormatAccessLine(line);
    if (options_.accessLog) {
      options_.accessLog(text);
    } else {
      engine::Debug::Log(text);
    }
  }

  ServerOptions options_;
  std::unique_ptr<SqlDatabase> db_;
  std::unique_ptr<SqlDatabase> readDb_;
  std::shared_ptr<Metrics> metrics_;
  std::unique_ptr<WorkerPool> pool_;
  std::unique_ptr<WorkerPool> filePool_;
  Api api_;
  std::unique_ptr<asio::io_context> ioc_;
  tcp::acceptor acceptor_;
  unsigned short port_ = 0;
  asio::steady_timer refreshTimer_{acceptor_.get_executor()};
  std::vector<std::thread> threads_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> stopped_{false};
  std::mutex mutex_;
  std::condition_variable drained_;
  std::unordered_set<std::shared_ptr<Connection>> connections_;
};

namespace {

struct DatabaseKeys {
  std::string secretsKey;
  std::string urlKey;
};

// Migrated, with its secrets sealed under the key in `keyFile`.
Result<DatabaseKeys> PrepareDatabase(SqlDatabase& db, const std::string& url, const std::string& keyFile) {
  auto store = Store::Open(db, true);
  if (!store) return store.error();
  auto key = LoadSecretsKey(keyFile, url, **store);
  if (!key) return key.error();
  auto urlKey = SealStoredSecrets(**store, *key);
  if (!urlKey) return urlKey.error();
  return DatabaseKeys{*key, *urlKey};
}

}  // namespace

Status InitDatabase(const std::string& url, const std::string& secretsKeyFile) {
  if (!InitCrypto()) return MakeError(ErrorCode::Internal, "libsodium failed to start");
  auto db = OpenDatabase(url);
  if (!db) return MakeError(ErrorCode::InvalidArgument, db.error().message);
  auto key = PrepareDatabase(**db, url, secretsKeyFile);
  if (!key) return key.error();
  return OkStatus();
}

Result<std::unique_ptr<Server>> Server::Start(ServerOptions options) {
  if (!InitCrypto()) return MakeError(ErrorCode::Internal, "libsodium failed to start");
  auto opened = OpenDatabase(options.database);
  if (!opened) return MakeError(ErrorCode::InvalidArgument, opened.error().message);
  std::unique_ptr<SqlDatabase> db = std::move(*opened);
  auto keys = PrepareDatabase(*db, options.database, options.secretsKeyFile);
  if (!keys) return keys.error();
  auto metrics = std::make_shared<Metrics>();
  std::unique_ptr<SqlDatabase> readDb;
  if (!options.readDatabase.empty()) {
    auto read = OpenDatabase(options.readDatabase);
    if (!read) return MakeError(ErrorCode::InvalidArgument, "read database: " + read.error().message);
    readDb = std::move(*read);
  }
  auto pool = WorkerPool::Start(*db, options.workerThreads, options.maxQueuedJobs, metrics.get(), readDb.get(),
                                options.maxStandbyLagMs);
  if (!pool) return pool.error();
  auto filePool = WorkerPool::Start(*db, options.fileThreads, options.maxQueuedJobs);
  if (!filePool) return filePool.error();
  ApiOptions apiOptions = options.api;
  apiOptions.metrics = metrics;
  if (!apiOptions.clock) {
    apiOptions.clock = [] {
      return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    };
    if (!apiOptions.clockMs) {
      apiOptions.clockMs = [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
      };
    }
  }
  apiOptions.urlKey = keys->urlKey;
  apiOptions.secretsKey = keys->secretsKey;
  apiOptions.filesDir = options.filesDir;
  // An hour is well past any upload's address lifetime.
  if (const int removed = RemoveStaleFileParts(options.filesDir, 3600); removed > 0) {
    engine::Debug::Log("server: removed " + std::to_string(removed) + " files left by interrupted writes");
  }
  apiOptions.files = options.filesInDatabase ? MakeDatabaseFileStore() : MakeFolderFileStore(options.filesDir);
  auto listener = Listen(options.listenAddress, options.port);
  if (!listener) return listener.error();
  if (options.publicUrl.empty()) {
    options.publicUrl = "http://" + options.listenAddress + ":" + std::to_string(listener->port);
  }
  apiOptions.publicUrl = options.publicUrl;
  auto impl = std::make_unique<Impl>(options, std::move(*listener), std::move(db), std::move(readDb), metrics,
                                     std::move(*pool), std::move(*filePool), Api(std::move(apiOptions)));
  impl->Run();
  return std::unique_ptr<Server>(new Server(std::move(impl)));
}

Server::Server(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Server::~Server() { Stop(); }
unsigned short Server::port() const { return impl_->port(); }
std::string Server::url() const { return impl_->url(); }
void Server::Stop() {
  if (impl_) impl_->Stop();
}

}  // namespace kelvora::server
