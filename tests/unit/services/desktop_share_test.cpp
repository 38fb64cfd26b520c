// SPDX-License-Identifier: MIT
// The desktop share sheet: the share button's capture kept as a PNG of the frame under
// <data>/shared, the opener's command (found on the PATH, the folder absolute), and no
// process started in headless runs, without a display or without an opener.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/game_config.h"
#include "engine/core/debug.h"
#include "engine/core/game_object.h"
#include "engine/render/image.h"
#include "engine/render/renderer.h"
#include "platform/app_util.h"
#include "platform/desktop_share.h"
#include "platform/share_script.h"
#include "support/test_host.h"
#include "support/result_assertions.h"

namespace kelvora {
namespace {

namespace fs = std::filesystem;
using testing::MakeTempDir;
using testing::TestHost;

std::vector<fs::path> FilesIn(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) out.push_back(e.path());
  return out;
}

void WriteFile(const fs::path& path, const std::string& bytes, fs::perms perms) {
  std::ofstream(path) << bytes;
  fs::permissions(path, perms);
}

class DesktopShareTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DesktopShare::launcher() = [this](const std::vector<std::string>& argv) {
      launched.push_back(argv);
      return true;
    };
    bin = MakeTempDir("kelvora-bin");
    WriteFile(fs::path(bin) / "xdg-open", "#!/bin/sh\nexit 0\n", fs::perms::owner_all);
  }
  void TearDown() override {
    DesktopShare::launcher() = &DesktopShare::Spawn;
    std::error_code ec;
    fs::remove_all(bin, ec);
  }
  fs::path SharedFolder() const { return fs::path(host.dataDir()) / DesktopShare::kFolder; }
  DesktopEnvironment Desktop() const { return {false, ":99", "", "/nonexistent:" + bin}; }

  TestHost host;
  std::string bin;
  std::vector<std::vector<std::string>> launched;
};

TEST_F(DesktopShareTest, OpenerCommandNeedsADisplayAWindowAndAnOpenerOnThePath) {
  const std::string other = MakeTempDir("kelvora-bin2");
  // Not executable: skipped in favour of the next folder's.
  WriteFile(fs::path(other) / "xdg-open", "", fs::perms::owner_read | fs::perms::owner_write);
  const std::string relative = fs::relative(bin, fs::current_path()).string();
  const std::string opener = bin + "/xdg-open";
  struct Case {
    const char* what;
    DesktopEnvironment env;
    bool opens;
  };
  const Case cases[] = {
      {"X11 display", {false, ":99", "", bin}, true},
      {"Wayland display", {false, "", "wayland-0", bin}, true},
      {"a non-executable opener first", {false, ":99", "", other + ":" + bin}, true},
      {"headless run", {true, ":99", "", bin}, false},
      {"no display", {false, "", "", bin}, false},
      {"no opener on the path", {false, ":99", "", other + ":/nonexistent"}, false},
      {"only a relative path entry", {false, ":99", "", relative}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto command = DesktopShare::OpenerCommand("/data/shared", c.env);
    if (c.opens) {
      EXPECT_EQ(command, (std::vector<std::string>{opener, "/data/shared"}));
    } else {
      EXPECT_TRUE(command.empty());
    }
  }
  // A folder named like an option is passed as an absolute path, never as "-...".
  const auto command = DesktopShare::OpenerCommand("-n/../--help", {false, ":99", "", bin});
  ASSERT_EQ(command.size(), 2u);
  EXPECT_EQ(command[1], (fs::current_path() / "--help").string());
  std::error_code ec;
  fs::remove_all(other, ec);
}

TEST(DesktopShareSpawnTest, StartsOnlyAnAbsoluteExecutableWithoutAShell) {
  EXPECT_TRUE(DesktopShare::Spawn({"/bin/true", "/some folder; rm -rf x"}));
  EXPECT_FALSE(DesktopShare::Spawn({"/nonexistent/xdg-open", "/tmp"}));
  EXPECT_FALSE(DesktopShare::Spawn({"true", "/tmp"})) << "looked up on the PATH by OpenerCommand, never here";
  EXPECT_FALSE(DesktopShare::Spawn({}));
}

TEST_F(DesktopShareTest, ShareButtonKeepsAPngOfTheFrameAndStartsNothingHeadless) {
  auto& renderer = host.host().renderer();
  // Something to recognise in the capture: a red square on the left, blue on the right.
  renderer.AddOverlay(0, [](engine::Painter& p) {
    p.FillRect({0, 0, 360, 1280}, engine::Color(1, 0, 0));
    p.FillRect({360, 0, 360, 1280}, engine::Color(0, 0, 1));
  });
  auto& share = engine::GameObject::Create("Share").AddComponent<ShareScript>();
  engine::LogCapture log;
  share.Share();
  host.Seconds(0.7);

  const auto files = FilesIn(SharedFolder());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].extension(), ".png");
  EXPECT_EQ(files[0].filename().string().rfind("Lumetta-", 0), 0u) << files[0];
  auto kept = engine::LoadImageFile(files[0].string());
  ASSERT_TRUE(Succeeded(kept));
  auto frame = renderer.CaptureFrame();
  ASSERT_TRUE(Succeeded(frame));
  ASSERT_EQ(kept->width, frame->width);
  ASSERT_EQ(kept->height, frame->height);
  for (std::size_t i = 0; i < frame->pixels.size(); i += 4) {
    ASSERT_EQ(kept->pixels[i], frame->pixels[i]) << "pixel " << i / 4;
    ASSERT_EQ(kept->pixels[i + 1], frame->pixels[i + 1]) << "pixel " << i / 4;
    ASSERT_EQ(kept->pixels[i + 2], frame->pixels[i + 2]) << "pixel " << i / 4;
  }
  EXPECT_GT(kept->GetPixel(100, 640).r, 0.9f);
  EXPECT_GT(kept->GetPixel(600, 640).b, 0.9f);

  EXPECT_TRUE(DesktopEnvironment::Current().headless);
  EXPECT_TRUE(launched.empty()) << "a headless run opens no file manager";
  EXPECT_EQ(log.Count(GameConfig::Instance()->SHARE_TEXT), 1);
  EXPECT_EQ(log.Count("Share: saved " + files[0].string()), 1);
}

TEST_F(DesktopShareTest, WithADesktopEachShareIsANewFileAndTheFolderIsOpened) {
  const std::string capture = host.dataDir() + "/capture.png";
  engine::Image image{4, 2, std::vector<std::uint8_t>(4 * 2 * 4, 200)};
  ASSERT_TRUE(Succeeded(engine::SavePng(image, capture)));
  const auto first = DesktopShare::Share("look", capture, host.dataDir(), Desktop());
  const auto second = DesktopShare::Share("look", capture, host.dataDir(), Desktop());
  EXPECT_TRUE(first.opened);
  EXPECT_TRUE(second.opened);
  ASSERT_FALSE(first.savedPath.empty());
  EXPECT_NE(first.savedPath, second.savedPath);
  EXPECT_EQ(FilesIn(SharedFolder()).size(), 2u);
  EXPECT_TRUE(Succeeded(engine::LoadImageFile(second.savedPath)));
  const std::vector<std::string> expected{bin + "/xdg-open", fs::absolute(SharedFolder()).string()};
  EXPECT_EQ(launched, (std::vector<std::vector<std::string>>{expected, expected}));
}

TEST_F(DesktopShareTest, NoCaptureToKeepLogsTheTextAndOpensNothing) {
  const std::string corrupt = host.dataDir() + "/corrupt.png";
  WriteFile(corrupt, "not a png", fs::perms::owner_read | fs::perms::owner_write);
  for (const std::string& path : {host.dataDir() + "/missing.png", corrupt}) {
    SCOPED_TRACE(path);
    engine::LogCapture log;
    const auto result = DesktopShare::Share("the text", path, host.dataDir(), Desktop());
    EXPECT_TRUE(result.savedPath.empty());
    EXPECT_FALSE(result.opened);
    EXPECT_EQ(log.Count("the text"), 1);
    EXPECT_TRUE(log.Contains("Share: no capture to keep"));
  }
  EXPECT_TRUE(FilesIn(SharedFolder()).empty());
  EXPECT_TRUE(launched.empty());
}

}  // namespace
}  // namespace kelvora
