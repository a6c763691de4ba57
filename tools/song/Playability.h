#pragma once
#include <optional>
#include <string>
#include <vector>

#include "tools/chart/SongSceneBuilder.h"

namespace tf::song {

// Play-field timing in seconds, from the tile geometry (8 units per second).
inline constexpr double kPerfectHalfWidth = 0.75 / 8;  // half the "Perfect!" band (-3.2 .. -1.7)
inline constexpr double kLaneGap = 0.2 / 8;            // free lane between two tiles of one lane
inline constexpr double kTooClose = 0.09;              // closer than this, two tiles are one touch
inline constexpr double kSwipeFlight = 0.2;            // a swiped tile crosses lanes this long
inline constexpr int kFinalFingers = 2;  // the final tap, which ends the game, on any difficulty

struct Tile {
  chart::Note note;
  int bar = 1;  // for messages: the bar of the followed voice that holds the note
};

// The span of a tile's lane that it covers as it passes the perfect line (start, end), seconds.
std::pair<double, double> LaneSpan(const chart::Note& note);
// How long a tile keeps a finger busy from its judgement moment.
double FingerTime(const chart::Note& note);
int MaxFingers(const std::string& difficulty);

// The first pattern that a good player cannot play, as "bar N: ...", or nothing. Tiles are in
// time order.
std::optional<std::string> FindUnplayable(const std::vector<Tile>& tiles,
                                          const std::string& difficulty);

}  // namespace tf::song
