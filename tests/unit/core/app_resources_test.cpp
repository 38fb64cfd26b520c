// SPDX-License-Identifier: MIT
// Application facts, device language and id, resources by path and prefabs.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/app/application.h"
#include "engine/core/file_util.h"
#include "engine/resources/resources.h"
#include "support/result_assertions.h"
#include "support/test_host.h"

using namespace engine;

namespace {

TEST(ApplicationTest, OpenUrlAcceptsOnlyWebAddresses) {
  kelvora::testing::TestHost host;
  EXPECT_TRUE(Application::OpenURL("https://kelvora.example/rate"));
  EXPECT_TRUE(Application::OpenURL("HTTP://kelvora.example"));
  EXPECT_FALSE(Application::OpenURL("file:///etc/passwd"));
  EXPECT_FALSE(Application::OpenURL("javascript:alert(1)"));
  EXPECT_FALSE(Application::OpenURL("market://details?id=x"));
  EXPECT_EQ(Application::State().openedUrls.size(), 2u);
}

TEST(ApplicationTest, LanguageNamesFromLocales) {
  const std::pair<const char*, const char*> cases[] = {
      {"vi_VN.UTF-8", "Vietnamese"}, {"vi", "Vietnamese"}, {"Vietnamese", "Vietnamese"}, {"en_US", "English"},
      {"C", "English"},              {"fr_FR@euro", "French"}, {"xx_YY", "Unknown"}};
  for (auto& [locale, name] : cases) EXPECT_EQ(LanguageNameFromLocale(locale), name) << locale;
}

TEST(ApplicationTest, DeviceIdIsStableForAnInstallation) {
  const std::string dir = kelvora::testing::MakeTempDir();
  const std::string first = LoadOrCreateDeviceId(dir);
  EXPECT_EQ(first.size(), 32u);
  EXPECT_EQ(LoadOrCreateDeviceId(dir), first);
  const std::string other = kelvora::testing::MakeTempDir();
  EXPECT_NE(LoadOrCreateDeviceId(other), first);
  std::filesystem::remove_all(dir);
  std::filesystem::remove_all(other);
}

TEST(ResourcesTest, TextAssetsByPathAndRefusedPaths) {
  const std::string content = kelvora::testing::MakeTempDir();
  std::filesystem::create_directories(content + "/Level");
  ASSERT_TRUE(Succeeded(WriteFileAtomically(content + "/Level/42.json", "{\"notes\":[]}")));
  ASSERT_TRUE(Succeeded(WriteFileAtomically(content + "/Level/44.txt", "later")));
  kelvora::testing::TestHost host({.contentDir = content});
  EXPECT_EQ(Resources::LoadText("Level/42"), "{\"notes\":[]}");
  EXPECT_EQ(Resources::LoadText("Level/43"), std::nullopt);
  for (const char* bad : {"../etc/passwd", "/etc/passwd", "Level/../../x", "Level//42", ""}) {
    EXPECT_EQ(Resources::LoadText(bad), std::nullopt) << bad;
  }
  auto request = Resources::Store().LoadTextAsync("Level/44");
  EXPECT_FALSE(request->isDone());  // read on a worker, delivered on a later frame
  for (int i = 0; i < 100 && !request->isDone(); ++i) host.Frames(1);
  ASSERT_TRUE(request->isDone());
  EXPECT_EQ(request->text(), "later");
  std::filesystem::remove_all(content);
}

TEST(ResourcesTest, PrefabsAreBuiltFreshEachTimeAndDataAssetsShared) {
  kelvora::testing::TestHost host;
  int built = 0;
  Resources::Store().RegisterPrefab("Toast", [&](Transform* parent) -> GameObject& {
    ++built;
    return GameObject::Create("Toast", parent);
  });
  auto* a = Resources::Instantiate("Toast");
  auto* b = Resources::Instantiate("Toast");
  ASSERT_TRUE(a && b);
  EXPECT_NE(a, b);
  EXPECT_EQ(built, 2);
  EXPECT_EQ(Resources::Instantiate("Missing"), nullptr);
  Resources::Store().RegisterAsset<std::string>("Greeting", [] { return std::make_shared<std::string>("xin chào"); });
  EXPECT_EQ(Resources::Load<std::string>("Greeting"), Resources::Load<std::string>("Greeting"));
  EXPECT_EQ(Resources::Load<int>("Greeting"), nullptr);
}

TEST(HostTest, HeadlessRunQuitsAfterTheGivenTime) {
  const std::string dir = kelvora::testing::MakeTempDir();
  HostOptions o;
  o.headless = true;
  o.dataDir = dir;
  o.quitAfter = 1.0;
  auto host = Host::Create(o);
  ASSERT_TRUE(Succeeded(host));
  EXPECT_EQ((*host)->Run(), 0);
  EXPECT_EQ((*host)->runtime().time().frameCount, 60u);
  o.fps = 0;
  const auto noFrameRate = Host::Create(o);
  ASSERT_FALSE(noFrameRate.ok());
  EXPECT_NE(noFrameRate.error().message.find("frame rate"), std::string::npos);
  o.fps = 60;
  o.inputScript = "{\"t\": 1}";
  const auto badScript = Host::Create(o);
  ASSERT_FALSE(badScript.ok());
  EXPECT_NE(badScript.error().message.find("line 1"), std::string::npos);
  std::filesystem::remove_all(dir);
}

}  // namespace
