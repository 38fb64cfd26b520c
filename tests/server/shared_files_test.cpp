// SPDX-License-Identifier: MIT
// Servers that share a database but no folder: audio and uploads kept in the database, read in
// chunks and byte ranges, and an upload stored through one server is complete, whole and
// fetchable through another.
#include <gtest/gtest.h>

#include "engine/render/image.h"
#include "server/uploads.h"
#include "server_fixture.h"

namespace kelvora::server::testing {
namespace {

class SharedFiles : public ServerFixture {
 protected:
  bool FilesInDatabase() const override { return true; }

  // A second server on the same database with a files folder of its own (left empty).
  std::unique_ptr<Server> StartOther() {
    ServerOptions options;
    options.database = dbUrl_;
    options.filesDir = (dir_ / "other-files").string();
    options.filesInDatabase = true;
    options.api.clock = [this] { return now_.load(); };
    options.accessLog = [](const std::string&) {};
    auto server = Server::Start(options);
    EXPECT_TRUE(server.ok()) << (server.ok() ? "" : server.error().message);
    return server.ok() ? std::move(*server) : nullptr;
  }

  std::string AudioTarget(const std::string& fileId) {
    auto store = OpenStore();
    const std::string key = OpenStoredSecret(SecretsKey(), **store->GetSetting("url_key")).value_or("");
    const std::string expires = std::to_string(now_.load() + 600);
    return "/files/audio/" + fileId + ".mp3?expires=" + expires +
           "&sig=" + HmacSha256Hex(key, "audio/" + fileId + ".mp3\n" + expires);
  }
};

TEST_P(SharedFiles, AudioIsServedFromTheDatabaseInRangesAcrossChunks) {
  EXPECT_FALSE(fs::exists(dir_ / "files" / "audio")) << "imported audio went to the folder";
  std::string bytes;
  for (int i = 0; i < 10500; ++i) bytes.push_back(static_cast<char>((i * 31 + i / 7) % 256));
  {
    auto store = OpenStore();
    ASSERT_TRUE(store->PutFile("audio/chunky.mp3", bytes, now_.load(), 1000).ok());
  }
  auto other = StartOther();
  ASSERT_TRUE(other);
  Client viaOther(other->port());
  struct Case {
    const char* range;
    int status;
    std::size_t first, length;
  };
  const Case cases[] = {
      {"", 200, 0, 10500},
      {"bytes=0-999", 206, 0, 1000},        // exactly one chunk
      {"bytes=999-1000", 206, 999, 2},      // across a chunk boundary
      {"bytes=1500-7499", 206, 1500, 6000}, // several chunks
      {"bytes=-250", 206, 10250, 250},      // the short last chunk
      {"bytes=10000-", 206, 10000, 500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.range);
    std::vector<std::pair<std::string, std::string>> headers;
    if (*c.range) headers.emplace_back("Range", c.range);
    Reply r = viaOther.Send("GET", AudioTarget("chunky"), "", headers);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body, bytes.substr(c.first, c.length));
  }
  EXPECT_EQ(viaOther.Send("GET", AudioTarget("chunky"), "", {{"Range", "bytes=10500-"}}).status, 416);
  // The imported song's audio is in the database too.
  Reply imported = viaOther.Send("GET", AudioTarget("nova_first-light"), "");
  EXPECT_EQ(imported.status, 200);
  EXPECT_EQ(imported.body, audio_);
  EXPECT_EQ(viaOther.Send("GET", AudioTarget("missing"), "").status, 404);
}

TEST_P(SharedFiles, AnUploadThroughOneServerIsCompleteAndWholeThroughAnother) {
  auto other = StartOther();
  ASSERT_TRUE(other);
  Client viaOther(other->port());
  Session s = Register("alice");
  Reply address = Post(kUploadUrlPath, Json::object(), &s);
  ASSERT_EQ(address.status, 200) << address.body;
  const std::string id = address.json["uploadId"];
  const std::string url = address.json["uploadUrl"];
  // Larger than one chunk, so the whole file is read back from several.
  engine::Image image{300, 300, std::vector<std::uint8_t>(300 * 300 * 4)};
  std::uint32_t noise = 2463534242u;  // xorshift: pixels that do not compress
  for (auto& p : image.pixels) {
    noise ^= noise << 13, noise ^= noise >> 17, noise ^= noise << 5;
    p = static_cast<std::uint8_t>(noise);
  }
  const std::string png = *engine::EncodePng(image);
  ASSERT_GT(png.size(), kFileChunkBytes);
  const std::string form = "--B\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.png\"\r\n"
                           "Content-Type: image/png\r\n\r\n" + png + "\r\n--B--\r\n";
  Reply stored = client_->Send("POST", url.substr(url.find("/files/")), form,
                               {{"Content-Type", "multipart/form-data; boundary=B"}});
  ASSERT_EQ(stored.status, 200) << stored.body;

  // Asked through the other server, as a player behind a load balancer would.
  auto signedPost = [&](const std::string& target, const Json& body) {
    const std::string text = body.dump();
    auto headers = SignedHeaders(target, text, now_.load());
    headers.emplace_back("X-User-Id", s.userId);
    headers.emplace_back("X-Session", s.token);
    return viaOther.Send("POST", target, text, headers);
  };
  Reply status = signedPost(kUploadStatusPath, {{"uploadId", id}});
  EXPECT_TRUE(status.json.value("complete", false)) << status.body;
  EXPECT_EQ(status.json.value("size", 0u), png.size());
  Reply file = signedPost(kUploadedUrlPath, {{"uploadId", id}});
  ASSERT_EQ(file.status, 200) << file.body;
  const std::string getUrl = file.json["url"];
  Reply fetched = viaOther.Send("GET", getUrl.substr(getUrl.find("/files/")), "");
  EXPECT_EQ(fetched.status, 200);
  EXPECT_TRUE(fetched.body == png) << "fetched " << fetched.body.size() << " of " << png.size() << " bytes";
  // A retry of the post through the other server is answered as the first; nothing was doubled.
  Reply retried = viaOther.Send("POST", url.substr(url.find("/files/")), form,
                                {{"Content-Type", "multipart/form-data; boundary=B"}});
  EXPECT_EQ(retried.status, 200) << retried.body;
  EXPECT_EQ(Rows("uploads"), 1);
  EXPECT_FALSE(fs::exists(dir_ / "files" / "uploads")) << "the upload went to a folder";
}

INSTANTIATE_TEST_SUITE_P(Engines, SharedFiles, ::testing::Values(DbEngine::Sqlite, DbEngine::Postgres), DbEngineName);

}  // namespace
}  // namespace kelvora::server::testing
