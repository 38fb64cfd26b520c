// SPDX-License-Identifier: MIT
// libFuzzer target for the server's request parsing: raw bytes through the HTTP parser with the
// server's limits and its conversion to the handled record, then the whole handling on a SQLite
// database seeded with an API key, a player and a song. The first byte chooses whether the
// target signs the request with the seeded key (so bodies reach the operations behind the
// signature check) and whether it adds the player's session. Every reply must be a well-formed
// answer: no crash, no internal error, JSON where JSON is said.
#include <utility>  // before Beast (std::exchange)

#include <unistd.h>

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "server/api.h"
#include "server/crypto.h"
#include "server/http_message.h"
#include "server/server.h"
#include "server/storage/sql.h"
#include "server/storage/store.h"

namespace {

namespace http = boost::beast::http;
namespace server = kelvora::server;
using Json = nlohmann::json;

[[noreturn]] void Broken() { std::abort(); }

constexpr std::int64_t kNow = 1'800'000'000;

struct Fixture {
  server::ServerOptions options;
  std::unique_ptr<server::SqlDatabase> db;
  std::unique_ptr<server::Store> store;
  std::unique_ptr<server::Api> api;
  std::string key, secret, userId, token;

  void Sign(server::HttpRequest& r) const {
    std::erase_if(r.headers, [](const auto& h) {
      return h.first == "x-api-key" || h.first == "x-timestamp" || h.first == "x-signature";
    });
    const std::string ts = std::to_string(kNow);
    r.headers.emplace_back("x-api-key", key);
    r.headers.emplace_back("x-timestamp", ts);
    r.headers.emplace_back("x-signature", server::HmacSha256Hex(secret, r.method + "\n" + r.target + "\n" + ts + "\n" + r.body));
  }
  void AddSession(server::HttpRequest& r) const {
    std::erase_if(r.headers, [](const auto& h) { return h.first == "x-user-id" || h.first == "x-session"; });
    r.headers.emplace_back("x-user-id", userId);
    r.headers.emplace_back("x-session", token);
  }
};

Fixture* Make() {
  auto f = std::make_unique<Fixture>();
  // tmpfs when there is one: every handled request may commit, and fsync there costs nothing.
  const std::filesystem::path base = std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
  std::string dir = (base / "kelvora-request-fuzz-XXXXXX").string();
  if (!mkdtemp(dir.data())) Broken();
  static std::string made;
  made = dir;
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(made, ec);
  });
  if (!server::InitCrypto()) Broken();
  auto db = server::OpenDatabase("sqlite:" + dir + "/server.db");
  if (!db) Broken();
  f->db = std::move(*db);
  auto store = server::Store::Open(*f->db, /*migrate=*/true);
  if (!store.ok()) Broken();
  f->store = std::move(*store);
  f->key = "fuzzkey00001";
  f->secret = "fuzz-secret-0123456789abcdefghij";
  if (!f->store->InsertApiKey(f->key, f->secret, kNow).ok()) Broken();
  const std::string song = R"({"song_id":"fuzz_song","song_name":"Phố Đêm","singer_name":"Diệp Thảo","has_song_data":true})";
  if (!f->store->PutSong({"fuzz_song", "fuzz_song", song, R"({"notes":[1.0,2.0]})", 0}, 0).ok()) Broken();
  if (!f->store->PutSongLists({3, R"(["fuzz_song"])", R"(["fuzz_song"])"}).ok()) Broken();

  server::ApiOptions& api = f->options.api;
  api.clock = [] { return kNow; };
  api.publicUrl = "http://127.0.0.1:1";
  api.filesDir = dir + "/files";
  api.urlKey = "fuzz-url-signing-key";
  api.passwordCost = {1, 8192};  // the smallest the hash allows: sign-ins are not what is tested
  api.retryAttempts = 1;
  f->api = std::make_unique<server::Api>(api);

  server::HttpRequest reg{"POST", "/v1/register", {{"content-type", "application/json"}},
                          R"({"displayName":"Fuzz","userName":"fuzz-device","password":"123"})", "127.0.0.1"};
  f->Sign(reg);
  const server::HttpResponse signedIn = f->api->Handle(reg, *f->store);
  const Json reply = Json::parse(signedIn.body, nullptr, false);
  if (signedIn.status != 200 || !reply.is_object()) Broken();
  f->userId = reply.value("userId", "");
  f->token = reply.value("authToken", "");
  if (f->userId.empty() || f->token.empty()) Broken();
  return f.release();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Fixture* const f = Make();
  if (size == 0) return 0;
  const std::uint8_t mode = data[0];
  boost::asio::const_buffer bytes(data + 1, size - 1);

  // As the connection loop reads: the header under the header-phase limit, then the body under
  // its route's limit; a declared length over it is refused before the body is read.
  http::request_parser<http::string_body> parser;
  parser.header_limit(static_cast<std::uint32_t>(f->options.maxHeaderBytes));
  parser.body_limit(server::HeaderPhaseBodyLimit(f->options));
  parser.eager(false);
  boost::system::error_code ec;
  while (bytes.size() > 0 && !parser.is_header_done()) {
    const std::size_t used = parser.put(bytes, ec);
    if (ec == http::error::need_more) break;
    if (ec) return 0;
    bytes += used;
  }
  if (!parser.is_header_done() || !server::BodyEndKnown(parser)) return 0;
  const auto& head = parser.get();
  const std::size_t limit = server::RouteBodyLimit(std::string_view(head.target().data(), head.target().size()), f->options);
  if (parser.content_length() && *parser.content_length() > limit) return 0;
  parser.body_limit(limit);
  parser.eager(true);
  while (!parser.is_done()) {
    const std::size_t used = bytes.size() > 0 ? parser.put(bytes, ec) : 0;
    if (ec == http::error::need_more || (bytes.size() == 0 && !ec)) {
      if (!parser.need_eof()) return 0;  // the rest never arrived
      parser.put_eof(ec);
      break;
    }
    if (ec) return 0;
    bytes += used;
  }
  if (ec || !parser.is_done()) return 0;

  server::HttpRequest request = server::ToHttpRequest(parser.get(), "127.0.0.1");
  if (mode & 1) f->Sign(request);
  if (mode & 2) f->AddSession(request);
  const server::HttpResponse response = f->api->Handle(request, *f->store);
  if (response.status < 200 || response.status > 599) Broken();
  // Bad input is refused with a reason; an internal error means the handling broke on it.
  if (response.status >= 500 && response.status != 503) Broken();
  if (response.contentType == "application/json" && request.method != "HEAD") {
    const Json body = Json::parse(response.body, nullptr, false);
    if (body.is_discarded()) Broken();
  }
  return 0;
}
