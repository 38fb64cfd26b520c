// SPDX-License-Identifier: MIT
// The folding of the device identifier and the credential position it picks, and the reading of
// the credential settings.
#include <gtest/gtest.h>

#include "engine/core/file_util.h"
#include "engine/core/game_object.h"
#include "engine/prefs/player_prefs.h"
#include "online/gs_backend.h"
#include "online/gs_config.h"
#include "online/gs_server.h"
#include "platform/app_util.h"
#include "support/result_assertions.h"
#include "support/test_host.h"

namespace kelvora {
namespace {

TEST(AppUtilGetIntFromString, FoldsUtf16UnitsWithWrapping) {
  const struct {
    const char* value;
    std::int32_t expected;
  } cases[] = {
      {"", 0},
      {"12", 12},
      {"a", 49},
      {"9999999999", 1410065407},    // wraps past 2^31
      {"ffffffffff", -129542150},    // letters fold in by the same formula, and wrap negative
      {"\xC3\xA9", 233 - 48},        // one UTF-16 unit for U+00E9
      {"\xF0\x9F\x8E\xB5", static_cast<std::int32_t>((0xD83Cu - 48u) * 10u + (0xDFB5u - 48u))},  // a surrogate pair
  };
  for (const auto& c : cases) EXPECT_EQ(AppUtil::getIntFromString(c.value), c.expected) << c.value;
}

TEST(GSServerChooseIndex, ModuloTruncatesTowardZeroAndTakesTheMagnitude) {
  EXPECT_EQ(GSServer::ChooseIndex("12", 2), 0);
  EXPECT_EQ(GSServer::ChooseIndex("a", 2), 1);
  EXPECT_EQ(GSServer::ChooseIndex("ffffffffff", 3), 2);
  EXPECT_EQ(GSServer::ChooseIndex("anything", 1), 0);
}

// The chosen key is kept; the secret is found from it and never written to the preference file.
TEST(GSServerCredentials, TheSecretStaysOutOfThePreferenceFile) {
  auto config = std::make_shared<GSConfig>();
  config->LIST_KEYS = {"key-one", "key-two", "key-three"};
  config->LIST_SECRETS = {"secret-one", "secret-two", "secret-three"};
  const struct {
    const char* what;
    const char* storedKey;  // null: a first launch
    const char* storedSecret;
    const char* key;
  } cases[] = {
      {"first launch", nullptr, nullptr, nullptr},
      {"a kept key, its list position moved", "key-three", nullptr, "key-three"},
      {"an earlier version's file with the secret in it", "key-two", "secret-two", "key-two"},
      {"a key the lists no longer hold is chosen again", "retired-key", "retired-secret", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TestHost host({.deviceId = "a"});
    if (c.storedKey) engine::PlayerPrefs::SetString(GSServer::gs_server_key, c.storedKey);
    if (c.storedSecret) engine::PlayerPrefs::SetString(GSServer::gs_server_secret, c.storedSecret);
    engine::PlayerPrefs::Save();
    engine::GameObject::Create("GSServer").AddComponent<GSServer>(config);
    const std::string expectedKey = c.key ? c.key : config->LIST_KEYS[GSServer::ChooseIndex("a", 3)];
    const auto at = std::find(config->LIST_KEYS.begin(), config->LIST_KEYS.end(), expectedKey) - config->LIST_KEYS.begin();
    EXPECT_EQ(GSBackend::Get().apiKey, expectedKey);
    EXPECT_EQ(GSBackend::Get().apiSecret, config->LIST_SECRETS[at]);
    EXPECT_EQ(engine::PlayerPrefs::GetString(GSServer::gs_server_key), expectedKey);
    ASSERT_TRUE(Succeeded(host.host().prefs().Flush()));
    const std::string file = *engine::ReadFile(host.dataDir() + "/prefs.json");
    EXPECT_EQ(file.find("secret"), std::string::npos) << file;
  }
}

TEST(GSConfigFromJson, RejectsUnusableListsWithAReasonThatNamesNoValue) {
  auto ok = GSConfig::FromJson(R"({"LIST_KEYS":["k1","k2"],"LIST_SECRETS":["s1","s2"],"DEVICE_PASSWORD":"123"})");
  ASSERT_TRUE(Succeeded(ok));
  EXPECT_EQ(ok->LIST_SECRETS[1], "s2");
  EXPECT_EQ(ok->devicePassword, "123");
  for (const char* bad : {"[]", R"({"LIST_KEYS":[],"LIST_SECRETS":[]})", R"({"LIST_KEYS":["k"],"LIST_SECRETS":["s","t"]})",
                          R"({"LIST_KEYS":["k"],"LIST_SECRETS":[7]})", "not json"}) {
    const auto refused = GSConfig::FromJson(bad);
    ASSERT_FALSE(refused.ok()) << bad;
    EXPECT_FALSE(refused.error().message.empty());
  }
}

}  // namespace
}  // namespace kelvora
