// SPDX-License-Identifier: MIT
// The backend client against a fake service that checks every signature and session header
// and answers canned JSON; frames are stepped headless until the replies arrive.
#include <gtest/gtest.h>

#include <mutex>

#include "engine/core/debug.h"
#include "sdk/backend/backend_client.h"
#include "sdk/backend/hmac_sha256.h"
#include "support/test_host.h"
#include "support/loopback_server.h"

using kelvora::sdk::AuthenticationResponse;
using kelvora::sdk::BackendClient;
using kelvora::sdk::BackendJson;
using kelvora::sdk::BackendResponse;
using kelvora::sdk::BackendSettings;
using kelvora::sdk::HmacSha256Hex;
using kelvora::testing::CannedReply;
using kelvora::testing::LoopbackServer;
using kelvora::testing::RecordedRequest;
using kelvora::testing::TestHost;

namespace {

constexpr int kFrameBound = 900;
constexpr std::int64_t kNow = 1700000000;
const std::string kKey = "K3lvoraKey12";
const std::string kSecret = "s3cretS3cretS3cretS3cretS3cret32";
const std::string kToken = "aa11bb22cc33dd44ee55ff66aa11bb22cc33dd44ee55ff66aa11bb22cc33dd44";

TEST(HmacSha256Test, KnownVectors) {
  struct Case {
    std::string key, message, hex;
  };
  const Case cases[] = {
      // RFC 4231 test cases 1 and 2.
      {std::string(20, '\x0b'), "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"Jefe", "what do ya want for nothing?", "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      // The example of the service's protocol.
      {"abc", "POST\n/v1/ping2\n1700000000\n{}", "016dd2335ef409d2c9e00c3fef08b6a5a7b468d1ed41ef06fa7eab119e9af24a"},
      // A key longer than one block is hashed first; a message of many blocks.
      {std::string(100, 'k'), std::string(1000, 'x'), "3e7454caad47b54cbf21e89cd1bcf7e95f1f2c395cb2f8fa29b3a79fd46a998c"},
  };
  for (const auto& c : cases) EXPECT_EQ(HmacSha256Hex(c.key, c.message), c.hex) << c.message.substr(0, 20);
}

CannedReply Json(int status, const BackendJson& body) {
  CannedReply r;
  r.status = status;
  r.reason = status == 200 ? "OK" : "Error";
  r.headers = {{"Content-Type", "application/json"}};
  r.body = body.dump();
  return r;
}

CannedReply ErrorReply(int status, const std::string& code) {
  return Json(status, {{"error", {{"code", code}, {"message", "fake says " + code}}}});
}

// The service's side of the protocol, as far as these tests need it.
class FakeService {
 public:
  std::string pathPrefix;  // as mounted behind the base URL
  std::string sessionUser = "p_1";

  FakeService() : server_([this](const RecordedRequest& r) { return Handle(r); }) {}
  std::string BaseUrl() const { return server_.Url(pathPrefix); }
  std::vector<RecordedRequest> Requests() const { return server_.Requests(); }

 private:
  CannedReply Handle(const RecordedRequest& r) {
    const std::string path = r.target.substr(pathPrefix.size());
    if (r.method == "GET" && path == "/v1/ping") return Json(200, {{"ok", true}});
    if (r.method != "POST") return ErrorReply(405, "METHOD_NOT_ALLOWED");
    if (r.Header("x-api-key") != kKey) return ErrorReply(401, "UNKNOWN_API_KEY");
    if (r.Header("x-timestamp") != std::to_string(kNow)) return ErrorReply(401, "STALE_TIMESTAMP");
    const std::string expected =
        HmacSha256Hex(kSecret, "POST\n" + r.target + "\n" + r.Header("x-timestamp") + "\n" + r.body);
    if (r.Header("x-signature") != expected) return ErrorReply(401, "BAD_SIGNATURE");
    if (r.Header("content-type") != "application/json") return ErrorReply(400, "BAD_REQUEST");
    const BackendJson body = BackendJson::parse(r.body, nullptr, false);
    if (!body.is_object()) return ErrorReply(400, "BAD_REQUEST");

    if (path == "/v1/authenticate" || path == "/v1/register") {
      const bool registering = path == "/v1/register";
      if (!registering && !(body.value("userName", "") == "device-1" && body.value("password", "") == "123")) {
        return ErrorReply(401, "INVALID_CREDENTIALS");
      }
      return Json(200, {{"userId", sessionUser},
                        {"authToken", kToken},
                        {"expiresAt", kNow + 86400},
                        {"displayName", body.value("displayName", "device-1")},
                        {"newPlayer", registering},
                        {"scriptData",
                         {{"player_Data", {{"playerID", sessionUser}, {"song_data_version", 7}}},
                          {"config", {{"PERCENT_STAR_1", 25}}}}}});
    }
    if (path == "/v1/event") {
      if (r.Header("x-user-id").empty() || r.Header("x-session").empty()) return ErrorReply(401, "NO_SESSION");
      if (r.Header("x-user-id") != sessionUser || r.Header("x-session") != kToken) {
        return ErrorReply(401, "INVALID_SESSION");
      }
      if (body.value("eventKey", "") != "UDR") return ErrorReply(400, "UNKNOWN_EVENT");
      const BackendJson data = body["attributes"]["data"];
      if (data.contains("slow")) {
        CannedReply silent;
        silent.neverAnswer = true;
        return silent;
      }
      if (data.contains("garbled")) {
        CannedReply bad;
        bad.body = "<html>proxy page</html>";
        return bad;
      }
      if (data.contains("busy")) return ErrorReply(503, "UNAVAILABLE");
      return Json(200, {{"scriptData", {{"data", {{"result", true}, {"echo", data}}}}}});
    }
    return ErrorReply(404, "NOT_FOUND");
  }

  LoopbackServer server_;
};

class BackendClientTest : public ::testing::Test {
 protected:
  TestHost host;
  FakeService service;

  BackendSettings Settings(const std::string& secret = kSecret) {
    BackendSettings s;
    s.baseUrl = service.BaseUrl();
    s.apiKey = kKey;
    s.apiSecret = secret;
    s.unixTime = [] { return kNow; };
    return s;
  }

  template <class Pred>
  bool FramesUntil(Pred done) {
    for (int i = 0; i < kFrameBound && !done(); ++i) host.Frames(1);
    return done();
  }

  std::optional<AuthenticationResponse> SignIn(BackendClient& client, const std::string& user = "device-1",
                                               const std::string& password = "123") {
    std::optional<AuthenticationResponse> got;
    client.Authenticate(user, password, [&](const AuthenticationResponse& r) { got = r; });
    FramesUntil([&] { return got.has_value(); });
    return got;
  }
};

TEST_F(BackendClientTest, SignInThenEventRequestCarriesTheSession) {
  engine::LogCapture log;
  BackendClient client(Settings());
  EXPECT_FALSE(client.authenticated());
  auto auth = SignIn(client);
  ASSERT_TRUE(auth.has_value());
  ASSERT_FALSE(auth->HasErrors()) << auth->errors->dump();
  EXPECT_EQ(auth->userId, "p_1");
  EXPECT_FALSE(auth->newPlayer);
  EXPECT_EQ(auth->scriptData["player_Data"]["song_data_version"], 7);
  EXPECT_EQ(auth->scriptData["config"]["PERCENT_STAR_1"], 25);
  EXPECT_TRUE(client.authenticated());
  EXPECT_TRUE(client.available());
  EXPECT_EQ(client.userId(), "p_1");

  std::optional<BackendResponse> reply;
  const BackendJson data = {{"get_song_data", true}, {"song_id", "s01"}};
  client.LogEventRequest("UDR", "data", data, [&](const BackendResponse& r) { reply = r; });
  EXPECT_EQ(client.pendingRequests(), 1);
  ASSERT_TRUE(FramesUntil([&] { return reply.has_value(); }));
  ASSERT_FALSE(reply->HasErrors()) << reply->errors->dump();
  EXPECT_EQ(reply->scriptData["data"]["result"], true);
  EXPECT_EQ(reply->scriptData["data"]["echo"], data);
  EXPECT_EQ(client.pendingRequests(), 0);

  const auto requests = service.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(BackendJson::parse(requests[0].body),
            BackendJson({{"userName", "device-1"}, {"password", "123"}}));
  EXPECT_EQ(BackendJson::parse(requests[1].body),
            BackendJson({{"eventKey", "UDR"}, {"attributes", {{"data", data}}}}));
  // Secrets stay out of the log.
  for (const auto& e : log.Entries()) {
    for (const std::string& secret : {kSecret, kToken, std::string("\"123\"")}) {
      EXPECT_EQ(e.text.find(secret), std::string::npos) << e.text;
    }
  }
}

TEST_F(BackendClientTest, UnknownUserIsRejectedAndThenRegisters) {
  BackendClient client(Settings());
  auto auth = SignIn(client, "device-2", "123");
  ASSERT_TRUE(auth.has_value());
  ASSERT_TRUE(auth->HasErrors());
  EXPECT_EQ(auth->ErrorCode(), "INVALID_CREDENTIALS");
  EXPECT_EQ((*auth->errors)["status"], 401);
  EXPECT_EQ((*auth->errors)["message"], "fake says INVALID_CREDENTIALS");
  EXPECT_FALSE(client.authenticated());
  EXPECT_TRUE(client.available());  // the service answered, if only to refuse

  std::optional<AuthenticationResponse> reg;
  client.Register("device-2", "device-2", "123", [&](const AuthenticationResponse& r) { reg = r; });
  ASSERT_TRUE(FramesUntil([&] { return reg.has_value(); }));
  ASSERT_FALSE(reg->HasErrors());
  EXPECT_TRUE(reg->newPlayer);
  EXPECT_EQ(reg->displayName, "device-2");
  EXPECT_TRUE(client.authenticated());
  EXPECT_EQ(BackendJson::parse(service.Requests().back().body),
            BackendJson({{"displayName", "device-2"}, {"userName", "device-2"}, {"password", "123"}}));
}

TEST_F(BackendClientTest, SignatureCoversThePathBehindThePrefixAndTheSecret) {
  service.pathPrefix = "/api";
  {
    BackendClient client(Settings());
    auto auth = SignIn(client);
    ASSERT_TRUE(auth.has_value());
    EXPECT_FALSE(auth->HasErrors()) << auth->errors->dump();
    EXPECT_EQ(service.Requests().back().target, "/api/v1/authenticate");
  }
  BackendClient wrongSecret(Settings("not-the-secret"));
  auto auth = SignIn(wrongSecret);
  ASSERT_TRUE(auth.has_value());
  EXPECT_EQ(auth->ErrorCode(), "BAD_SIGNATURE");
  EXPECT_FALSE(wrongSecret.authenticated());
}

TEST_F(BackendClientTest, FailuresBecomeErrorReplies) {
  BackendClient client(Settings());
  ASSERT_TRUE(SignIn(client).has_value());
  ASSERT_TRUE(client.authenticated());

  struct Case {
    const char* op;
    int timeLimitMs;
    const char* code;
    bool availableAfter;
  };
  const Case cases[] = {
      {"slow", 300, "TIMEOUT", false},
      {"garbled", 5000, "BAD_REPLY", true},
      {"busy", 5000, "UNAVAILABLE", false},
      {"ok_again", 5000, "", true},
  };
  for (const auto& c : cases) {
    std::optional<BackendResponse> reply;
    client.LogEventRequest("UDR", "data", {{c.op, true}}, [&](const BackendResponse& r) { reply = r; },
                           c.timeLimitMs);
    ASSERT_TRUE(FramesUntil([&] { return reply.has_value(); })) << c.op;
    EXPECT_EQ(reply->ErrorCode(), c.code) << c.op;
    EXPECT_EQ(reply->HasErrors(), std::string(c.code) != "") << c.op;
    if (reply->HasErrors()) {
      EXPECT_TRUE(reply->scriptData.is_null()) << c.op;
    }
    EXPECT_EQ(client.available(), c.availableAfter) << c.op;
  }
}

TEST_F(BackendClientTest, RequestsWithoutSessionOrSettingsFailWithoutSending) {
  BackendClient client(Settings());
  std::optional<BackendResponse> reply;
  client.LogEventRequest("UDR", "data", {{"get_list_song_chart", true}}, [&](const BackendResponse& r) { reply = r; });
  EXPECT_FALSE(reply.has_value());  // never inside the call
  host.Frames(1);
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->ErrorCode(), "NO_SESSION");

  BackendSettings noKey = Settings();
  noKey.apiKey.clear();
  BackendClient unconfigured(noKey);
  auto auth = SignIn(unconfigured);
  ASSERT_TRUE(auth.has_value());
  EXPECT_EQ(auth->ErrorCode(), "NOT_CONFIGURED");

  BackendSettings injected = Settings();
  injected.apiKey = kKey + "\r\nX-Evil: 1";
  BackendClient bad(injected);
  auth = SignIn(bad);
  ASSERT_TRUE(auth.has_value());
  EXPECT_EQ(auth->ErrorCode(), "NOT_CONFIGURED");
  EXPECT_TRUE(service.Requests().empty());
}

TEST_F(BackendClientTest, AnEndedSessionIsForgotten) {
  BackendClient client(Settings());
  ASSERT_TRUE(SignIn(client).has_value());
  service.sessionUser = "p_other";  // the service no longer knows this session
  std::optional<BackendResponse> reply;
  client.LogEventRequest("UDR", "data", {{"x", true}}, [&](const BackendResponse& r) { reply = r; });
  ASSERT_TRUE(FramesUntil([&] { return reply.has_value(); }));
  EXPECT_EQ(reply->ErrorCode(), "INVALID_SESSION");
  EXPECT_FALSE(client.authenticated());
}

TEST_F(BackendClientTest, AvailabilityProbe) {
  BackendClient client(Settings());
  EXPECT_FALSE(client.available());
  std::optional<bool> up;
  client.CheckAvailability([&](bool a) { up = a; });
  ASSERT_TRUE(FramesUntil([&] { return up.has_value(); }));
  EXPECT_TRUE(*up);
  EXPECT_TRUE(client.available());

  int port;
  { LoopbackServer gone([](const RecordedRequest&) { return CannedReply{}; }); port = gone.port(); }
  client.SetBaseUrl("http://127.0.0.1:" + std::to_string(port));
  up.reset();
  client.CheckAvailability([&](bool a) { up = a; });
  ASSERT_TRUE(FramesUntil([&] { return up.has_value(); }));
  EXPECT_FALSE(*up);
  EXPECT_FALSE(client.available());
}

TEST_F(BackendClientTest, DestroyedClientDropsItsReplies) {
  int calls = 0;
  {
    BackendClient client(Settings());
    client.Authenticate("device-1", "123", [&](const AuthenticationResponse&) { ++calls; });
    client.CheckAvailability([&](bool) { ++calls; });
    EXPECT_EQ(client.pendingRequests(), 2);
  }
  for (int i = 0; i < kFrameBound && host.runtime().mainThreadQueue()->inFlight() > 0; ++i) host.Frames(1);
  host.Frames(2);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(host.runtime().mainThreadQueue()->inFlight(), 0);
}

}  // namespace
