#pragma once
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/core/Json.h"

namespace tf::chart {

// Geometry shared by the chart tool and the scenes it makes (world units, seconds).
inline constexpr float kFallSpeed = 8;         // tiles fall this fast at time scale 1
inline constexpr float kPerfectLine = -2.45f;  // middle of the "Perfect!" band
inline constexpr float kTileWidth = 1.9f;
inline constexpr float kTileHeight = 3;
inline constexpr float kLaneX[4] = {-3, -1, 1, 3};

enum class NoteKind { Tap, Hold, Swipe };

struct Note {
  double time = 0;  // seconds after the start control, when the tile crosses kPerfectLine
  int lane = 0;     // 0..3, left to right
  NoteKind kind = NoteKind::Tap;
  int upScore = 0;  // hold tiles: points of a full hold (hold time upScore / 4 s)
  bool left = false, right = false, up = false, down = false;  // swipe directions
  bool last = false;                                           // speeds the game up when tapped
  bool final = false;                                          // completes the song when tapped
};

struct Chart {
  std::string title;
  std::string artist;
  double bpm = 120;
  std::vector<Note> notes;
};

class ChartError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads and checks a chart: lanes, kinds, directions, one "last" and one "final" tap tile
// (the final one the latest note), and no two tiles of one lane overlapping.
// `allowOverlap` keeps overlapping tiles (test scenes that put two tiles under one touch).
Chart ParseChart(const Json& doc, bool allowOverlap = false);
Chart LoadChart(const std::string& path, bool allowOverlap = false);

// The tile's length along its lane: a hold stays under the finger while it falls its hold time.
float TileLength(const Note& note);
// World y of a tile's origin at the start, so that it crosses the perfect line on its note.
float StartY(const Note& note);

// A song scene: the template's objects (play field, panels, controller, sounds) plus one object
// per note. `musicPath` is the clip of the object "GameMusic"; `songIndex` picks the difficulty
// label shown before the start.
Json BuildSongScene(const Chart& chart, const Json& sceneTemplate, const std::string& musicPath,
                    int songIndex);

}  // namespace tf::chart
