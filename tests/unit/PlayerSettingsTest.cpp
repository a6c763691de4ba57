// The settings file: defaults, bad files and values (reported once, defaults in memory, the
// file left alone), the offset's clamp, remapped keys, and writing a change.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>

#include "platform/log/PlatformLog.h"
#include "platform/settings/PlayerSettings.h"

namespace tf {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty text.
std::string Read(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class PlayerSettingsFileTest : public testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs running at the same time apart, and the test name keeps
    // the tests of one program apart. The name of a parameterized test contains a slash, so this
    // can be two levels deep, which create_directories allows for.
    dir_ =
        fs::temp_directory_path() / ("tilefall-settings-" + std::to_string(getpid()) + "-" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    log_.SetEcho(false);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path() const { return (dir_ / "settings.json").string(); }
  // The key check accepts every name but "NoSuchKey", so the cases do not depend on which keys
  // really exist. The result holds a pointer to log_ and must not outlive the fixture.
  PlayerSettingsFile Open(const std::string& content) {
    // The temporary stream closes at the end of this statement, so the content is on disk before
    // Load reads it.
    std::ofstream(Path()) << content;
    PlayerSettingsFile f(Path(), &log_, [](const std::string& k) { return k != "NoSuchKey"; });
    f.Load();
    return f;
  }
  fs::path dir_;
  PlatformLog log_;
};

struct BadCase {
  std::string name;
  std::string content;
  PlayerSettings expected;
};
std::ostream& operator<<(std::ostream& o, const BadCase& c) {
  return o << c.name;
}

// The default arguments spell out the expected defaults: full volumes, D F J K and hit errors
// shown. Nothing is clamped here, so an offset of 500 stays 500 until the settings file handles
// it.
PlayerSettings With(int offset, float music = 1, float effects = 1,
                    std::array<std::string, 4> keys = {"D", "F", "J", "K"}, bool hitErrors = true) {
  PlayerSettings s;
  s.audioOffsetMs = offset;
  s.musicVolume = music;
  s.effectsVolume = effects;
  s.laneKeys = keys;
  s.showHitErrors = hitErrors;
  return s;
}

class BadSettings : public PlayerSettingsFileTest, public testing::WithParamInterface<BadCase> {};

TEST_P(BadSettings, ReportedOnceDefaultsInMemoryFileKept) {
  const BadCase& c = GetParam();
  PlayerSettingsFile f = Open(c.content);
  // A bad value costs only its own field. In "VolumeAboveOne" the music volume falls back to 1
  // while the offset of 25 is kept. An offset out of range is clamped instead: 900 gives 300 and
  // not the default 0.
  EXPECT_EQ(f.Get(), c.expected);
  ASSERT_EQ(log_.Lines().size(), 1u);
  EXPECT_NE(log_.Lines()[0].find("settings.json"), std::string::npos) << log_.Lines()[0];
  // Loading must not write the corrected values back, so the player's own text is still there to
  // be mended.
  EXPECT_EQ(Read(Path()), c.content);
}

INSTANTIATE_TEST_SUITE_P(
    Files, BadSettings,
    testing::Values(
        BadCase{"NotJson", "{\"audioOffsetMs\": 40,", With(0)},
        BadCase{"NotAnObject", "[1, 2]", With(0)},
        BadCase{"OffsetNotANumber", R"({"audioOffsetMs": "40", "musicVolume": 0.5})",
                With(0, 0.5f)},
        BadCase{"OffsetClampedHigh", R"({"audioOffsetMs": 900})", With(300)},
        BadCase{"OffsetClampedLow", R"({"audioOffsetMs": -301})", With(-300)},
        BadCase{"VolumeAboveOne", R"({"audioOffsetMs": 25, "musicVolume": 1.5})", With(25)},
        BadCase{"VolumeNegative", R"({"effectsVolume": -0.1, "musicVolume": 0.2})", With(0, 0.2f)},
        BadCase{"ThreeKeys", R"({"laneKeys": ["A", "S", "K"]})", With(0)},
        BadCase{"RepeatedKey", R"({"laneKeys": ["A", "S", "S", "L"]})", With(0)},
        BadCase{"UnknownKey", R"({"laneKeys": ["A", "S", "NoSuchKey", "L"]})", With(0)},
        BadCase{"HitErrorsAsText", R"({"showHitErrors": "false", "musicVolume": 0.5})",
                With(0, 0.5f)},
        BadCase{"HitErrorsAsNumber", R"({"showHitErrors": 0, "audioOffsetMs": 12})", With(12)}),
    [](const auto& info) { return info.param.name; });

TEST_F(PlayerSettingsFileTest, MissingFileGivesTheDefaultsSilently) {
  // No file has been written at this point; SetUp makes just the empty directory.
  PlayerSettingsFile f(Path(), &log_);
  f.Load();
  EXPECT_EQ(f.Get(), PlayerSettings{});
  EXPECT_TRUE(log_.Lines().empty());
  EXPECT_FALSE(fs::exists(Path()));
}

TEST_F(PlayerSettingsFileTest, GoodFileWithRemappedKeys) {
  // The effects volume of 0 is the lowest valid value and must not be taken for a missing or bad
  // one.
  PlayerSettingsFile f = Open(
      R"({"audioOffsetMs": -120, "musicVolume": 0.25, "effectsVolume": 0, "laneKeys": ["A", "S", "K", "L"], "showHitErrors": false})");
  EXPECT_EQ(f.Get(), With(-120, 0.25f, 0, {"A", "S", "K", "L"}, false));
  EXPECT_TRUE(log_.Lines().empty());
}

TEST_F(PlayerSettingsFileTest, AChangeReplacesABadFileAndReadsBack) {
  PlayerSettingsFile f = Open("not json");
  // The offset of 500 is out of range, so Change has to clamp it to 300 both in memory and in what
  // it writes.
  PlayerSettings s = With(500, 0.5f, 0.75f, {"Q", "W", "O", "P"}, false);
  std::string why;
  ASSERT_TRUE(f.Change(s, &why)) << why;
  EXPECT_EQ(f.Get().audioOffsetMs, 300);
  // A second object has nothing in memory from the first, so what it returns was read from the
  // file.
  PlayerSettingsFile again(Path(), &log_);
  again.Load();
  EXPECT_EQ(again.Get(), With(300, 0.5f, 0.75f, {"Q", "W", "O", "P"}, false));
  EXPECT_FALSE(fs::exists(Path() + ".new"));
}

TEST_F(PlayerSettingsFileTest, AChangeThatCannotBeWrittenStillApplies) {
  // The directory "missing" is never created, so the write fails even for root, which a read-only
  // mode would not ensure.
  PlayerSettingsFile f((dir_ / "missing" / "settings.json").string(), &log_);
  f.Load();
  std::string why;
  EXPECT_FALSE(f.Change(With(40), &why));
  EXPECT_FALSE(why.empty());
  // The player's change holds for the running game although Change returned false.
  EXPECT_EQ(f.Get().audioOffsetMs, 40);
}

}  // namespace
}  // namespace tf
