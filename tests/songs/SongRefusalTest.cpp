// The song generator's refusals: small ABC sources, each with one fault, and the message that
// must name the file and the bar or line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tools/song/PreparedSong.h"
#include "tools/song/SongRules.h"

namespace {

namespace fs = std::filesystem;

// The settings of one ABC source. The defaults make a song the generator accepts, so a test
// changes only the fields that carry its fault.
struct Song {
  std::string difficulty = "Easy";
  std::string follow = "1";
  std::string preview = "3";
  std::string dates = "1770-1827";
  int program = 0;
  // The last bar sounds for just an eighth, so the default plays 59 x 2 s + 0.25 s, about 118 s,
  // well inside the allowed 60 to 150 s.
  int bars = 60;                   // 2 s each at 120 quarters a minute
  std::string filler;              // one bar of the followed voice; by difficulty when empty
  std::string fault;               // replaces bar 5 of the followed voice
  std::string theme = "+4 +3 +5";  // C E G c
  std::string clashOk;             // a %%tilefall-clash-ok line's bars, or none
  // The last bar, both voices struck short: the final tap stops the music.
  std::string ending = "c z7|", bassEnding = "C, z7|";
  bool accompanied = true;
  bool withFollowLine = true;

  // Builds the header, then one line of music per voice. Expected messages quote line numbers
  // (preview 7, theme 8, clash-ok 9, music 17), so a line added or moved here changes them.
  std::string Text() const {
    // Both fillers hold eight eighths and begin C E G c, so the default theme is heard from bar 1.
    // Easy gets four notes a bar, the others eight.
    std::string bar = filler.empty() ? (difficulty == "Easy" ? "C2E2G2c2|" : "CEGc cGEC|") : filler;
    std::string melody, bass;
    for (int i = 1; i <= bars; ++i) {
      // The fault wins over the ending, so a song needs more than five bars to have both. The bass
      // keeps its C in bar 5, which is what a clashing fault there sounds against.
      melody += i == 5 && !fault.empty() ? fault : i == bars ? ending : bar;
      bass += i == bars ? bassEnding : "C,8|";
    }
    std::string t = "X:1\nT:Test Song\nC:Someone\n%%tilefall-dates " + dates +
                    "\n%%tilefall-difficulty " + difficulty + "\n";
    // Leaving the line out altogether, rather than writing it empty, is what brings out the
    // refusal of a missing setting.
    if (withFollowLine) t += "%%tilefall-follow " + follow + "\n";
    t += "%%tilefall-preview " + preview + "\n";
    if (!theme.empty()) t += "%%tilefall-theme " + theme + "\n";
    if (!clashOk.empty()) t += "%%tilefall-clash-ok " + clashOk + "\n";
    t += "M:4/4\nL:1/8\nQ:1/4=120\nK:C\n";
    t += "V:1\n%%MIDI program " + std::to_string(program) + "\n";
    if (accompanied) t += "V:2\n%%MIDI program 0\n";
    // Each bar already ends in "|", so the added "]" completes the closing bar line "|]".
    t += "[V:1] " + melody + "]\n";  // line 17 without a clash-ok line
    if (accompanied) t += "[V:2] " + bass + "]\n";
    return t;
  }
};

// Any name other than Easy or Medium counts as Hard.
int IndexOf(const std::string& difficulty) {
  return difficulty == "Easy" ? 1 : difficulty == "Medium" ? 2 : 3;
}

// Writes a song to a temporary folder, runs the generator on it and turns a refusal into text that
// a test can compare.
class SongRefusalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's folders.
    dir_ = fs::temp_directory_path() / ("tilefall-song-test-" + std::to_string(getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The error message, or "" when the song is accepted.
  std::string Make(const std::string& name, const Song& song, int index = 0) {
    // The name becomes the file name quoted in the messages, so renaming a case means changing its
    // expected text as well.
    const fs::path path = dir_ / (name + ".abc");
    // The unnamed stream closes at the end of this statement, so the whole text is on disk before
    // PrepareSong opens it.
    std::ofstream(path) << song.Text();
    try {
      // Index 0 means the one that fits the difficulty; a case passes another to make the two
      // disagree.
      tf::song::PrepareSong(path.string(), index ? index : IndexOf(song.difficulty),
                            (dir_ / "work").string());
    } catch (const tf::song::SongError& e) {
      // Only SongError counts as a refusal; any other exception escapes and fails the test.
      return e.what();
    }
    return "";
  }
  fs::path dir_;
};

// Shows that the unchanged song passes on each difficulty, without which a refusal below could not
// be put down to the fault.
TEST_F(SongRefusalTest, SoundSongsOfEachDifficultyAreAccepted) {
  for (const char* difficulty : {"Easy", "Medium", "Hard"}) {
    Song song;
    song.difficulty = difficulty;
    EXPECT_EQ(Make(std::string("fine-") + difficulty, song), "") << difficulty;
  }
}

// The same B over C is refused in the "clash" row below; here the mark on bar 5 is the only
// difference.
TEST_F(SongRefusalTest, AClashMarkedAsMeantIsAccepted) {
  Song song;
  song.fault = "B8|";
  song.clashOk = "5";
  EXPECT_EQ(Make("marked-clash", song), "");
}

TEST_F(SongRefusalTest, FaultsAreRefusedWithFileAndPlace) {
  struct Case {
    std::string name;
    Song song;
    int index;  // 0: the song's difficulty's first index
    std::string expected;
  };
  // Applies a change to a fresh default song, so a row shows nothing but its fault.
  auto with = [](auto change) {
    Song s;
    change(s);
    return s;
  };
  // In the first row C2E2G2c2d2 is ten eighths, or five quarters in a bar of four. Its message
  // calls the replaced bar "Bar 4", while other rows call the same bar 5.
  const std::vector<Case> cases = {
      {"long-bar", with([](Song& s) { s.fault = "C2E2G2c2d2|"; }), 0,
       "long-bar.abc:17: Track 1 Bar 4 has 5 time units"},
      {"unparsable", with([](Song& s) { s.fault = "C2 ]] &x G2c2|"; }), 0, "unparsable.abc:17:"},
      {"no-follow", with([](Song& s) { s.withFollowLine = false; }), 0,
       "no-follow.abc: no %%tilefall-follow"},
      {"unknown-voice", with([](Song& s) { s.follow = "3"; }), 0,
       "unknown-voice.abc: %%tilefall-follow names voice \"3\""},
      {"bad-dates", with([](Song& s) { s.dates = "1770"; }), 0,
       "bad-dates.abc: %%tilefall-dates must be birth-death years"},
      {"bad-preview", with([](Song& s) { s.preview = "three"; }), 0,
       "bad-preview.abc:7: %%tilefall-preview must be a bar number"},
      {"preview-past-end", with([](Song& s) { s.preview = "70"; }), 0,
       "preview-past-end.abc: %%tilefall-preview bar 70 starts after the song's end"},
      {"wrong-difficulty", Song{}, 2,
       "wrong-difficulty.abc: difficulty Easy disagrees with build index 2, which is Medium"},
      {"violin-too-low", with([](Song& s) {
         // The default notes C, E and G lie within the violin's range; only the C, at the end of
         // the bar falls below G3.
         s.program = 40;
         s.fault = "C2E2G2C,2|";
       }),
       0,
       "violin-too-low.abc: bar 5: voice 1 (violin, program 40) plays C3, outside its range "
       "G3..G7"},
      {"too-short", with([](Song& s) { s.bars = 10; }), 0,
       "too-short.abc: the song plays 18.2 s; a song is 60.0 to 150.0 s long"},
      {"too-long", with([](Song& s) { s.bars = 80; }), 0, "too-long.abc: the song plays 158.2 s"},
      {"alone", with([](Song& s) { s.accompanied = false; }), 0, "alone.abc: no accompaniment"},
      {"few-points", with([](Song& s) {
         // One note a bar gives too few tiles for the points. As the melody then only repeats c,
         // the theme must be a step of 0, or the song would have a second fault.
         s.filler = "c2z6|";
         s.theme = "0";
       }),
       0, "5 stars on Easy need 400"},
      {"no-theme", with([](Song& s) { s.theme = ""; }), 0, "no-theme.abc: no %%tilefall-theme"},
      {"bad-theme", with([](Song& s) { s.theme = "up a third"; }), 0,
       "bad-theme.abc:8: %%tilefall-theme must be the theme's steps in semitones"},
      {"theme-not-played", with([](Song& s) { s.theme = "+4 +3 +4"; }), 0,
       "theme-not-played.abc:8: the followed voice 1 never plays the theme's opening (+4 +3 +4); "
       "the nearest, at bar 1, breaks off after 2 of 3 steps: bar 1 goes G4 to C5, +5 where the "
       "theme has +4"},
      {"clash", with([](Song& s) { s.fault = "B8|"; }), 0,
       "clash.abc: bar 5: on beat 1 the followed voice's B4 clashes with C3 of voice 2 (a major "
       "seventh): change the notes, or mark the bar %%tilefall-clash-ok 5 if it is meant"},
      {"stale-clash-mark", with([](Song& s) { s.clashOk = "7"; }), 0,
       "stale-clash-mark.abc: bar 7 is marked %%tilefall-clash-ok but has no clash on the beat"},
      {"bad-clash-mark", with([](Song& s) { s.clashOk = "5-3"; }), 0,
       "bad-clash-mark.abc:9: %%tilefall-clash-ok must be bar numbers or ranges"},
      {"held-ending", with([](Song& s) {
         // Both voices hold eight eighths of 0.25 s, so the sound lasts 2.0 s past the start of
         // the final tile.
         s.ending = "c8|";
         s.bassEnding = "C,8|";
       }),
       0,
       "held-ending.abc: bar 60: the music goes on 2.0 s after the final tile, whose tap stops "
       "it"},
      {"accompaniment-after-the-end", with([](Song& s) { s.bassEnding = "C,2 G,,2 C,4|"; }), 0,
       "accompaniment-after-the-end.abc: bar 60: the music goes on 1.0 s after the final tile"},
      {"three-on-easy", with([](Song& s) { s.fault = "[CEG]8|"; }), 0,
       "three-on-easy.abc: bar 5: 3 notes at once need 3 fingers (Easy allows 2)"},
      {"three-on-medium", with([](Song& s) {
         // The chord of the row above again, since Medium has the same limit of two fingers as
         // Easy.
         s.difficulty = "Medium";
         s.fault = "[CEG]8|";
       }),
       0, "three-on-medium.abc: bar 5: 3 notes at once need 3 fingers (Medium allows 2)"},
      {"four-on-hard", with([](Song& s) {
         // Four notes still fit the four lanes, so it is the finger limit that refuses them; the
         // fifth note of the next row exceeds the lanes themselves.
         s.difficulty = "Hard";
         s.fault = "[CEGc]8|";
       }),
       0, "four-on-hard.abc: bar 5: 4 notes at once need 4 fingers (Hard allows 3)"},
      {"five-at-once", with([](Song& s) {
         s.difficulty = "Hard";
         s.fault = "[CEGce]8|";
       }),
       0, "five-at-once.abc: bar 5: 5 notes at once in the followed voice; the field has 4 lanes"},
      {"chords-in-one-lane", with([](Song& s) {
         // Three fingers are allowed on Hard, but two chords of three in four lanes share at least
         // two lanes, and these follow each other after only 0.25 s.
         s.difficulty = "Hard";
         s.fault = "[CEG][CEG][CEG][CEG] [CEG][CEG][CEG][CEG]|";
       }),
       0, "chords-in-one-lane.abc: bar 5: a tile would overlap another in its lane"},
  };
  for (const Case& c : cases) {
    // An accepted song gives "", which contains none of the expected texts, so a fault that slips
    // through fails its row.
    const std::string message = Make(c.name, c.song, c.index);
    EXPECT_NE(message.find(c.expected), std::string::npos)
        << c.name << ": got \"" << message << "\", wanted \"" << c.expected << "\"";
  }
}

}  // namespace
