// The check that a chart is playable: patterns a good player cannot play, each in a few tiles.
#include <gtest/gtest.h>

#include "tools/song/Playability.h"

namespace {

using tf::chart::NoteKind;
using tf::song::FindUnplayable;
using tf::song::Tile;

// The default bar is why the expected messages below begin with "bar 2". The kind is left at the
// default of a new Tile.
Tile Tap(double time, int lane, int bar = 2) {
  Tile t;
  t.note.time = time;
  t.note.lane = lane;
  t.bar = bar;
  return t;
}
// The cases with an upScore of 8 count on the hold still being down at 2 s, one second after it
// starts.
Tile Hold(double time, int lane, int upScore) {
  Tile t = Tap(time, lane);
  t.note.kind = NoteKind::Hold;
  t.note.upScore = upScore;
  return t;
}
// Sets both flags on an ordinary tap; the cases use it to reach the stricter finger limit of the
// song's end.
Tile Final(double time, int lane) {
  Tile t = Tap(time, lane);
  t.note.last = t.note.final = true;
  return t;
}
// With neither side given the swipe goes up, so Swipe(1, 2, false, false) is an up swipe in lane
// 2.
Tile Swipe(double time, int lane, bool left, bool right) {
  Tile t = Tap(time, lane);
  t.note.kind = NoteKind::Swipe;
  t.note.left = left;
  t.note.right = right;
  t.note.up = !left && !right;
  return t;
}

// Runs each pattern through FindUnplayable, which gives a message for an unplayable chart and no
// value for a playable one.
TEST(PlayabilityTest, PatternsAreJudged) {
  struct Case {
    const char* name;
    std::vector<Tile> tiles;
    std::string difficulty;
    std::string expected;  // "" for playable
  };
  // Many rows come in pairs on either side of a rule. In one lane, taps 0.41 s apart pass and 0.3
  // s apart do not; a left swipe at 1 s hits a neighbour due at 1.1 s but not one due at 1.32 s.
  // Three fingers pass on Hard and fail on Medium, yet the final tap allows two even on Hard. The
  // tiles of a row are listed in order of time.
  const std::vector<Case> cases = {
      {"taps in turn", {Tap(1, 0), Tap(1.5, 1), Tap(2, 0)}, "Easy", ""},
      {"a chord of two", {Tap(1, 0), Tap(1, 2)}, "Easy", ""},
      {"one lane, just apart", {Tap(1, 1), Tap(1.41, 1)}, "Easy", ""},
      {"a flam",
       {Tap(1, 0), Tap(1.05, 2)},
       "Hard",
       "bar 2: two tiles 50 ms apart need one finger at once"},
      {"one lane, too close",
       {Tap(1, 1), Tap(1.3, 1)},
       "Hard",
       "bar 2: a tile overlaps the one before it in lane 1"},
      {"a hold meets its lane",
       {Hold(1, 1, 4), Tap(2.2, 1)},
       "Hard",
       "bar 2: a hold meets the next tile of its lane 1"},
      {"a hold and a tap beside it", {Hold(1, 1, 4), Tap(1.5, 2)}, "Easy", ""},
      {"three fingers on Easy",
       {Hold(1, 0, 8), Tap(2, 1), Tap(2, 2)},
       "Easy",
       "bar 2: 3 fingers needed at once (Easy allows 2)"},
      {"three fingers on Medium",
       {Hold(1, 0, 8), Hold(1.5, 1, 8), Tap(2, 2)},
       "Medium",
       "bar 2: 3 fingers needed at once (Medium allows 2)"},
      {"three fingers on Hard", {Hold(1, 0, 8), Tap(2, 1), Tap(2, 2)}, "Hard", ""},
      {"four fingers on Hard",
       {Hold(1, 0, 8), Hold(1.5, 1, 8), Tap(2, 2), Tap(2, 3)},
       "Hard",
       "bar 2: 4 fingers needed at once (Hard allows 3)"},
      {"the final tap with two holds on Hard",
       {Hold(1, 0, 8), Hold(1.5, 1, 8), Final(2, 2)},
       "Hard",
       "bar 2: the final tap needs 3 fingers (2 at most)"},
      {"the final tap with one hold on Hard", {Hold(1, 0, 8), Final(2, 2)}, "Hard", ""},
      {"a left swipe over a due tile",
       {Swipe(1, 2, true, false), Tap(1.1, 1)},
       "Easy",
       "bar 2: a left swipe flies over a tile of lane 1 that is due in the Perfect band"},
      {"a right swipe over a tile two lanes on",
       {Swipe(1, 1, false, true), Tap(1.25, 3)},
       "Hard",
       "bar 2: a right swipe flies over a tile of lane 3"},
      {"a left swipe off the edge", {Swipe(1, 0, true, false), Tap(1.1, 1)}, "Easy", ""},
      {"a swipe whose flight is over", {Swipe(1, 2, true, false), Tap(1.32, 1)}, "Easy", ""},
      {"an up swipe between tiles",
       {Swipe(1, 2, false, false), Tap(1.1, 1), Tap(1.2, 3)},
       "Hard",
       ""},
  };
  for (const Case& c : cases) {
    const auto problem = FindUnplayable(c.tiles, c.difficulty);
    // Playable rows need their own branch: an empty text is found in any message, so the search
    // below would pass them whatever the answer. In that search a missing problem becomes "",
    // which contains no expected message, so a fault that goes unnoticed fails the row.
    if (c.expected.empty())
      EXPECT_FALSE(problem) << c.name << ": " << problem.value_or("");
    else
      EXPECT_NE(problem.value_or("").find(c.expected), std::string::npos)
          << c.name << ": got \"" << problem.value_or("(playable)") << "\"";
  }
}

}  // namespace
