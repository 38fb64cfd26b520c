// SPDX-License-Identifier: MIT
// The server under attack from outside, over loopback: forged signatures on every signed route,
// sessions of other players or past their end, traversal in every path-bearing route, bodies
// that lie about their size or shape, clients that dribble their request, and crowds of idle
// connections. Every refusal is checked for what it is: status and code, or the close.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <thread>

#include "server/uploads.h"
#include "server_fixture.h"

namespace kelvora::server::testing {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A raw connection, for what a well-behaved HTTP client never sends.
class RawSocket {
 public:
  explicit RawSocket(unsigned short port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~RawSocket() {
    if (fd_ >= 0) ::close(fd_);
  }
  RawSocket(const RawSocket&) = delete;
  RawSocket& operator=(const RawSocket&) = delete;

  bool connected() const { return connected_; }
  void ShutdownWrite() { ::shutdown(fd_, SHUT_WR); }

  // False once the server has closed (or reset) the connection.
  bool Send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  // Reads what has arrived within `wait`; true when the server closed the connection meanwhile.
  bool ReadFor(milliseconds wait) {
    const auto until = Clock::now() + wait;
    for (;;) {
      const auto left = std::chrono::duration_cast<milliseconds>(until - Clock::now()).count();
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(std::max<std::int64_t>(0, left))) <= 0) return false;
      char chunk[16384];
      const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) return true;  // an orderly close or a reset
      received_.append(chunk, static_cast<std::size_t>(n));
      if (left <= 0) return false;
    }
  }

  // Reads until `needle` has arrived (true) or `limit` has passed.
  bool ReadUntil(std::string_view needle, milliseconds limit) {
    const auto until = Clock::now() + limit;
    while (received_.find(needle) == std::string::npos) {
      if (Clock::now() >= until || ReadFor(milliseconds(10))) return received_.find(needle) != std::string::npos;
    }
    return true;
  }

  // Everything the server sent until it closed, waiting at most `limit`; empty when it did not
  // close in that time.
  std::optional<std::string> UntilClosed(milliseconds limit) {
    if (!ReadFor(limit)) return std::nullopt;
    return received_;
  }

  const std::string& received() const { return received_; }

 private:
  int fd_ = -1;
  bool connected_ = false;
  std::string received_;
};

std::string StatusLine(const std::string& reply) { return reply.substr(0, reply.find("\r\n")); }

class Attack : public ServerFixture {
 protected:
  // The idle time well above the others, so a cut at either of those is not the idle one.
  static constexpr milliseconds kHeaderTime{500};
  static constexpr milliseconds kBodyTime{500};
  static constexpr milliseconds kIdleTime{2500};
  static constexpr std::size_t kMaxConnections = 24;
  // How late a close may come on a loaded machine.
  static constexpr milliseconds kSlack{1000};

  void Configure(ServerOptions& options) override {
    options.headerTimeout = kHeaderTime;
    options.bodyTimeout = kBodyTime;
    options.idleTimeout = kIdleTime;
    options.maxConnections = kMaxConnections;
    options.api.maxUploadBytes = 512 * 1024;  // over the JSON limit, as by default
  }

  std::vector<std::pair<std::string, std::string>> Signed(const std::string& secret, const std::string& key,
                                                          const std::string& target, const std::string& body,
                                                          const std::string& ts) const {
    return {{"X-Api-Key", key},
            {"X-Timestamp", ts},
            {"X-Signature", HmacSha256Hex(secret, "POST\n" + target + "\n" + ts + "\n" + body)},
            {"Content-Type", "application/json"}};
  }

  static void AddSession(std::vector<std::pair<std::string, std::string>>& headers, const Session& s) {
    headers.emplace_back("X-User-Id", s.userId);
    headers.emplace_back("X-Session", s.token);
  }

  // A fresh client is served while whatever the test holds open goes on.
  void ExpectAFreshClientServed(const char* during) {
    Reply r = Client(server_->port()).Send("GET", "/v1/ping", "");
    EXPECT_EQ(r.status, 200) << during;
  }

  std::string AudioTarget(const Session& s) {
    Reply info = Event(s, {{"get_song_downloadable_info", true}, {"song_id", "nova_first-light"}});
    EXPECT_EQ(info.status, 200) << info.body;
    const std::string url = info.json["scriptData"]["data"].value("url", "");
    return url.substr(std::min(url.size(), server_->url().size()));
  }
};

TEST_P(Attack, ForgedSignaturesAreRefusedOnEverySignedRoute) {
  Session s = Register("signer");
  auto other = CreateApiKey(dbUrl_);
  ASSERT_TRUE(other.ok());
  // Named copies: lambdas below capture them (clang 14 cannot capture structured bindings).
  const std::string otherKey = other->first;
  const std::string otherSecret = other->second;
  const std::string ts = std::to_string(now_.load());
  const std::string later = std::to_string(now_.load() + 1);

  struct Route {
    std::string target;
    Json body;
    bool session;
  };
  const Route routes[] = {
      {"/v1/register", {{"displayName", "n"}, {"userName", "newcomer"}, {"password", "pw"}}, false},
      {"/v1/authenticate", {{"userName", "signer"}, {"password", "123"}}, false},
      {"/v1/event", Udr({{"update_high_score", true}, {"is_master", true}, {"score", 9}, {"star", 1},
                         {"song_id", "kai_dem"}, {"game_id", "g"}, {"OS", "A"}}),
       true},
      {kUploadUrlPath, Json::object(), true},
      {kUploadStatusPath, {{"uploadId", "up_0123456789abcdef0123456789abcdef"}}, true},
      {kUploadedUrlPath, {{"uploadId", "up_0123456789abcdef0123456789abcdef"}}, true},
  };
  struct Forgery {
    const char* name;
    // The headers sent and what goes on the wire, from the honest target and body.
    std::function<void(std::string& target, std::string& body, std::vector<std::pair<std::string, std::string>>&)> make;
  };
  const Forgery forgeries[] = {
      {"signed with another key's secret",
       [&](std::string& t, std::string& b, auto& h) { h = Signed(otherSecret, apiKey_, t, b, ts); }},
      {"another key's id on this key's signature",
       [&](std::string& t, std::string& b, auto& h) { h = Signed(apiSecret_, otherKey, t, b, ts); }},
      {"body changed after signing",
       [&](std::string& t, std::string& b, auto& h) {
         h = Signed(apiSecret_, apiKey_, t, b, ts);
         b.insert(b.size() - 1, ",\"x\":1");
       }},
      {"query added after signing",
       [&](std::string& t, std::string& b, auto& h) {
         h = Signed(apiSecret_, apiKey_, t, b, ts);
         t += "?admin=1";
       }},
      {"replayed under a new timestamp",
       [&](std::string& t, std::string& b, auto& h) {
         h = Signed(apiSecret_, apiKey_, t, b, ts);
         h[1].second = later;
       }},
      {"signature of another route",
       [&](std::string&, std::string& b, auto& h) { h = Signed(apiSecret_, apiKey_, "/v1/ping", b, ts); }},
  };
  for (const auto& route : routes) {
    for (const auto& forgery : forgeries) {
      std::string target = route.target;
      std::string body = route.body.dump();
      std::vector<std::pair<std::string, std::string>> headers;
      forgery.make(target, body, headers);
      if (route.session) AddSession(headers, s);
      Reply r = client_->Send("POST", target, body, headers);
      EXPECT_EQ(r.status, 401) << route.target << ": " << forgery.name;
      EXPECT_EQ(r.ErrorCode(), "BAD_SIGNATURE") << route.target << ": " << forgery.name << " -> " << r.body;
    }
  }
  EXPECT_EQ(Rows("players"), 1);
  EXPECT_EQ(Rows("scores"), 0);
  // Each route takes the same request honestly signed: the refusals were for the forgeries.
  for (const auto& route : routes) {
    const std::string body = route.body.dump();
    auto headers = SignedHeaders(route.target, body, now_.load());
    if (route.session) AddSession(headers, s);
    Reply r = client_->Send("POST", route.target, body, headers);
    EXPECT_EQ(r.status, route.target == kUploadedUrlPath ? 404 : 200) << route.target << ": " << r.body;
    if (route.target == "/v1/authenticate") s = {r.json.value("userId", ""), r.json.value("authToken", "")};
  }
  EXPECT_EQ(Rows("players"), 2);
  EXPECT_EQ(Rows("scores"), 1);
}

TEST_P(Attack, ASessionOpensOnlyItsOwnPlayersDataAndOnlyUntilItEnds) {
  Session alice = Register("alice");
  Session bob = Register("bob");
  Reply bobsUpload = Post(kUploadUrlPath, Json::object(), &bob);
  ASSERT_EQ(bobsUpload.status, 200);
  const std::string bobsId = bobsUpload.json["uploadId"];

  struct Route {
    std::string target;
    Json body;
  };
  const Route routes[] = {
      {"/v1/event", Udr({{"change_user_name", true}, {"userName", "taken over"}})},
      {kUploadUrlPath, Json::object()},
      {kUploadStatusPath, {{"uploadId", bobsId}}},
      {kUploadedUrlPath, {{"uploadId", bobsId}}},
  };
  const struct {
    const char* name;
    Session claim;
  } foreign[] = {
      {"alice's token under bob's id", {bob.userId, alice.token}},
      {"bob's id with a token of nobody", {bob.userId, std::string(64, '0')}},
  };
  for (const auto& route : routes) {
    for (const auto& f : foreign) {
      Reply r = Post(route.target, route.body, &f.claim);
      EXPECT_EQ(r.status, 401) << route.target << ": " << f.name;
      EXPECT_EQ(r.ErrorCode(), "INVALID_SESSION") << route.target << ": " << f.name;
    }
  }
  // Under her own session, bob's upload is nothing of alice's.
  Reply status = Post(kUploadStatusPath, {{"uploadId", bobsId}}, &alice);
  EXPECT_EQ(status.status, 200);
  EXPECT_FALSE(status.json.value("complete", true));
  EXPECT_EQ(Post(kUploadedUrlPath, {{"uploadId", bobsId}}, &alice).ErrorCode(), "NOT_FOUND");

  now_ += 24 * 3600;
  for (const auto& route : routes) {
    Reply r = Post(route.target, route.body, &bob);
    EXPECT_EQ(r.status, 401) << route.target;
    EXPECT_EQ(r.ErrorCode(), "SESSION_EXPIRED") << route.target;
  }
  auto store = OpenStore();
  auto player = store->FindPlayerByUserName("bob");
  ASSERT_TRUE(player.ok() && player->has_value());
  EXPECT_EQ((*player)->displayName, "bob");
}

TEST_P(Attack, TraversalInAnyPathBearingRouteReachesNoFile) {
  // Files beside and above the files folder that no address may reach.
  WriteText(dir_ / "secret.mp3", "SENTINEL-ABOVE");
  WriteText(dir_ / "files" / "secret.mp3", "SENTINEL-BESIDE");
  WriteText(dir_ / "files" / "uploads" / "secret.png", "SENTINEL-UPLOADS");
  Session s = Register("walker");
  const std::string audio = AudioTarget(s);
  ASSERT_FALSE(audio.empty());
  const std::string query = audio.substr(audio.find('?'));
  Reply upload = Post(kUploadUrlPath, Json::object(), &s);
  ASSERT_EQ(upload.status, 200);
  const std::string uploadUrl = upload.json["uploadUrl"];
  const std::string uploadTarget = uploadUrl.substr(uploadUrl.find("/files/"));
  const std::string uploadQuery = uploadTarget.substr(uploadTarget.find('?'));
  const std::string mine = "/files/uploads/" + s.userId + "/";

  // Every one of these is refused by its name, before any signature is looked at. Audio is
  // only read (a POST there is the wrong method); upload addresses are read and written.
  const struct {
    std::string target;
    bool upload;
  } targets[] = {
      {"/files/audio/../secret.mp3" + query, false},
      {"/files/audio/../../secret.mp3" + query, false},
      {"/files/audio/..%2fsecret.mp3" + query, false},
      {"/files/audio/%2e%2e/secret.mp3" + query, false},
      {"/files/audio/%2e%2e%2f%2e%2e%2fsecret.mp3" + query, false},
      {"/files/audio//etc/passwd.mp3" + query, false},
      {"/files/audio/nova_first-light%00.mp3" + query, false},
      {"/files/audio/..\\secret.mp3" + query, false},
      {"/files/audio/./nova_first-light.mp3" + query, false},
      {"/files/secret.mp3" + query, false},
      {"/files/AUDIO/nova_first-light.mp3" + query, false},
      {"/files/other/nova_first-light.mp3" + query, false},
      {"/files/uploads/../secret.png" + uploadQuery, true},
      {"/files/uploads/secret.png" + uploadQuery, true},
      {mine + "../secret.png" + uploadQuery, true},
      {mine + "..%2f..%2fsecret.png" + uploadQuery, true},
      {mine + "%2e%2e/secret.png" + uploadQuery, true},
      {mine + "/etc/passwd.png" + uploadQuery, true},
      {mine + "a/../../secret.png" + uploadQuery, true},
      {mine + "up%00.png" + uploadQuery, true},
  };
  for (const auto& t : targets) {
    for (const std::string method : {"GET", "HEAD", "POST"}) {
      Reply r = client_->Send(method, t.target, method == "POST" ? "x" : "");
      const bool wrongMethod = method == "POST" && !t.upload;
      EXPECT_EQ(r.status, wrongMethod ? 405 : 404) << method << " " << t.target;
      if (method != "HEAD") {
        EXPECT_EQ(r.ErrorCode(), wrongMethod ? "METHOD_NOT_ALLOWED" : "NOT_FOUND") << method << " " << t.target << " -> " << r.body.substr(0, 100);
      }
      EXPECT_EQ(r.body.find("SENTINEL"), std::string::npos) << t.target;
    }
  }
  // An absolute address names no route; a NUL in the request line is no HTTP at all.
  EXPECT_EQ(client_->Send("GET", "http://127.0.0.1" + audio, "").ErrorCode(), "NOT_FOUND");
  EXPECT_EQ(client_->Send("GET", "/etc/passwd", "").ErrorCode(), "NOT_FOUND");
  {
    RawSocket raw(server_->port());
    ASSERT_TRUE(raw.Send("GET /files/audio/nova_first-light" + std::string(1, '\0') + ".mp3" + query +
                         " HTTP/1.1\r\nHost: x\r\n\r\n"));
    auto reply = raw.UntilClosed(kSlack);
    ASSERT_TRUE(reply);
    EXPECT_EQ(StatusLine(*reply), "HTTP/1.1 400 Bad Request");
    EXPECT_NE(reply->find("BAD_REQUEST"), std::string::npos);
  }
  // Upload ids in bodies are names too.
  for (const char* id : {"../secret", "..%2fsecret", "/etc/passwd", "a/b", ".", ""}) {
    for (const char* route : {kUploadStatusPath, kUploadedUrlPath}) {
      Reply r = Post(route, {{"uploadId", id}}, &s);
      EXPECT_EQ(r.status, 400) << route << " " << id;
      EXPECT_EQ(r.ErrorCode(), "INVALID_ARGUMENT") << route << " " << id;
    }
  }
  Reply nul = Post(kUploadStatusPath, {{"uploadId", std::string("up_a") + '\0' + "b"}}, &s);
  EXPECT_EQ(nul.ErrorCode(), "INVALID_ARGUMENT");
  // The honest addresses still work, so the refusals above were for the names.
  EXPECT_EQ(client_->Send("GET", audio, "").status, 200);
  EXPECT_EQ(client_->Send("GET", uploadTarget, "").ErrorCode(), "FORBIDDEN");  // an upload address, not a download one
}

TEST_P(Attack, BodiesThatLieAboutTheirSizeOrShapeAreRefused) {
  Session s = Register("liar");
  auto event = [&](const std::string& body) {
    auto headers = SignedHeaders("/v1/event", body, now_.load());
    AddSession(headers, s);
    std::string head = "POST /v1/event HTTP/1.1\r\nHost: x\r\n";
    for (const auto& [k, v] : headers) head += k + ": " + v + "\r\n";
    return head;
  };
  auto chunked = [](const std::string& body, std::size_t piece) {
    std::string out;
    for (std::size_t at = 0; at < body.size(); at += piece) {
      const std::string part = body.substr(at, piece);
      char size[32];
      std::snprintf(size, sizeof size, "%zx\r\n", part.size());
      out += size + part + "\r\n";
    }
    return out + "0\r\n\r\n";
  };
  const std::string big = Json{{"eventKey", "UDR"}, {"attributes", {{"data", {{"change_user_name", true},
                                                                              {"userName", std::string(300 * 1024, 'x')}}}}}}
                              .dump();
  const std::string small = Udr({{"change_user_name", true}, {"userName", "honest"}}).dump();
  const std::string upload = "/files/uploads/" + s.userId + "/up_0123456789abcdef.png?expires=1&sig=00";
  const std::string uploadHead =
      "POST " + upload + " HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data; boundary=B\r\n";
  struct Case {
    const char* name;
    std::string bytes;
    const char* status;  // "" for a close without a reply
    const char* code;
  };
  const Case cases[] = {
      {"JSON body over its limit, sent chunked", event(big) + "Transfer-Encoding: chunked\r\n\r\n" + chunked(big, 8192),
       "HTTP/1.1 413 Payload Too Large", "BODY_TOO_LARGE"},
      {"upload declared over the upload limit", uploadHead + "Content-Length: 700000\r\n\r\n" + std::string(1000, 'u'),
       "HTTP/1.1 413 Payload Too Large", "BODY_TOO_LARGE"},
      {"upload over the upload limit, sent chunked",
       uploadHead + "Transfer-Encoding: chunked\r\n\r\n" + chunked(std::string(700000, 'u'), 16384),
       "HTTP/1.1 413 Payload Too Large", "BODY_TOO_LARGE"},
      {"two different lengths", event(small) + "Content-Length: " + std::to_string(small.size()) +
                                    "\r\nContent-Length: 3\r\n\r\n" + small,
       "HTTP/1.1 400 Bad Request", "BAD_REQUEST"},
      {"a length that is no number", event(small) + "Content-Length: 12abc\r\n\r\n" + small,
       "HTTP/1.1 400 Bad Request", "BAD_REQUEST"},
      {"a chunk size that is no number", event(small) + "Transfer-Encoding: chunked\r\n\r\nzz\r\n" + small + "\r\n0\r\n\r\n",
       "HTTP/1.1 400 Bad Request", "BAD_REQUEST"},
      {"a chunk size past any limit", event(small) + "Transfer-Encoding: chunked\r\n\r\nffffffffffffffffff\r\nxx",
       "HTTP/1.1 400 Bad Request", "BAD_REQUEST"},
      {"length and chunking both (a smuggling attempt)",
       event(small) + "Content-Length: 4\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked(small, 64),
       "HTTP/1.1 400 Bad Request", "BAD_REQUEST"},
      {"an unknown transfer coding", event(small) + "Transfer-Encoding: gzip\r\n\r\n" + small,
       "HTTP/1.1 400 Bad Request", "BAD_REQUEST"},
      {"a header line without a colon", event(small) + "Content-Length: 2\r\nno colon here\r\n\r\n{}",
       "HTTP/1.1 400 Bad Request", "BAD_REQUEST"},
      {"body shorter than declared, then the end", event(small) + "Content-Length: 5000\r\n\r\n" + small, "", ""},
  };
  for (const auto& c : cases) {
    RawSocket raw(server_->port());
    ASSERT_TRUE(raw.connected());
    raw.Send(c.bytes);
    const bool closeExpected = std::string(c.status).empty();
    if (closeExpected) raw.ShutdownWrite();  // the body can never complete now
    std::optional<std::string> reply = raw.UntilClosed(kSlack + kBodyTime);
    if (closeExpected) {
      ASSERT_TRUE(reply) << c.name << ": the connection stayed open";
      EXPECT_EQ(*reply, "") << c.name;
      continue;
    }
    ASSERT_TRUE(reply) << c.name << ": the connection stayed open";
    EXPECT_EQ(StatusLine(*reply), c.status) << c.name;
    EXPECT_NE(reply->find(c.code), std::string::npos) << c.name << ": " << reply->substr(0, 300);
  }
  EXPECT_EQ(Rows("players"), 1);
  auto store = OpenStore();
  auto player = store->FindPlayerByUserName("liar");
  ASSERT_TRUE(player.ok() && player->has_value());
  EXPECT_EQ((*player)->displayName, "liar");
  ExpectAFreshClientServed("after the lies");
}

TEST_P(Attack, ClientsThatDribbleTheirRequestAreCutOffAtTheTimeLimits) {
  // One byte every 40 ms: each arrives well within any per-read limit, the whole never in time.
  auto dribble = [&](RawSocket& raw, const std::string& bytes) {
    const auto started = Clock::now();
    bool servedOthers = false;
    for (char byte : bytes) {
      if (!raw.Send(std::string_view(&byte, 1)) || raw.ReadFor(milliseconds(40))) break;
      if (!servedOthers && Clock::now() - started > milliseconds(200)) {
        ExpectAFreshClientServed("while a client dribbles");
        servedOthers = true;
      }
    }
    return Clock::now() - started;
  };
  const std::string header = "GET /v1/ping HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Padding: " + std::string(400, 'p') + "\r\n\r\n";
  {
    SCOPED_TRACE("header");
    RawSocket raw(server_->port());
    const auto took = dribble(raw, header);
    EXPECT_GE(took, kHeaderTime - milliseconds(50));
    EXPECT_LT(took, kHeaderTime + kSlack);
    EXPECT_EQ(raw.received(), "");  // closed, nothing served
  }
  {
    SCOPED_TRACE("body");
    Session s = Register("slow");
    const std::string body = Udr({{"change_user_name", true}, {"userName", std::string(400, 'b')}}).dump();
    auto headers = SignedHeaders("/v1/event", body, now_.load());
    AddSession(headers, s);
    std::string head = "POST /v1/event HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    for (const auto& [k, v] : headers) head += k + ": " + v + "\r\n";
    RawSocket raw(server_->port());
    ASSERT_TRUE(raw.Send(head + "\r\n"));
    const auto took = dribble(raw, body);
    EXPECT_GE(took, kBodyTime - milliseconds(50));
    EXPECT_LT(took, kBodyTime + kSlack);
    EXPECT_EQ(raw.received(), "");
    auto store = OpenStore();
    auto player = store->FindPlayerByUserName("slow");
    ASSERT_TRUE(player.ok() && player->has_value());
    EXPECT_EQ((*player)->displayName, "slow");
  }
  {
    SCOPED_TRACE("a slow but honest client");
    // A pause before the first byte is the idle time, not the header's; a header in two
    // pieces inside its limit is served.
    RawSocket raw(server_->port());
    EXPECT_FALSE(raw.ReadFor(kHeaderTime + milliseconds(200)));
    ASSERT_TRUE(raw.Send(header.substr(0, 100)));
    EXPECT_FALSE(raw.ReadFor(kHeaderTime / 3));
    ASSERT_TRUE(raw.Send(header.substr(100)));
    raw.ReadFor(kSlack / 3);
    EXPECT_EQ(StatusLine(raw.received()), "HTTP/1.1 200 OK");
  }
}

TEST_P(Attack, IdleConnectionsEndAtTheirLimitAndNeverCrowdOutAFreshClient) {
  {
    SCOPED_TRACE("an idle keep-alive connection");
    RawSocket raw(server_->port());
    ASSERT_TRUE(raw.Send("GET /v1/ping HTTP/1.1\r\nHost: x\r\n\r\n"));
    ASSERT_TRUE(raw.ReadUntil("true}", kSlack));
    ASSERT_EQ(StatusLine(raw.received()), "HTTP/1.1 200 OK");
    const auto served = Clock::now();
    auto rest = raw.UntilClosed(kIdleTime + kSlack);
    ASSERT_TRUE(rest) << "still open after the idle limit";
    EXPECT_GE(Clock::now() - served, kIdleTime - milliseconds(50));
  }
  // The server's every connection taken by idle clients, some having asked once and some never:
  // a newcomer is still served, the longest idle making room for it.
  std::vector<std::unique_ptr<RawSocket>> crowd;
  for (std::size_t i = 0; i < kMaxConnections; ++i) {
    crowd.push_back(std::make_unique<RawSocket>(server_->port()));
    ASSERT_TRUE(crowd.back()->connected());
    if (i % 2 == 0) {
      ASSERT_TRUE(crowd.back()->Send("GET /v1/ping HTTP/1.1\r\nHost: x\r\n\r\n"));
      crowd.back()->ReadUntil("true}", kSlack);
      ASSERT_EQ(StatusLine(crowd.back()->received()), "HTTP/1.1 200 OK") << i;
    }
  }
  const auto full = Clock::now();
  for (int newcomer = 0; newcomer < 3; ++newcomer) ExpectAFreshClientServed("with every connection idle");
  EXPECT_LT(Clock::now() - full, kIdleTime) << "served only once idle ones timed out";
  EXPECT_TRUE(crowd.front()->ReadFor(milliseconds(300))) << "the longest idle connection is the one closed";
  EXPECT_FALSE(crowd.back()->ReadFor(milliseconds(0))) << "the newest idle connection stays";
}

INSTANTIATE_TEST_SUITE_P(Engines, Attack, ::testing::Values(DbEngine::Sqlite, DbEngine::Postgres), DbEngineName);

}  // namespace
}  // namespace kelvora::server::testing
