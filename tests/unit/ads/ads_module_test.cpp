// SPDX-License-Identifier: MIT
// House ads: the cached list and its not-clicked entries, the random pick, the popup waiting for
// the home scene and its image, clicks, which entries' images are downloaded again, and the
// cross-promotion cell.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "ads/ads_module.h"
#include "ads/other_games_ads.h"
#include "engine/app/application.h"
#include "engine/core/debug.h"
#include "engine/core/file_util.h"
#include "engine/prefs/player_prefs.h"
#include "engine/render/image.h"
#include "engine/resources/resources.h"
#include "player/user_local_data.h"
#include "scenes/ads_resources.h"
#include "support/result_assertions.h"
#include "support/test_host.h"

namespace kelvora::testing {
namespace {

using Json = nlohmann::json;

Json Entry(int id, const std::string& name, int version = 1) {
  return {{"id", id},
          {"url", "https://store.example/app" + std::to_string(id)},
          {"img_url", "ftp://images.example/" + std::to_string(id) + "-v" + std::to_string(version)},
          {"image_id", "ad" + std::to_string(id)},
          {"name", name},
          {"description", name + " description"},
          {"version", version}};
}

class AdsModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host.host().renderer().SetHeadlessSize(640, 1138));
    RegisterAdsResources(host.host().resources());
    module = AdsModule::Instance();
    ASSERT_NE(module, nullptr);
    module->SetRandomSeed(3);
  }
  // A small PNG at <data folder>/<name>.
  void WriteImage(const std::string& name) {
    engine::Image image;
    image.width = image.height = 4;
    image.pixels.assign(4 * 4 * 4, 200);
    auto png = engine::EncodePng(image);
    ASSERT_TRUE(Succeeded(png));
    ASSERT_TRUE(Succeeded(engine::WriteFileAtomically(host.dataDir() + "/" + name, *png)));
  }

  TestHost host;
  AdsModule* module = nullptr;
};

TEST_F(AdsModuleTest, OnlyNotClickedEntriesWithAnIdAreOffered) {
  EXPECT_EQ(module->getListAds(), Json::array()) << "a fresh install has no house ads";
  EXPECT_FALSE(module->getAds());
  EXPECT_FALSE(module->loadAds());

  Json list = Json::array({Entry(1, "One"), Json{{"name", "no id"}}, Entry(2, "Two"), "not an entry", Entry(3, "Three")});
  module->cacheAds(list);
  EXPECT_EQ(engine::PlayerPrefs::GetString(AdsModule::kListAdsKey), list.dump()) << "stored as its JSON text";
  UserLocalData::Instance()->SetClickAdsID(2, 1);
  const Json kept = module->getListAdsNotClicked();
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0]["id"], 1);
  EXPECT_EQ(kept[1]["id"], 3);

  std::set<int> picked;
  for (int i = 0; i < 60; ++i) picked.insert(module->getAds().value()["id"].get<int>());
  EXPECT_EQ(picked, (std::set<int>{1, 3})) << "both, never the clicked one";

  // A cached text that is not a JSON array reads as no list.
  for (const char* text : {"{\"id\":1}", "[{\"id\":1}", "garbage"}) {
    engine::PlayerPrefs::SetString(AdsModule::kListAdsKey, text);
    EXPECT_EQ(module->getListAds(), Json::array()) << text;
    EXPECT_FALSE(module->getAds());
  }
}

TEST_F(AdsModuleTest, TheOnlyEntryIsAlwaysChosenUntilItIsClicked) {
  module->cacheAds(Json::array({Entry(7, "Seven")}));
  for (int i = 0; i < 10; ++i) EXPECT_EQ(module->getAds().value()["id"], 7);
  WriteImage("ad7.png");
  ASSERT_TRUE(module->loadAds());
  EXPECT_EQ(module->ads_id, 7);
  EXPECT_EQ(module->nameAds->text, "Seven");
  EXPECT_EQ(module->desAds->text, "Seven description");
  module->isOnHomeScene = true;
  host.Seconds(AdsModule::kHomeCheckInterval + 0.1);
  ASSERT_TRUE(module->container->activeSelf());

  module->onClickDownload();
  EXPECT_FALSE(module->container->activeSelf());
  EXPECT_TRUE(UserLocalData::Instance()->IsClickAdsID(7));
  EXPECT_EQ(engine::Application::State().openedUrls, std::vector<std::string>{"https://store.example/app7"});
  EXPECT_FALSE(module->getAds());
  EXPECT_FALSE(module->loadAds());
}

TEST_F(AdsModuleTest, ThePopupWaitsForTheHomeSceneAndItsImage) {
  WriteImage("ad4.png");
  ASSERT_TRUE(module->loadAds(Json::array({Entry(4, "Four")})));
  host.Seconds(3);
  EXPECT_FALSE(module->container->activeSelf()) << "not on the home scene yet";
  module->isOnHomeScene = true;
  host.Seconds(1.1);
  ASSERT_TRUE(module->container->activeSelf());
  EXPECT_TRUE(static_cast<bool>(module->imgAds->sprite));

  // An image that cannot be fetched: the popup stays hidden once home is reached.
  module->hide();
  engine::LogCapture logs;
  ASSERT_TRUE(module->loadAds(Json::array({Entry(5, "Five")})));
  EXPECT_TRUE(logs.Contains("downLoadUrl :: ftp://images.example/5-v1"));
  host.Seconds(2);
  EXPECT_EQ(logs.Count("imgSprite is null"), 1);
  EXPECT_FALSE(module->container->activeSelf());

  // An image name that would leave the data folder is refused the same way.
  Json evil = Entry(6, "Six");
  evil["image_id"] = "../../escape";
  evil["img_url"] = "https://images.example/6";
  logs.Clear();
  ASSERT_TRUE(module->loadAds(Json::array({evil})));
  host.Seconds(2);
  EXPECT_EQ(logs.Count("imgSprite is null"), 1);
  EXPECT_FALSE(engine::FileExists(host.dataDir() + "/../../escape.png"));
}

TEST_F(AdsModuleTest, ImagesAreDownloadedForNewOrChangedEntriesOnly) {
  Json noId = Entry(0, "cached without id");
  noId.erase("id");
  module->cacheAds(Json::array({Entry(1, "same", 1), Entry(2, "changed", 1), noId}));
  Json emptyUrl = Entry(5, "no image");
  emptyUrl["img_url"] = "";
  Json missingId = Entry(0, "missing id");
  missingId.erase("id");
  const Json incoming = Json::array(
      {Entry(1, "same", 1), Entry(2, "changed", 2), Entry(3, "new", 1), Entry(-1, "skipped"), missingId, emptyUrl});
  engine::LogCapture logs;
  module->checkAndDownloadImage(incoming);
  host.Frames(2);
  std::vector<std::string> fetched;
  for (const auto& e : logs.Entries()) {
    const std::string prefix = "Download error :: not an http(s) address :: ";
    if (e.text.rfind(prefix, 0) == 0) fetched.push_back(e.text.substr(prefix.size()));
  }
  EXPECT_EQ(fetched, (std::vector<std::string>{"ftp://images.example/2-v2", "ftp://images.example/3-v1"}));
  EXPECT_EQ(module->getListAds().size(), 3u) << "the cached list is not updated";
}

TEST_F(AdsModuleTest, PromotionCellShowsItsEntryAndRemembersTheClick) {
  engine::GameObject* go = engine::Resources::Instantiate(kOtherGamesAdsResource);
  ASSERT_NE(go, nullptr);
  auto* cell = go->GetComponent<OtherGamesAds>();
  ASSERT_NE(cell, nullptr);
  cell->setInfo(Entry(9, "Nine"));
  EXPECT_EQ(cell->nameText->text, "Nine");
  EXPECT_EQ(cell->desText->text, "Nine description");
  cell->onClickDownload();
  EXPECT_TRUE(UserLocalData::Instance()->IsClickAdsID(9));
  EXPECT_EQ(engine::Application::State().openedUrls.back(), "https://store.example/app9");
  // Mistyped members read as empty rather than failing.
  cell->setInfo(Json{{"id", "9"}, {"name", 5}});
  EXPECT_EQ(cell->ads_id, -1);
  EXPECT_EQ(cell->nameText->text, "");
}

}  // namespace
}  // namespace kelvora::testing
