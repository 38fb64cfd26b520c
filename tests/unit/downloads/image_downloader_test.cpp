// SPDX-License-Identifier: MIT
// ImageDownloader against a loopback HTTP server and a fresh data folder: the three kinds, PNG
// re-encoding, downloads cut short or refused leaving no file, name checks, text and image reads.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <thread>

#include "engine/app/application.h"
#include "engine/core/debug.h"
#include "engine/core/file_util.h"
#include "engine/core/game_object.h"
#include "engine/render/image.h"
#include "engine/ui/graphic.h"
#include "net/image_downloader.h"
#include "net/image_pack_loader.h"
#include "support/loopback_server.h"
#include "support/result_assertions.h"
#include "support/test_host.h"

namespace kelvora {
namespace {

namespace fs = std::filesystem;
using testing::CannedReply;
using testing::LoopbackServer;
using testing::RecordedRequest;
using testing::TestHost;

constexpr int kFrameBound = 900;

// 16 x 8 baseline JPEG: left half red, right half blue.
const unsigned char kJpeg[] = {
0xff,0xd8,0xff,0xe0,0x00,0x10,0x4a,0x46,0x49,0x46,0x00,0x01,0x01,0x00,0x00,0x01,
0x00,0x01,0x00,0x00,0xff,0xdb,0x00,0x43,0x00,0x02,0x01,0x01,0x01,0x01,0x01,0x02,
0x01,0x01,0x01,0x02,0x02,0x02,0x02,0x02,0x04,0x03,0x02,0x02,0x02,0x02,0x05,0x04,
0x04,0x03,0x04,0x06,0x05,0x06,0x06,0x06,0x05,0x06,0x06,0x06,0x07,0x09,0x08,0x06,
0x07,0x09,0x07,0x06,0x06,0x08,0x0b,0x08,0x09,0x0a,0x0a,0x0a,0x0a,0x0a,0x06,0x08,
0x0b,0x0c,0x0b,0x0a,0x0c,0x09,0x0a,0x0a,0x0a,0xff,0xdb,0x00,0x43,0x01,0x02,0x02,
0x02,0x02,0x02,0x02,0x05,0x03,0x03,0x05,0x0a,0x07,0x06,0x07,0x0a,0x0a,0x0a,0x0a,
0x0a,0x0a,0x0a,0x0a,0x0a,0x0a,0x0a,0x0a,0x0a,0x0a,0x0a,0x0a,0x0a,0x0a,0x0a,0x0a,
0x0a,0x0a,0x0a,0x0a,0x0a,0x0a,0x0a,0x0a,0x0a,0x0a,0x0a,0x0a,0x0a,0x0a,0x0a,0x0a,
0x0a,0x0a,0x0a,0x0a,0x0a,0x0a,0x0a,0x0a,0x0a,0x0a,0x0a,0x0a,0x0a,0x0a,0xff,0xc0,
0x00,0x11,0x08,0x00,0x08,0x00,0x10,0x03,0x01,0x22,0x00,0x02,0x11,0x01,0x03,0x11,
0x01,0xff,0xc4,0x00,0x1f,0x00,0x00,0x01,0x05,0x01,0x01,0x01,0x01,0x01,0x01,0x00,
0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x01,0x02,0x03,0x04,0x05,0x06,0x07,0x08,0x09,
0x0a,0x0b,0xff,0xc4,0x00,0xb5,0x10,0x00,0x02,0x01,0x03,0x03,0x02,0x04,0x03,0x05,
0x05,0x04,0x04,0x00,0x00,0x01,0x7d,0x01,0x02,0x03,0x00,0x04,0x11,0x05,0x12,0x21,
0x31,0x41,0x06,0x13,0x51,0x61,0x07,0x22,0x71,0x14,0x32,0x81,0x91,0xa1,0x08,0x23,
0x42,0xb1,0xc1,0x15,0x52,0xd1,0xf0,0x24,0x33,0x62,0x72,0x82,0x09,0x0a,0x16,0x17,
0x18,0x19,0x1a,0x25,0x26,0x27,0x28,0x29,0x2a,0x34,0x35,0x36,0x37,0x38,0x39,0x3a,
0x43,0x44,0x45,0x46,0x47,0x48,0x49,0x4a,0x53,0x54,0x55,0x56,0x57,0x58,0x59,0x5a,
0x63,0x64,0x65,0x66,0x67,0x68,0x69,0x6a,0x73,0x74,0x75,0x76,0x77,0x78,0x79,0x7a,
0x83,0x84,0x85,0x86,0x87,0x88,0x89,0x8a,0x92,0x93,0x94,0x95,0x96,0x97,0x98,0x99,
0x9a,0xa2,0xa3,0xa4,0xa5,0xa6,0xa7,0xa8,0xa9,0xaa,0xb2,0xb3,0xb4,0xb5,0xb6,0xb7,
0xb8,0xb9,0xba,0xc2,0xc3,0xc4,0xc5,0xc6,0xc7,0xc8,0xc9,0xca,0xd2,0xd3,0xd4,0xd5,
0xd6,0xd7,0xd8,0xd9,0xda,0xe1,0xe2,0xe3,0xe4,0xe5,0xe6,0xe7,0xe8,0xe9,0xea,0xf1,
0xf2,0xf3,0xf4,0xf5,0xf6,0xf7,0xf8,0xf9,0xfa,0xff,0xc4,0x00,0x1f,0x01,0x00,0x03,
0x01,0x01,0x01,0x01,0x01,0x01,0x01,0x01,0x01,0x00,0x00,0x00,0x00,0x00,0x00,0x01,
0x02,0x03,0x04,0x05,0x06,0x07,0x08,0x09,0x0a,0x0b,0xff,0xc4,0x00,0xb5,0x11,0x00,
0x02,0x01,0x02,0x04,0x04,0x03,0x04,0x07,0x05,0x04,0x04,0x00,0x01,0x02,0x77,0x00,
0x01,0x02,0x03,0x11,0x04,0x05,0x21,0x31,0x06,0x12,0x41,0x51,0x07,0x61,0x71,0x13,
0x22,0x32,0x81,0x08,0x14,0x42,0x91,0xa1,0xb1,0xc1,0x09,0x23,0x33,0x52,0xf0,0x15,
0x62,0x72,0xd1,0x0a,0x16,0x24,0x34,0xe1,0x25,0xf1,0x17,0x18,0x19,0x1a,0x26,0x27,
0x28,0x29,0x2a,0x35,0x36,0x37,0x38,0x39,0x3a,0x43,0x44,0x45,0x46,0x47,0x48,0x49,
0x4a,0x53,0x54,0x55,0x56,0x57,0x58,0x59,0x5a,0x63,0x64,0x65,0x66,0x67,0x68,0x69,
0x6a,0x73,0x74,0x75,0x76,0x77,0x78,0x79,0x7a,0x82,0x83,0x84,0x85,0x86,0x87,0x88,
0x89,0x8a,0x92,0x93,0x94,0x95,0x96,0x97,0x98,0x99,0x9a,0xa2,0xa3,0xa4,0xa5,0xa6,
0xa7,0xa8,0xa9,0xaa,0xb2,0xb3,0xb4,0xb5,0xb6,0xb7,0xb8,0xb9,0xba,0xc2,0xc3,0xc4,
0xc5,0xc6,0xc7,0xc8,0xc9,0xca,0xd2,0xd3,0xd4,0xd5,0xd6,0xd7,0xd8,0xd9,0xda,0xe2,
0xe3,0xe4,0xe5,0xe6,0xe7,0xe8,0xe9,0xea,0xf2,0xf3,0xf4,0xf5,0xf6,0xf7,0xf8,0xf9,
0xfa,0xff,0xda,0x00,0x0c,0x03,0x01,0x00,0x02,0x11,0x03,0x11,0x00,0x3f,0x00,0xf9,
0x2e,0xbe,0x63,0xa2,0x8a,0xfe,0x8c,0xfa,0x00,0xff,0x00,0xcd,0x49,0xff,0x00,0x72,
0x7f,0xfb,0xb4,0x7f,0x58,0x7d,0x37,0x7f,0xe6,0x41,0xff,0x00,0x73,0x5f,0xfb,0xac,
0x7f,0xff,0xd9,
};

std::string JpegBytes() { return std::string(reinterpret_cast<const char*>(kJpeg), sizeof kJpeg); }

std::string PngBytes(int w, int h) {
  engine::Image image;
  image.width = w;
  image.height = h;
  image.pixels.assign(static_cast<std::size_t>(w * h * 4), 200);
  return engine::EncodePng(image).value();
}

bool IsPng(const std::string& bytes) { return bytes.rfind("\x89PNG\r\n\x1a\n", 0) == 0; }

std::vector<std::string> FolderEntries(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Answers every request with a full set of headers promising `promised` bytes, sends `sent` of
// them and closes the connection: a transfer cut off mid-body.
class CuttingServer {
 public:
  CuttingServer(std::size_t promised, std::size_t sent) : promised_(promised), sent_(sent) {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listenFd_, 8);
    socklen_t len = sizeof addr;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { Loop(); });
  }
  ~CuttingServer() {
    stop_ = true;
    thread_.join();
    ::close(listenFd_);
  }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  int served() const { return served_; }

 private:
  void Loop() {
    while (!stop_) {
      pollfd p{listenFd_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      const int fd = ::accept(listenFd_, nullptr, nullptr);
      if (fd < 0) continue;
      std::string in;
      char buf[4096];
      while (in.find("\r\n\r\n") == std::string::npos && !stop_) {
        pollfd q{fd, POLLIN, 0};
        if (::poll(&q, 1, 20) <= 0) continue;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        in.append(buf, static_cast<std::size_t>(n));
      }
      std::string out = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(promised_) + "\r\n\r\n";
      std::string body = JpegBytes();
      body.resize(sent_, 'x');
      out += body;
      ::send(fd, out.data(), out.size(), MSG_NOSIGNAL);
      ::shutdown(fd, SHUT_RDWR);
      ::close(fd);
      ++served_;
    }
  }
  std::size_t promised_, sent_;
  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> served_{0};
  std::thread thread_;
};

class ImageDownloaderTest : public ::testing::Test {
 protected:
  void SetUp() override { ImageDownloader::CreateFolder("MusicData", host.dataDir()); }

  std::string P(const std::string& name) const { return host.dataDir() + "/" + name; }

  // Starts a download and steps frames until its callback ran; the outcome, or none if it never came.
  std::optional<bool> Download(const std::string& url, const std::string& name, const std::string& type,
                               int* calls = nullptr) {
    std::optional<bool> outcome;
    int count = 0;
    ImageDownloader::download(url, name, type, [&](bool ok) {
      outcome = ok;
      ++count;
    });
    EXPECT_FALSE(outcome.has_value()) << "called back inside download()";
    for (int i = 0; i < kFrameBound && !outcome; ++i) host.Frames(1);
    host.Frames(3);  // a second call back would show up here
    if (calls) *calls = count;
    EXPECT_LE(count, 1);
    return outcome;
  }

  TestHost host;
};

TEST_F(ImageDownloaderTest, EachKindStoresWhatItShould) {
  const std::string audio = "ID3\x03 not really audio, stored as is \x00\xff";
  LoopbackServer server([&](const RecordedRequest& r) {
    CannedReply reply;
    if (r.target == "/a.mp3") reply.body = audio;
    if (r.target == "/level.json") reply.body = R"({"startTime":1.5})";
    if (r.target == "/pic.jpg") reply.body = JpegBytes();
    if (r.target == "/pic.png") reply.body = PngBytes(3, 5);
    if (r.target == "/thing") reply.body = "anything";
    return reply;
  });
  struct Case {
    const char* path;
    const char* name;
    const char* type;
    std::optional<std::string> stored;  // none: no file; "<png>": a PNG of the same picture
  };
  const Case cases[] = {
      {"/a.mp3", "MusicData/kv1.mp3", "audio", audio},
      {"/level.json", "/song-1.json", "json", std::string(R"({"startTime":1.5})")},
      {"/pic.jpg", "house-ad.png", "image", std::string("<png>")},
      {"/pic.png", "other-ad.png", "image", std::string("<png>")},
      {"/thing", "thing.bin", "zip", std::nullopt},
      {"/thing", "thing.bin", "Audio", std::nullopt},  // kinds compare exactly
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " as " + c.type);
    ASSERT_EQ(Download(server.Url(c.path), c.name, c.type), true);
    // Leading separators name the same file as none.
    const std::string file = P(std::string(c.name).substr(c.name[0] == '/' ? 1 : 0));
    const auto bytes = engine::ReadFile(file);
    if (!c.stored) {
      EXPECT_FALSE(bytes.has_value());
    } else if (*c.stored == "<png>") {
      ASSERT_TRUE(bytes.has_value());
      EXPECT_TRUE(IsPng(*bytes));
    } else {
      EXPECT_EQ(bytes, c.stored);
    }
  }
  // The JPEG was decoded, not copied: its colours survive in the PNG.
  auto image = engine::LoadImageFile(P("house-ad.png"));
  ASSERT_TRUE(Succeeded(image));
  EXPECT_EQ(image->width, 16);
  EXPECT_EQ(image->height, 8);
  EXPECT_GT(image->GetPixel(2, 4).r, 0.7f);
  EXPECT_LT(image->GetPixel(2, 4).b, 0.3f);
  EXPECT_GT(image->GetPixel(13, 4).b, 0.7f);
  // Nothing is left beside the stored files.
  EXPECT_EQ(FolderEntries(host.dataDir() + "/MusicData"), std::vector<std::string>{"kv1.mp3"});
  for (const auto& name : FolderEntries(host.dataDir())) {
    EXPECT_EQ(name.find(".download"), std::string::npos) << name;
  }
}

TEST_F(ImageDownloaderTest, FailuresCallBackFalseOnceAndLeaveNoFileOrOldFileIntact) {
  LoopbackServer server([](const RecordedRequest& r) {
    CannedReply reply;
    if (r.target == "/missing") {
      reply.status = 404;
      reply.reason = "Not Found";
      reply.body = "no such song";
    } else if (r.target == "/not-an-image") {
      reply.body = "<html>oops</html>";
    } else {
      reply.body = "fresh";
    }
    return reply;
  });
  CuttingServer cutting(200000, 400);
  ASSERT_TRUE(Succeeded(engine::WriteFileAtomically(P("MusicData/old.mp3"), "old audio")));
  ASSERT_TRUE(Succeeded(engine::WriteFileAtomically(P("old.png"), PngBytes(2, 2))));
  const std::string oldPng = *engine::ReadFile(P("old.png"));

  struct Case {
    std::string url;
    std::string name;
    std::string type;
    std::optional<std::string> after;  // what the file holds afterwards; none: no file
  };
  const Case cases[] = {
      {server.Url("/missing"), "MusicData/new.mp3", "audio", std::nullopt},
      {server.Url("/missing"), "MusicData/old.mp3", "audio", "old audio"},
      {cutting.Url("/song.mp3"), "MusicData/new.mp3", "audio", std::nullopt},
      {cutting.Url("/song.mp3"), "MusicData/old.mp3", "audio", "old audio"},
      {cutting.Url("/level"), "/cut.json", "json", std::nullopt},
      {cutting.Url("/pic.jpg"), "cut.png", "image", std::nullopt},
      {cutting.Url("/pic.jpg"), "old.png", "image", oldPng},
      {server.Url("/not-an-image"), "bad.png", "image", std::nullopt},
      {server.Url("/fresh"), "no/such/folder/x.mp3", "audio", std::nullopt},  // a write that fails
      {"http://127.0.0.1:1/refused", "MusicData/new.mp3", "audio", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url + " -> " + c.name);
    engine::LogCapture log;
    int calls = 0;
    EXPECT_EQ(Download(c.url, c.name, c.type, &calls), false);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(engine::ReadFile(P(c.name.substr(c.name[0] == '/' ? 1 : 0))), c.after);
    EXPECT_TRUE(log.Contains("Download error :: "));
    EXPECT_FALSE(log.Contains("Downloaded finish"));
  }
  EXPECT_GE(cutting.served(), 4);
  EXPECT_EQ(FolderEntries(host.dataDir() + "/MusicData"), std::vector<std::string>{"old.mp3"});
  EXPECT_EQ(FolderEntries(host.dataDir()), (std::vector<std::string>{"MusicData", "old.png"}));

  // A success over the existing file replaces it.
  EXPECT_EQ(Download(server.Url("/fresh"), "MusicData/old.mp3", "audio"), true);
  EXPECT_EQ(engine::ReadFile(P("MusicData/old.mp3")), "fresh");
}

TEST_F(ImageDownloaderTest, NamesThatLeaveTheDataFolderAndOtherSchemesAreRefused) {
  LoopbackServer server([](const RecordedRequest&) {
    CannedReply reply;
    reply.body = "payload";
    return reply;
  });
  const std::string names[] = {"../escaped.mp3",    "MusicData/../../escaped.mp3", "MusicData/..",
                               "MusicData\\x.mp3", "/",                           "",
                               std::string("a\0b.mp3", 7), "MusicData//x.mp3", "./x.mp3"};
  for (const auto& name : names) {
    SCOPED_TRACE(name);
    engine::LogCapture log;
    EXPECT_EQ(Download(server.Url("/x"), name, "audio"), false);
    EXPECT_TRUE(log.Contains("refused file name"));
    EXPECT_FALSE(ImageDownloader::writeText(name, "text"));
    EXPECT_EQ(ImageDownloader::loadText(name), "");
    EXPECT_FALSE(ImageDownloader::isFileExist(name));
    EXPECT_FALSE(ImageDownloader::loadSprite(name).has_value());
  }
  EXPECT_TRUE(server.Requests().empty());
  EXPECT_FALSE(fs::exists(host.dataDir() + "/../escaped.mp3"));

  // Only http and https: a local address would copy any readable file into the data folder.
  ASSERT_TRUE(Succeeded(engine::WriteFileAtomically(P("secret.txt"), "secret")));
  for (const std::string& url : {"file://" + P("secret.txt"), "jar:file://" + P("secret.txt") + "!/assets/x",
                                std::string("ftp://127.0.0.1/x"), std::string("")}) {
    SCOPED_TRACE(url);
    EXPECT_EQ(Download(url, "copied.mp3", "audio"), false);
    EXPECT_FALSE(fs::exists(P("copied.mp3")));
  }
  EXPECT_EQ(Download(server.Url("/x"), "ok.mp3", "audio"), true);
  EXPECT_EQ(engine::ReadFile(P("ok.mp3")), "payload");
}

TEST(ImageDownloaderNames, SafeNamesAreSingleFileNames) {
  struct Case {
    std::string name;
    bool safe;
  };
  const Case cases[] = {
      {"luna-vale_midnight-harbor", true}, {"kv101", true},      {"Mưa trên phố cũ", true}, {"a.b", true},
      {"", false},                         {".", false},         {"..", false},             {"a/b", false},
      {"/a", false},                       {"a\\b", false},      {"..a", false},            {"x..", false},
      {std::string("a\0b", 3), false},
  };
  for (const Case& c : cases) EXPECT_EQ(ImageDownloader::IsSafeName(c.name), c.safe) << c.name;
  EXPECT_TRUE(ImageDownloader::IsSafeRelativeName("/song.json"));
  EXPECT_TRUE(ImageDownloader::IsSafeRelativeName("MusicData/kv1.mp3"));
  EXPECT_FALSE(ImageDownloader::IsSafeRelativeName("MusicData/../../kv1.mp3"));
}

TEST_F(ImageDownloaderTest, TextFilesWriteReadAndFailSoftly) {
  // The level file name carries a leading separator; the doubled one names the same file.
  const std::string level = "{\"startTime\":0,\"note\":\"Chiều Hạ Long\"}";
  EXPECT_TRUE(ImageDownloader::writeText("/song-7.json", level));
  EXPECT_TRUE(ImageDownloader::isFileExist("/song-7.json"));
  EXPECT_TRUE(ImageDownloader::isFileExist("song-7.json"));
  EXPECT_EQ(ImageDownloader::loadText("song-7.json"), level);
  EXPECT_TRUE(ImageDownloader::writeText("/song-7.json", "short"));  // replaces, never appends
  EXPECT_EQ(ImageDownloader::loadText("/song-7.json"), "short");
  EXPECT_EQ(FolderEntries(host.dataDir()), (std::vector<std::string>{"MusicData", "song-7.json"}));

  engine::LogCapture log;
  EXPECT_EQ(ImageDownloader::loadText("/missing.json"), "");
  EXPECT_TRUE(log.Contains("loadText"));
  EXPECT_EQ(ImageDownloader::loadText("MusicData"), "");  // a folder is not a text file
  EXPECT_FALSE(ImageDownloader::isFileExist("MusicData"));
  EXPECT_FALSE(ImageDownloader::writeText("no/such/folder/a.json", "x"));  // a failed write says so
  EXPECT_FALSE(ImageDownloader::isFileExist("no/such/folder/a.json"));
}

TEST_F(ImageDownloaderTest, SpritesAndRawImagesFromMissingDamagedAndGoodFiles) {
  const std::string png = PngBytes(6, 4);
  ASSERT_TRUE(Succeeded(engine::WriteFileAtomically(P("good.png"), png)));
  ASSERT_TRUE(Succeeded(engine::WriteFileAtomically(P("empty.png"), "")));
  ASSERT_TRUE(Succeeded(engine::WriteFileAtomically(P("cut.png"), png.substr(0, png.size() / 2))));
  ASSERT_TRUE(Succeeded(engine::WriteFileAtomically(P("noise.png"), "definitely not a picture")));
  ASSERT_TRUE(Succeeded(engine::WriteFileAtomically(P("photo.png"), JpegBytes())));  // JPEG bytes decode too

  struct Case {
    const char* name;
    int width;  // 0: no picture
  };
  const Case cases[] = {{"good.png", 6}, {"photo.png", 16}, {"empty.png", 0},
                        {"cut.png", 0},  {"noise.png", 0},  {"missing.png", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine::LogCapture log;
    auto sprite = ImageDownloader::loadSprite(c.name);
    auto& raw = engine::GameObject::CreateUI("raw").AddComponent<engine::RawImage>();
    const bool loaded = ImageDownloader::loadImage(&raw, std::string("/") + c.name);
    if (c.width) {
      ASSERT_TRUE(sprite.has_value());
      EXPECT_EQ(sprite->texture.width(), c.width);
      EXPECT_EQ(sprite->uv.width, 1);
      EXPECT_TRUE(loaded);
      EXPECT_EQ(raw.texture.width(), c.width);
    } else {
      EXPECT_FALSE(sprite.has_value());
      EXPECT_FALSE(loaded);
      EXPECT_FALSE(raw.texture.valid());
      EXPECT_TRUE(log.Contains("loadSprite"));
    }
  }
  // loadImage adds no separator: "good.png" names a file beside the data folder, not in it.
  auto& raw = engine::GameObject::CreateUI("raw").AddComponent<engine::RawImage>();
  EXPECT_FALSE(ImageDownloader::loadImage(&raw, "good.png"));
  ASSERT_TRUE(Succeeded(engine::WriteFileAtomically(host.dataDir() + "good.png", png)));
  EXPECT_TRUE(ImageDownloader::loadImage(&raw, "good.png"));
  fs::remove(host.dataDir() + "good.png");
  EXPECT_FALSE(ImageDownloader::loadImage(nullptr, "/good.png"));
}

TEST_F(ImageDownloaderTest, ImagePackLoaderShowsTheTestPictureAndLogsTheResult) {
  for (const bool present : {false, true}) {
    if (present) {
      ASSERT_TRUE(Succeeded(engine::WriteFileAtomically(P("test.png"), PngBytes(2, 2))));
    }
    engine::LogCapture log;
    auto& go = engine::GameObject::CreateUI("loader");
    auto& raw = go.AddComponent<engine::RawImage>();
    go.AddComponent<ImagePackLoader>();
    host.Frames(1);
    EXPECT_EQ(log.Count(present ? "Load image:True" : "Load image:False"), 1);
    EXPECT_EQ(raw.texture.valid(), present);
  }
}

TEST_F(ImageDownloaderTest, CreateFolderMakesTheFolderOnce) {
  const std::string root = host.dataDir();
  ImageDownloader::CreateFolder("Covers", root);
  ASSERT_TRUE(fs::is_directory(root + "/Covers"));
  ASSERT_TRUE(Succeeded(engine::WriteFileAtomically(root + "/Covers/keep.txt", "kept")));
  ImageDownloader::CreateFolder("Covers", root);  // an existing folder and its files stay
  EXPECT_EQ(engine::ReadFile(root + "/Covers/keep.txt"), "kept");
  engine::LogCapture log;
  ImageDownloader::CreateFolder("../Escaped", root);
  EXPECT_FALSE(fs::exists(root + "/../Escaped"));
  EXPECT_TRUE(log.Contains("CreateFolder"));
}

}  // namespace
}  // namespace kelvora
