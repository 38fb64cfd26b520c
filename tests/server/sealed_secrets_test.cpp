// SPDX-License-Identifier: MIT
// Secrets at rest: API key secrets and the URL-signing key are stored sealed with a key kept in a
// file outside the database; a database from before sealing is sealed at start and keeps working;
// a missing or foreign key file stops the start with a reason.
#include <sys/stat.h>

#include "engine/core/file_util.h"
#include "server_fixture.h"

namespace kelvora::server::testing {
namespace {

using SealedSecrets = ServerFixture;

unsigned ModeOf(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

TEST_P(SealedSecrets, TheDatabaseHoldsNoSecretInTheClear) {
  auto store = OpenStore();
  auto secrets = store->ApiKeySecrets();
  ASSERT_TRUE(secrets.ok());
  ASSERT_EQ(secrets->size(), 1u);
  const std::string& stored = (*secrets)[0].second;
  EXPECT_TRUE(IsSealed(stored)) << stored;
  EXPECT_EQ(stored.find(apiSecret_), std::string::npos);
  EXPECT_EQ(OpenSealedSecret(SecretsKey(), stored), apiSecret_);
  auto urlKey = store->GetSetting("url_key");
  ASSERT_TRUE(urlKey.ok() && *urlKey);
  EXPECT_TRUE(IsSealed(**urlKey));
  // Requests signed with the secret the operator was given still verify.
  Session s = Register("signer");
  EXPECT_FALSE(s.token.empty());
  EXPECT_EQ(ModeOf(DefaultSecretsKeyFile(dbUrl_)), 0600u);
}

TEST_P(SealedSecrets, ADatabaseFromBeforeSealingIsSealedAtStartAndKeepsItsSecrets) {
  Session listener = Register("listener");
  const std::string clearUrlKey = RandomHex(32);
  {
    auto store = OpenStore();
    ASSERT_TRUE(store->InsertApiKey("oldkey000001", "oldsecretoldsecretoldsecret00001", now_.load()).ok());
    auto sealedUrlKey = store->GetSetting("url_key");
    ASSERT_TRUE(sealedUrlKey.ok() && *sealedUrlKey);
    ASSERT_TRUE(store->ReplaceSetting("url_key", **sealedUrlKey, clearUrlKey).ok());
  }
  server_.reset();
  StartServer();

  auto store = OpenStore();
  auto secrets = store->ApiKeySecrets();
  ASSERT_TRUE(secrets.ok());
  for (const auto& [key, stored] : *secrets) EXPECT_TRUE(IsSealed(stored)) << key;
  auto urlKey = store->GetSetting("url_key");
  ASSERT_TRUE(urlKey.ok() && *urlKey);
  EXPECT_EQ(OpenSealedSecret(SecretsKey(), **urlKey), clearUrlKey);

  // The old key pair still signs, and audio addresses handed out before still verify.
  apiKey_ = "oldkey000001";
  apiSecret_ = "oldsecretoldsecretoldsecret00001";
  EXPECT_EQ(Post("/v1/authenticate", {{"userName", "listener"}, {"password", "123"}}).status, 200);
  const std::string expires = std::to_string(now_.load() + 600);
  const std::string name = "audio/nova_first-light.mp3";
  Reply audio = client_->Send("GET", "/files/" + name + "?expires=" + expires + "&sig=" +
                                         HmacSha256Hex(clearUrlKey, name + "\n" + expires), "");
  EXPECT_EQ(audio.status, 200);
  EXPECT_EQ(audio.body, audio_);
}

TEST_P(SealedSecrets, AMissingOrForeignKeyFileStopsTheStartWithAReason) {
  server_.reset();
  const fs::path copy = dir_ / "keys" / "copy.key";
  fs::create_directories(copy.parent_path());
  fs::copy_file(DefaultSecretsKeyFile(dbUrl_), copy);
  auto start = [&](const fs::path& keyFile) {
    ServerOptions options;
    options.database = dbUrl_;
    options.filesDir = (dir_ / "files").string();
    options.secretsKeyFile = keyFile.string();
    options.accessLog = [](const std::string&) {};
    return Server::Start(options);
  };
  EXPECT_TRUE(start(copy).ok());

  auto missing = start(dir_ / "keys" / "gone.key");
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().message.find("gone.key"), std::string::npos) << missing.error().message;
  EXPECT_NE(missing.error().message.find("missing"), std::string::npos) << missing.error().message;
  EXPECT_FALSE(fs::exists(dir_ / "keys" / "gone.key")) << "a new key must not replace the one the secrets need";

  WriteText(dir_ / "keys" / "other.key", RandomHex(kSealKeyBytes) + "\n");
  auto foreign = start(dir_ / "keys" / "other.key");
  ASSERT_FALSE(foreign.ok());
  EXPECT_NE(foreign.error().message.find("does not open"), std::string::npos) << foreign.error().message;

  WriteText(dir_ / "keys" / "bad.key", "not a key\n");
  auto malformed = start(dir_ / "keys" / "bad.key");
  ASSERT_FALSE(malformed.ok());
  EXPECT_NE(malformed.error().message.find("64 hex digits"), std::string::npos) << malformed.error().message;
}

TEST_P(SealedSecrets, InitMakesAnOwnerOnlyKeyWhereItIsTold) {
  const std::string db = "sqlite:" + (dir_ / "fresh.db").string();
  const fs::path key = dir_ / "private" / "server.key";
  ASSERT_TRUE(InitDatabase(db, key.string()).ok());
  EXPECT_EQ(ModeOf(key), 0600u);
  EXPECT_EQ(ModeOf(key.parent_path()), 0700u);
  EXPECT_FALSE(fs::exists(DefaultSecretsKeyFile(db)));
  // A key created later seals with the same file; again init keeps it.
  auto pair = CreateApiKey(db, key.string());
  ASSERT_TRUE(pair.ok()) << pair.error().message;
  const std::string before = *engine::ReadFile(key.string());
  ASSERT_TRUE(InitDatabase(db, key.string()).ok());
  EXPECT_EQ(*engine::ReadFile(key.string()), before);
}

INSTANTIATE_TEST_SUITE_P(Engines, SealedSecrets, ::testing::Values(DbEngine::Sqlite, DbEngine::Postgres), DbEngineName);

}  // namespace
}  // namespace kelvora::server::testing
