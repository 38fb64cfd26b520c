// SPDX-License-Identifier: MIT
// Web requests against a loopback HTTP server and local files, driven by headless frames.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "engine/core/component.h"
#include "engine/core/file_util.h"
#include "engine/core/game_object.h"
#include "engine/net/web_request.h"
#include "engine/net/web_service.h"
#include "support/loopback_server.h"
#include "support/result_assertions.h"
#include "support/test_host.h"

using namespace engine;
using kelvora::testing::CannedReply;
using kelvora::testing::LoopbackServer;
using kelvora::testing::RecordedRequest;
using kelvora::testing::TestHost;
using RequestResult = WebRequest::Result;

namespace {

constexpr int kFrameBound = 900;  // 15 s of frames; every wait below ends far sooner

// Steps frames until the request is done; false if it never finished within the bound.
bool FramesUntilDone(TestHost& host, const WebRequest& request, int bound = kFrameBound) {
  for (int i = 0; i < bound && !request.isDone(); ++i) host.Frames(1);
  return request.isDone();
}

std::vector<std::string> FolderEntries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

CannedReply Ok(std::string body, std::vector<std::pair<std::string, std::string>> headers = {}) {
  CannedReply r;
  r.body = std::move(body);
  r.headers = std::move(headers);
  return r;
}

class WebRequestTest : public ::testing::Test {
 protected:
  TestHost host;
};

TEST_F(WebRequestTest, GetDeliversBodyStatusAndHeadersOnTheMainThread) {
  LoopbackServer server([](const RecordedRequest& r) {
    return Ok("hello " + r.Header("x-client"), {{"X-Reply", "yes"}, {"Content-Type", "text/plain"}});
  });
  auto request = WebRequest::Get(server.Url("/greet?x=1"));
  ASSERT_TRUE(request->SetRequestHeader("X-Client", "kelvora"));
  std::thread::id completedOn;
  int completions = 0;
  request->OnCompleted([&] {
    completedOn = std::this_thread::get_id();
    ++completions;
  });
  request->Send();
  EXPECT_FALSE(request->isDone());  // never completes inside Send
  ASSERT_TRUE(FramesUntilDone(host, *request));
  host.Frames(2);

  EXPECT_EQ(request->result(), RequestResult::Success);
  EXPECT_EQ(request->error(), "");
  EXPECT_EQ(request->responseCode(), 200);
  EXPECT_EQ(request->text(), "hello kelvora");
  EXPECT_EQ(request->GetResponseHeader("x-reply"), "yes");
  EXPECT_EQ(request->GetResponseHeader("CONTENT-TYPE"), "text/plain");
  EXPECT_FALSE(request->GetResponseHeader("X-Missing").has_value());
  EXPECT_EQ(request->downloadedBytes(), 13u);
  EXPECT_FLOAT_EQ(request->progress(), 1.0f);
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(completedOn, std::this_thread::get_id());
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0].method, "GET");
  EXPECT_EQ(server.Requests()[0].target, "/greet?x=1");
  EXPECT_EQ(host.runtime().mainThreadQueue()->inFlight(), 0);
  EXPECT_EQ(WebService::Get().activeCount(), 0);
}

TEST_F(WebRequestTest, PostBodiesArriveAsSent) {
  LoopbackServer server([](const RecordedRequest&) { return Ok("done"); });
  auto raw = WebRequest::Post(server.Url("/raw"), R"({"a":1})", "application/json");
  auto form = WebRequest::PostForm(server.Url("/form"), {{"name", "Sơn Tùng"}, {"a&b", "1=2 3"}});
  auto multi = WebRequest::PostMultipart(
      server.Url("/upload"), {MultipartSection::Field("somefield", "somedata"),
                              MultipartSection::File("file", "hehe.png", std::string("\x89PNG\0\x01", 6), "image/png")});
  for (auto* r : {&raw, &form, &multi}) (*r)->Send();
  for (auto* r : {&raw, &form, &multi}) ASSERT_TRUE(FramesUntilDone(host, **r));
  for (auto* r : {&raw, &form, &multi}) EXPECT_EQ((*r)->result(), RequestResult::Success) << (*r)->error();

  std::map<std::string, RecordedRequest> byTarget;
  for (auto& r : server.Requests()) byTarget[r.target] = r;
  ASSERT_EQ(byTarget.size(), 3u);
  EXPECT_EQ(byTarget["/raw"].method, "POST");
  EXPECT_EQ(byTarget["/raw"].body, R"({"a":1})");
  EXPECT_EQ(byTarget["/raw"].Header("content-type"), "application/json");
  EXPECT_EQ(byTarget["/form"].body, "name=S%C6%A1n+T%C3%B9ng&a%26b=1%3D2+3");
  EXPECT_EQ(byTarget["/form"].Header("content-type"), "application/x-www-form-urlencoded");
  const RecordedRequest& up = byTarget["/upload"];
  EXPECT_TRUE(up.Header("content-type").starts_with("multipart/form-data; boundary="));
  EXPECT_NE(up.body.find("name=\"somefield\"\r\n\r\nsomedata\r\n"), std::string::npos);
  EXPECT_NE(up.body.find("name=\"file\"; filename=\"hehe.png\"\r\nContent-Type: image/png\r\n\r\n" +
                         std::string("\x89PNG\0\x01", 6)),
            std::string::npos);
}

TEST_F(WebRequestTest, ErrorStatusKeepsBodyAndReportsStatusLine) {
  LoopbackServer server([](const RecordedRequest&) {
    CannedReply r;
    r.status = 404;
    r.reason = "Not Found";
    r.body = R"({"error":{"code":"NOT_FOUND"}})";
    return r;
  });
  auto request = WebRequest::Get(server.Url("/missing"))->Send();
  ASSERT_TRUE(FramesUntilDone(host, *request));
  EXPECT_EQ(request->result(), RequestResult::ProtocolError);
  EXPECT_EQ(request->responseCode(), 404);
  EXPECT_EQ(request->error(), "HTTP/1.1 404 Not Found");
  EXPECT_EQ(request->text(), R"({"error":{"code":"NOT_FOUND"}})");
}

TEST_F(WebRequestTest, HeadersThatCouldInjectLinesAreRefused) {
  auto request = WebRequest::Get("http://127.0.0.1:1/");
  EXPECT_FALSE(request->SetRequestHeader("X-A", "1\r\nX-Injected: 2"));
  EXPECT_FALSE(request->SetRequestHeader("X-A", "1\nx"));
  EXPECT_FALSE(request->SetRequestHeader("Bad Name", "1"));
  EXPECT_FALSE(request->SetRequestHeader("X-A:", "1"));
  EXPECT_FALSE(request->SetRequestHeader("", "1"));
  EXPECT_TRUE(request->SetRequestHeader("X-Fine", "a: b; c"));
}

TEST_F(WebRequestTest, SlowReplyArrivesAfterFramesWaitedForIt) {
  LoopbackServer server([](const RecordedRequest&) {
    CannedReply r = Ok("late");
    r.delay = std::chrono::milliseconds(100);
    return r;
  });
  auto request = WebRequest::Get(server.Url())->Send();
  const double startTime = host.runtime().time().unscaledTime;
  // Real time a frame took beyond its own step (a busy machine can hold a frame up): the reply
  // may arrive in that time without any waiting.
  double overrun = 0;
  for (int i = 0; i < kFrameBound && !request->isDone(); ++i) {
    const double before = host.runtime().time().unscaledTime;
    const auto t0 = std::chrono::steady_clock::now();
    host.Frames(1);
    const double real = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    overrun += std::max(0.0, real - (host.runtime().time().unscaledTime - before));
  }
  ASSERT_TRUE(request->isDone());
  EXPECT_EQ(request->text(), "late");
  // Each frame waited up to its own step of real time, so 100 ms of real delay cost at least
  // 100 ms of virtual time, less what frames overran: the game did not outrun the reply.
  EXPECT_GE(host.runtime().time().unscaledTime - startTime + overrun, 0.1 - 1e-3);
}

TEST_F(WebRequestTest, TimeLimitEndsASilentServer) {
  LoopbackServer server([](const RecordedRequest&) {
    CannedReply r;
    r.neverAnswer = true;
    return r;
  });
  auto request = WebRequest::Get(server.Url());
  request->SetTimeout(0.3);
  request->Send();
  ASSERT_TRUE(FramesUntilDone(host, *request));
  EXPECT_EQ(request->result(), RequestResult::ConnectionError);
  EXPECT_EQ(request->error(), "Request timeout");
  EXPECT_EQ(request->failure(), WebRequest::Failure::TimedOut);
  EXPECT_EQ(request->responseCode(), 0);
}

TEST_F(WebRequestTest, RefusedConnectionIsAConnectionError) {
  int port;
  { LoopbackServer gone([](const RecordedRequest&) { return Ok(""); }); port = gone.port(); }
  auto request = WebRequest::Get("http://127.0.0.1:" + std::to_string(port) + "/")->Send();
  ASSERT_TRUE(FramesUntilDone(host, *request));
  EXPECT_EQ(request->result(), RequestResult::ConnectionError);
  EXPECT_FALSE(request->error().empty());
  EXPECT_EQ(request->failure(), WebRequest::Failure::Other) << "refused is not timed out";
}

TEST_F(WebRequestTest, OversizeResponsesAreRefused) {
  const std::string big(5000, 'x');
  for (bool chunked : {false, true}) {
    LoopbackServer server([&](const RecordedRequest&) {
      CannedReply r = Ok(big);
      r.chunked = chunked;
      return r;
    });
    auto request = WebRequest::Get(server.Url());
    request->SetMaxResponseBytes(4096);
    request->Send();
    ASSERT_TRUE(FramesUntilDone(host, *request));
    EXPECT_EQ(request->result(), RequestResult::DataProcessingError) << "chunked " << chunked;
    EXPECT_EQ(request->error(), "Response larger than 4096 bytes") << "chunked " << chunked;
    EXPECT_EQ(request->text(), "");

    auto fits = WebRequest::Get(server.Url());
    fits->SetMaxResponseBytes(5000);
    fits->Send();
    ASSERT_TRUE(FramesUntilDone(host, *fits));
    EXPECT_EQ(fits->text(), big) << "chunked " << chunked;
  }
}

TEST_F(WebRequestTest, RedirectsAreFollowedWithinTheirBound) {
  LoopbackServer server([&](const RecordedRequest& r) {
    CannedReply reply;
    reply.status = 302;
    reply.reason = "Found";
    if (r.target == "/once") {
      reply.headers = {{"Location", "/final"}};
    } else if (r.target == "/loop") {
      reply.headers = {{"Location", "/loop"}};
    } else if (r.target == "/to-file") {
      reply.headers = {{"Location", "file:///etc/hostname"}};
    } else {
      reply = Ok("final body");
    }
    return reply;
  });
  auto once = WebRequest::Get(server.Url("/once"))->Send();
  auto loop = WebRequest::Get(server.Url("/loop"));
  loop->SetMaxRedirects(3);
  loop->Send();
  auto toFile = WebRequest::Get(server.Url("/to-file"))->Send();
  for (auto* r : {&once, &loop, &toFile}) ASSERT_TRUE(FramesUntilDone(host, **r));

  EXPECT_EQ(once->result(), RequestResult::Success);
  EXPECT_EQ(once->text(), "final body");
  EXPECT_EQ(loop->result(), RequestResult::ConnectionError);
  EXPECT_EQ(loop->error(), "Too many redirects");
  // A redirect may not turn a web address into a local file read.
  EXPECT_EQ(toFile->result(), RequestResult::DataProcessingError);
  EXPECT_EQ(toFile->error(), "Unsupported URL scheme");
  EXPECT_EQ(toFile->text(), "");
}

TEST_F(WebRequestTest, FileAndPackagedAssetAddresses) {
  const std::string dir = host.dataDir();
  ASSERT_TRUE(MakeDirectories(dir + "/assets/MusicData"));
  ASSERT_TRUE(Succeeded(WriteFileAtomically(dir + "/assets/MusicData/a b.mp3", "ID3 bytes")));
  ASSERT_TRUE(Succeeded(WriteFileAtomically(dir + "/level.json", "{\"n\":1}")));
  ASSERT_TRUE(Succeeded(WriteFileAtomically(dir + "/big.bin", std::string(300, 'z'))));

  struct Case {
    std::string url;
    RequestResult result;
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {"file://" + dir + "/level.json", RequestResult::Success, "{\"n\":1}", ""},
      {"file://localhost" + dir + "/level.json", RequestResult::Success, "{\"n\":1}", ""},
      {"FILE://" + dir + "/assets/MusicData/a%20b.mp3", RequestResult::Success, "ID3 bytes", ""},
      {"jar:file://" + dir + "!/assets/MusicData/a%20b.mp3", RequestResult::Success, "ID3 bytes", ""},
      {"jar:file://" + dir + "!/assets/../level.json", RequestResult::DataProcessingError, "",
       "Malformed packaged-asset address"},
      {"file://" + dir + "/nothing.json", RequestResult::DataProcessingError, "", "Cannot read file: " + dir + "/nothing.json"},
      {"file://" + dir, RequestResult::DataProcessingError, "", "Cannot read file: " + dir},
      {"file://" + dir + "/big.bin", RequestResult::DataProcessingError, "", "Response larger than 256 bytes"},
      {"file://otherhost/etc/hostname", RequestResult::DataProcessingError, "",
       "Unsupported file address (only local absolute paths)"},
      {"ftp://127.0.0.1/x", RequestResult::DataProcessingError, "", "Unsupported URL scheme"},
      {"javascript:alert(1)", RequestResult::DataProcessingError, "", "Unsupported URL scheme"},
      {"http://exa mple.com/", RequestResult::DataProcessingError, "", "Malformed URL"},
  };
  for (const auto& c : cases) {
    auto request = WebRequest::Get(c.url);
    request->SetMaxResponseBytes(256);
    request->Send();
    EXPECT_FALSE(request->isDone()) << c.url;
    ASSERT_TRUE(FramesUntilDone(host, *request)) << c.url;
    EXPECT_EQ(request->result(), c.result) << c.url;
    EXPECT_EQ(request->text(), c.text) << c.url;
    EXPECT_EQ(request->error(), c.error) << c.url;
  }
}

TEST_F(WebRequestTest, AbortIsSafeBeforeDuringAndAfter) {
  LoopbackServer server([](const RecordedRequest& r) {
    CannedReply reply = Ok("quick");
    if (r.target == "/silent") reply.neverAnswer = true;
    return reply;
  });
  // Before sending: the request finishes aborted and Send does nothing.
  auto early = WebRequest::Get(server.Url("/never-sent"));
  early->Abort();
  EXPECT_TRUE(early->isDone());
  early->Send();
  // In flight.
  auto inFlight = WebRequest::Get(server.Url("/silent"))->Send();
  int calls = 0;
  inFlight->OnCompleted([&] { ++calls; });
  host.Frames(3);
  EXPECT_FALSE(inFlight->isDone());
  inFlight->Abort();
  EXPECT_TRUE(inFlight->isDone());
  EXPECT_EQ(inFlight->result(), RequestResult::ConnectionError);
  EXPECT_EQ(inFlight->error(), "Request aborted");
  // After completion: nothing changes.
  auto done = WebRequest::Get(server.Url("/quick"))->Send();
  ASSERT_TRUE(FramesUntilDone(host, *done));
  done->Abort();
  EXPECT_EQ(done->result(), RequestResult::Success);
  EXPECT_EQ(done->text(), "quick");

  // The worker lets go of the aborted transfer, so frames stop waiting for it.
  for (int i = 0; i < kFrameBound && host.runtime().mainThreadQueue()->inFlight() > 0; ++i) host.Frames(1);
  EXPECT_EQ(host.runtime().mainThreadQueue()->inFlight(), 0);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(inFlight->error(), "Request aborted");
  for (const auto& r : server.Requests()) EXPECT_NE(r.target, "/never-sent");
}

TEST_F(WebRequestTest, DownloadToFileReplacesOnlyOnSuccess) {
  LoopbackServer server([](const RecordedRequest& r) {
    if (r.target == "/song.mp3") return Ok("new audio bytes");
    if (r.target == "/empty") return Ok("");
    if (r.target == "/big") return Ok(std::string(10000, 'b'));
    CannedReply reply;
    if (r.target == "/silent") {
      reply.neverAnswer = true;
    } else {
      reply.status = 500;
      reply.reason = "Internal Server Error";
      reply.body = "boom";
    }
    return reply;
  });
  const std::string dir = host.dataDir() + "/MusicData";
  ASSERT_TRUE(MakeDirectories(dir));
  const std::string target = dir + "/song.mp3";
  ASSERT_TRUE(Succeeded(WriteFileAtomically(target, "old audio")));

  struct Case {
    std::string path;
    RequestResult result;
    std::string fileAfter;  // what `target` holds afterwards
  };
  const Case cases[] = {
      {"/error", RequestResult::ProtocolError, "old audio"},
      {"/big", RequestResult::DataProcessingError, "old audio"},
      {"/silent", RequestResult::ConnectionError, "old audio"},
      {"/song.mp3", RequestResult::Success, "new audio bytes"},
      {"/empty", RequestResult::Success, ""},
  };
  for (const auto& c : cases) {
    auto request = WebRequest::Get(server.Url(c.path));
    request->SetDownloadFile(target);
    request->SetMaxResponseBytes(4096);
    request->SetTimeout(0.3);
    request->Send();
    ASSERT_TRUE(FramesUntilDone(host, *request)) << c.path;
    EXPECT_EQ(request->result(), c.result) << c.path << " " << request->error();
    EXPECT_EQ(ReadFile(target).value_or("<missing>"), c.fileAfter) << c.path;
    EXPECT_EQ(FolderEntries(dir), std::vector<std::string>{"song.mp3"}) << c.path;  // no temporary left
    if (c.result == RequestResult::ProtocolError) {
      EXPECT_EQ(request->text(), "boom");
    } else if (c.result == RequestResult::Success) {
      EXPECT_EQ(request->text(), "");
    }
  }

  // A failed first download leaves no file at all.
  const std::string fresh = dir + "/fresh.mp3";
  auto request = WebRequest::Get(server.Url("/error"));
  request->SetDownloadFile(fresh);
  request->Send();
  ASSERT_TRUE(FramesUntilDone(host, *request));
  EXPECT_FALSE(FileExists(fresh));
  // A folder that does not exist is a write failure, not a success.
  auto noFolder = WebRequest::Get(server.Url("/song.mp3"));
  noFolder->SetDownloadFile(host.dataDir() + "/no/such/folder/x.mp3");
  noFolder->Send();
  ASSERT_TRUE(FramesUntilDone(host, *noFolder));
  EXPECT_EQ(noFolder->result(), RequestResult::DataProcessingError);
  EXPECT_EQ(noFolder->error(), "Cannot write file: " + host.dataDir() + "/no/such/folder/x.mp3");
}

// A component whose routine waits for a request the way game code does.
class Fetcher : public Component {
 public:
  std::string url;
  std::string got;
  bool finished = false;
  void Start() override {
    StartCoroutine([this]() -> Coroutine {
      auto request = WebRequest::Get(url);
      co_await request->Send();
      got = request->succeeded() ? request->text() : "error: " + request->error();
      finished = true;
    });
  }
};

TEST_F(WebRequestTest, RoutinesAwaitRequests) {
  LoopbackServer server([](const RecordedRequest&) { return Ok("from a routine"); });
  auto& fetcher = GameObject::Create("Fetcher").AddComponent<Fetcher>();
  fetcher.url = server.Url("/r");
  for (int i = 0; i < kFrameBound && !fetcher.finished; ++i) host.Frames(1);
  EXPECT_TRUE(fetcher.finished);
  EXPECT_EQ(fetcher.got, "from a routine");
}

TEST_F(WebRequestTest, ShutdownWithRequestsInFlightIsClean) {
  auto server = std::make_unique<LoopbackServer>([](const RecordedRequest&) {
    CannedReply r;
    r.neverAnswer = true;
    return r;
  });
  std::shared_ptr<WebRequest> kept;
  {
    TestHost local;
    kept = WebRequest::Get(server->Url())->Send();
    WebRequest::Get(server->Url())->Send();  // fire and forget
    local.Frames(2);
  }
  EXPECT_FALSE(kept->isDone());
  kept->Abort();  // after its runtime is gone: still safe
  EXPECT_TRUE(kept->isDone());
}

}  // namespace
