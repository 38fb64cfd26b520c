// SPDX-License-Identifier: MIT
// Uploads against the real server: the game's UploadFile on a headless host round-trips a screen
// capture (address, multipart POST, upload-complete message, download), and the endpoints refuse
// what is not a PNG, reused or tampered addresses, and files over the limit.
#include <gtest/gtest.h>

#include "engine/core/game_object.h"
#include "engine/render/image.h"
#include "net/upload_file.h"
#include "sdk/backend/backend_host.h"
#include "server/uploads.h"
#include "server_fixture.h"
#include "support/test_host.h"
#include "support/result_assertions.h"

namespace kelvora::server::testing {
namespace {

std::string TinyPng() {
  engine::Image image{2, 2, std::vector<std::uint8_t>(16, 200)};
  return *engine::EncodePng(image);
}

std::string Form(const std::string& boundary, const std::string& bytes, const std::string& type) {
  return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"somefield\"\r\n\r\nsomedata\r\n--" + boundary +
         "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"hehe.png\"\r\nContent-Type: " + type +
         "\r\n\r\n" + bytes + "\r\n--" + boundary + "--\r\n";
}

class UploadTest : public ServerFixture {
 protected:
  void Configure(ServerOptions& options) override { options.api.maxUploadBytes = 512 * 1024; }

  Json UploadUrl(const Session& s) {
    Reply r = Post(kUploadUrlPath, Json::object(), &s);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json;
  }
  // The target part of an address the server handed out.
  std::string Target(const std::string& url) { return url.substr(url.find("/files/")); }
  Reply PostForm(const std::string& url, const std::string& bytes, const std::string& type = "image/png") {
    return client_->Send("POST", Target(url), Form("XbOuNdArY", bytes, type),
                         {{"Content-Type", "multipart/form-data; boundary=XbOuNdArY"}});
  }
};

TEST_P(UploadTest, GameUploadsACaptureHearsItCompleteAndFetchesItBack) {
  kelvora::testing::TestHost game;
  auto& hostObject = engine::GameObject::Create("GSBackendHost");
  auto& host = hostObject.AddComponent<sdk::BackendHost>();
  host.Configure({server_->url(), apiKey_, apiSecret_, 15000, [this] { return now_.load(); }});
  bool signedIn = false;
  host.client()->Register("uploader", "device-up", "pw", [&](const sdk::AuthenticationResponse& r) {
    signedIn = !r.HasErrors();
  });
  for (int i = 0; i < 600 && !signedIn; ++i) game.Frames(1);
  ASSERT_TRUE(signedIn);

  auto& upload = engine::GameObject::Create("UploadFile").AddComponent<UploadFile>();
  EXPECT_EQ(upload.downloadedImage.width, 200);
  game.Frames(1);  // Start: listens for upload-complete messages
  upload.UploadScreenShot();
  for (int i = 0; i < 1200 && upload.lastUploadId.empty(); ++i) game.Frames(1);
  ASSERT_FALSE(upload.lastUploadId.empty());
  EXPECT_EQ(upload.lastUploadId.rfind("up_", 0), 0u);
  EXPECT_EQ(host.client()->watchedUploads(), 0u);

  const fs::path stored = dir_ / "files" / "uploads" / host.client()->userId() / (upload.lastUploadId + ".png");
  ASSERT_TRUE(fs::exists(stored));
  auto onDisk = engine::LoadImageFile(stored.string());
  ASSERT_TRUE(Succeeded(onDisk));
  EXPECT_EQ(onDisk->width, 720);
  EXPECT_EQ(onDisk->height, 1280);

  upload.DownloadAFile();
  for (int i = 0; i < 1200 && !upload.hasDownloadedImage(); ++i) game.Frames(1);
  ASSERT_TRUE(upload.hasDownloadedImage());
  EXPECT_EQ(upload.downloadedImage.width, 720);
  EXPECT_EQ(upload.downloadedImage.height, 1280);
  EXPECT_EQ(upload.downloadedImage.pixels, onDisk->pixels);
}

TEST_P(UploadTest, AddressesAreOneUseOnePurposeAndOnlyTakePngs) {
  Session s = Register("alice");
  Json first = UploadUrl(s);
  const std::string url = first["uploadUrl"];
  const std::string id = first["uploadId"];

  struct Case {
    const char* what;
    std::string bytes;
    std::string type;
    int status;
  };
  const std::vector<Case> refused = {
      {"not an image", "hello", "image/png", 400},
      {"a PNG declared as something else", TinyPng(), "text/html", 400},
      {"a truncated PNG", TinyPng().substr(0, 40), "image/png", 400},
      {"over the size limit", TinyPng() + std::string(600 * 1024, 'x'), "image/png", 413},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(PostForm(url, c.bytes, c.type).status, c.status);
  }
  EXPECT_FALSE(Post(kUploadStatusPath, {{"uploadId", id}}, &s).json.value("complete", true));

  EXPECT_EQ(PostForm(url, TinyPng()).status, 200);
  // The same file again is a retry and answered alike; another file finds the address used.
  Reply again = PostForm(url, TinyPng());
  EXPECT_EQ(again.status, 200);
  EXPECT_EQ(again.json.value("size", 0u), TinyPng().size());
  const std::string otherPng = *engine::EncodePng(engine::Image{3, 1, std::vector<std::uint8_t>(12, 9)});
  EXPECT_EQ(PostForm(url, otherPng).status, 403);
  Reply status = Post(kUploadStatusPath, {{"uploadId", id}}, &s);
  EXPECT_TRUE(status.json.value("complete", false)) << status.body;

  Reply file = Post(kUploadedUrlPath, {{"uploadId", id}}, &s);
  ASSERT_EQ(file.status, 200) << file.body;
  const std::string getUrl = file.json["url"];
  Reply fetched = client_->Send("GET", Target(getUrl), "");
  EXPECT_EQ(fetched.status, 200);
  EXPECT_EQ(fetched.body, TinyPng());
  // The download address cannot upload and the upload address cannot download.
  EXPECT_EQ(PostForm(getUrl, TinyPng()).status, 403);
  EXPECT_EQ(client_->Send("GET", Target(url), "").status, 403);

  // Another player can neither see nor fetch it; a changed path or signature is refused.
  Session bob = Register("bob");
  EXPECT_EQ(Post(kUploadedUrlPath, {{"uploadId", id}}, &bob).status, 404);
  std::string other = Target(getUrl);
  other.replace(other.find(s.userId), s.userId.size(), bob.userId);
  EXPECT_EQ(client_->Send("GET", other, "").status, 403);
  std::string badSig = Target(getUrl);
  badSig.back() = badSig.back() == 'a' ? 'b' : 'a';
  EXPECT_EQ(client_->Send("GET", badSig, "").status, 403);
  EXPECT_EQ(client_->Send("GET", "/files/uploads/../x.png?expires=1&sig=00", "").status, 404);
  EXPECT_EQ(Post(kUploadedUrlPath, {{"uploadId", "../../etc"}}, &s).status, 400);

  // Expired addresses are refused.
  Json late = UploadUrl(s);
  now_ += 16 * 60;
  EXPECT_EQ(PostForm(late["uploadUrl"], TinyPng()).status, 403);
  // Without a session there is no address.
  EXPECT_EQ(Post(kUploadUrlPath, Json::object()).status, 401);
}

// Between the JSON endpoints' body limit (256 KiB) and the upload limit: the route decides, even
// though the length is declared before the route is read.
TEST_P(UploadTest, APictureOverTheJsonLimitIsStoredWhileAJsonBodyThatSizeIsRefused) {
  engine::Image noisy{360, 300, std::vector<std::uint8_t>(360 * 300 * 4)};
  std::uint32_t seed = 12345;
  for (auto& b : noisy.pixels) b = static_cast<std::uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
  const std::string png = *engine::EncodePng(noisy);
  ASSERT_GT(png.size(), 300u * 1024);
  ASSERT_LT(png.size() + kUploadFormOverhead, 512u * 1024 + kUploadFormOverhead);

  Session s = Register("painter");
  Json address = UploadUrl(s);
  Reply stored = PostForm(address["uploadUrl"], png);
  EXPECT_EQ(stored.status, 200) << stored.body;
  Reply file = Post(kUploadedUrlPath, {{"uploadId", address["uploadId"]}}, &s);
  ASSERT_EQ(file.status, 200) << file.body;
  EXPECT_EQ(client_->Send("GET", Target(file.json["url"]), "").body, png);

  Reply tooBig = Post("/v1/event", Udr({{"padding", std::string(300 * 1024, 'x')}}), &s);
  EXPECT_EQ(tooBig.status, 413);
  EXPECT_NE(tooBig.body.find("body over 262144 bytes"), std::string::npos) << tooBig.body;
}

TEST(MultipartTest, MalformedFormsAreRefused) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"text/plain", "x"},
      {"multipart/form-data", "--b\r\n\r\nx\r\n--b--"},
      {"multipart/form-data; boundary=b", "no delimiter"},
      {"multipart/form-data; boundary=b", "--b\r\nContent-Disposition: form-data; name=\"f\"\r\n\r\nunterminated"},
      {"multipart/form-data; boundary=b", "--b\r\nX: y\r\n\r\nx\r\n--b--"},
  };
  for (const auto& [type, body] : cases) {
    SCOPED_TRACE(type + " | " + body);
    EXPECT_FALSE(ParseMultipart(type, body).ok());
  }
  auto ok = ParseMultipart("multipart/form-data; boundary=\"b\"",
                           "--b\r\ncontent-disposition: form-data; name=\"a\"; filename=\"x;y.png\"\r\n\r\n1\r\n2\r\n--b--");
  ASSERT_TRUE(ok.ok());
  ASSERT_EQ(ok->size(), 1u);
  EXPECT_EQ((*ok)[0].fileName.value_or(""), "x;y.png");
  EXPECT_EQ((*ok)[0].data, "1\r\n2");
}

INSTANTIATE_TEST_SUITE_P(Engines, UploadTest, ::testing::Values(DbEngine::Sqlite, DbEngine::Postgres), DbEngineName);

}  // namespace
}  // namespace kelvora::server::testing
