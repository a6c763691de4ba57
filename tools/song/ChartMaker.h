#pragma once
#include <vector>

#include "tools/chart/SongSceneBuilder.h"
#include "tools/song/AbcSource.h"
#include "tools/song/MidiFile.h"
#include "tools/song/Playability.h"
#include "tools/song/SongTimeline.h"

namespace tf::song {

struct MadeChart {
  chart::Chart chart;       // title, composer as the artist, notes in time order
  std::vector<Tile> tiles;  // the same notes with their bars
  int points = 0;           // a perfect play's score
};

// Shortest time between two tiles, by difficulty: about 2, 4 and 7 tiles a second.
double MinTileGap(const std::string& difficulty);

// Makes the chart of the followed voice: a tile on every kept onset (thinned to the difficulty's
// density, long notes kept first), lanes that follow the melody's contour, holds for long notes,
// swipes on notes that fall silent before the next (phrase ends, detached notes), and the final
// note flagged to end the game. Throws SongError naming the file and bar of a pattern it cannot
// make playable, or when a perfect play cannot reach 5 stars.
MadeChart MakeChart(const AbcSource& source, const MidiFile& midi, const SongTimeline& timeline);

}  // namespace tf::song
