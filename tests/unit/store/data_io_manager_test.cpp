// SPDX-License-Identifier: MIT
// DataIOManager on a real data folder: file names by key, whole replacement, the shape check,
// damaged and overwritten-in-place files, unsafe keys and DeleteAll.
#include "core/data_io_manager.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/core/debug.h"
#include "engine/core/file_util.h"
#include "engine/serial/nrbf.h"
#include "support/result_assertions.h"
#include "support/test_host.h"

namespace kelvora {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;
using Floats = std::vector<float>;

class DataIOManagerTest : public ::testing::Test {
 protected:
  DataIOManager& store() { return DataIOManager::GetInstance(); }
  std::string File(const std::string& name) const { return host_.dataDir() + "/" + name; }
  std::string Bytes(const std::string& name) const { return engine::ReadFile(File(name)).value_or("<missing>"); }
  static std::string AsText(const std::vector<std::uint8_t>& b) { return std::string(b.begin(), b.end()); }
  static Strings Numbered(int n) {
    Strings out;
    for (int i = 0; i < n; ++i) out.push_back("song_" + std::to_string(i));
    return out;
  }
  testing::TestHost host_;
};

TEST_F(DataIOManagerTest, FileNamesByKey) {
  ASSERT_TRUE(Succeeded(store().Save(Strings{"a"}, "list_all_songs_from_server")));
  ASSERT_TRUE(Succeeded(store().Save(Strings{"b"}, "")));
  ASSERT_TRUE(Succeeded(store().Save(Strings{"c"})));
  EXPECT_TRUE(fs::exists(File("list_all_songs_from_server.dat")));
  EXPECT_TRUE(fs::exists(File(".dat")));
  EXPECT_TRUE(fs::exists(File("gamedata.dat")));
  EXPECT_EQ(store().Load<Strings>(""), Strings{"b"});
  EXPECT_EQ(store().Load<Strings>(), Strings{"c"});
  EXPECT_EQ(DataIOManager::FilePath(std::nullopt), File("gamedata.dat"));
}

TEST_F(DataIOManagerTest, ShorterListReplacesALongerOneWhole) {
  ASSERT_TRUE(Succeeded(store().Save(Numbered(10), "log_GSLogCoin")));
  ASSERT_TRUE(Succeeded(store().Save(Numbered(3), "log_GSLogCoin")));
  EXPECT_EQ(store().Load<Strings>("log_GSLogCoin"), Numbered(3));
  // Nothing of the older record is left behind after the new one.
  EXPECT_EQ(Bytes("log_GSLogCoin.dat"), AsText(engine::serial::EncodeStringList(Numbered(3))));
}

TEST_F(DataIOManagerTest, FileOverwrittenInPlaceStillLoadsItsFirstRecord) {
  // What a writer that never shortens its file leaves: a new record, then the old one's tail.
  std::string bytes = AsText(engine::serial::EncodeStringList(Numbered(3)));
  const std::string longer = AsText(engine::serial::EncodeStringList(Numbered(10)));
  ASSERT_LT(bytes.size(), longer.size());
  bytes += longer.substr(bytes.size());
  ASSERT_TRUE(Succeeded(engine::WriteFileAtomically(File("k.dat"), bytes)));
  EXPECT_EQ(store().Load<Strings>("k"), Numbered(3));
}

TEST_F(DataIOManagerTest, NeverSavedKeyLoadsNothingAndLeavesNoFile) {
  EXPECT_EQ(store().Load<Strings>("list_new_songs_from_server"), std::nullopt);
  EXPECT_EQ(store().Load<Floats>("list_new_songs_from_server"), std::nullopt);
  EXPECT_FALSE(fs::exists(File("list_new_songs_from_server.dat")));
}

TEST_F(DataIOManagerTest, EachShapeLoadsOnlyAsItself) {
  const Floats beats = {0.5f, 1.0f, 1.25f, -0.0f, 3.4028235e38f};
  ASSERT_TRUE(Succeeded(store().Save(beats, "song42")));
  EXPECT_EQ(store().Load<Strings>("song42"), std::nullopt);
  const auto loaded = store().Load<Floats>("song42");
  ASSERT_TRUE(loaded.has_value());
  ASSERT_EQ(loaded->size(), beats.size());
  for (std::size_t i = 0; i < beats.size(); ++i)
    EXPECT_EQ(std::bit_cast<std::uint32_t>((*loaded)[i]), std::bit_cast<std::uint32_t>(beats[i])) << i;

  ASSERT_TRUE(Succeeded(store().Save(Strings{"x", "Bài hát"}, "names")));
  EXPECT_EQ(store().Load<Floats>("names"), std::nullopt);
  EXPECT_EQ(store().Load<Strings>("names"), (Strings{"x", "Bài hát"}));
  ASSERT_TRUE(Succeeded(store().Save(Strings{}, "empty")));
  EXPECT_EQ(store().Load<Strings>("empty"), Strings{});
}

TEST_F(DataIOManagerTest, CutShortOrForeignFilesLoadAsNothing) {
  const std::string whole = AsText(engine::serial::EncodeStringList(Numbered(5)));
  for (std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{17}, whole.size() / 2, whole.size() - 1}) {
    ASSERT_TRUE(Succeeded(engine::WriteFileAtomically(File("cut.dat"), whole.substr(0, cut))));
    EXPECT_EQ(store().Load<Strings>("cut"), std::nullopt) << "cut at " << cut;
    EXPECT_TRUE(fs::exists(File("cut.dat")));  // a damaged file stays until the next save
  }
  ASSERT_TRUE(Succeeded(engine::WriteFileAtomically(File("cut.dat"), "{\"format\":\"json\"}")));
  EXPECT_EQ(store().Load<Strings>("cut"), std::nullopt);
  ASSERT_TRUE(Succeeded(store().Save(Strings{"mended"}, "cut")));
  EXPECT_EQ(store().Load<Strings>("cut"), Strings{"mended"});
}

TEST_F(DataIOManagerTest, KeysThatWouldLeaveTheFolderAreRefused) {
  fs::create_directory(File("sub"));
  for (const std::string& key : std::vector<std::string>{"../escape", "sub/inner", "a\\b", std::string("nul\0x", 5)}) {
    const engine::Status saved = store().Save(Strings{"x"}, key);
    EXPECT_FALSE(saved.ok()) << key;
    EXPECT_EQ(store().Load<Strings>(key), std::nullopt) << key;
  }
  EXPECT_FALSE(fs::exists(fs::path(host_.dataDir()).parent_path() / "escape.dat"));
  EXPECT_FALSE(fs::exists(File("sub/inner.dat")));
}

TEST_F(DataIOManagerTest, SaveFailureGoesBackToTheCaller) {
  fs::create_directory(File("blocked.dat"));  // a folder where the file should go
  const engine::Status saved = store().Save(Strings{"x"}, "blocked");
  ASSERT_FALSE(saved.ok());
  EXPECT_NE(saved.error().message, "");
  EXPECT_EQ(store().Load<Strings>("blocked"), std::nullopt);
}

TEST_F(DataIOManagerTest, DeleteAllRemovesOnlyListFilesDirectlyInTheFolder) {
  ASSERT_TRUE(Succeeded(store().Save(Strings{"a"}, "one")));
  ASSERT_TRUE(Succeeded(store().Save(Floats{1}, "two")));
  ASSERT_TRUE(Succeeded(engine::WriteFileAtomically(File("notes.data.txt"), "x")));
  ASSERT_TRUE(Succeeded(engine::WriteFileAtomically(File("keep.json"), "{}")));
  fs::create_directory(File("MusicData"));
  ASSERT_TRUE(Succeeded(engine::WriteFileAtomically(File("MusicData/deep.dat"), "x")));
  engine::LogCapture log;
  store().DeleteAll();
  EXPECT_FALSE(fs::exists(File("one.dat")));
  EXPECT_FALSE(fs::exists(File("two.dat")));
  EXPECT_FALSE(fs::exists(File("notes.data.txt")));  // ".dat" anywhere in the name
  EXPECT_TRUE(fs::exists(File("keep.json")));
  EXPECT_TRUE(fs::exists(File("MusicData/deep.dat")));
  EXPECT_TRUE(log.Contains("File :: " + File("keep.json")));
  EXPECT_TRUE(log.Contains("File :: " + File("one.dat")));
}

// A data folder whose own path holds ".dat" must keep its other files.
TEST(DataIOManagerFolderTest, DeleteAllLooksAtTheNameNotTheFolder) {
  const std::string dir = testing::MakeTempDir("kelvora.data");
  {
    testing::TestHost host({.dataDir = dir});
    ASSERT_TRUE(Succeeded(engine::WriteFileAtomically(dir + "/keep.json", "{}")));
    ASSERT_TRUE(Succeeded(DataIOManager::GetInstance().Save(Strings{"a"}, "one")));
    DataIOManager::GetInstance().DeleteAll();
    EXPECT_TRUE(fs::exists(dir + "/keep.json"));
    EXPECT_FALSE(fs::exists(dir + "/one.dat"));
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace kelvora
