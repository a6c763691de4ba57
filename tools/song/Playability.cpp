/*
 * Searches a finished chart for the first spot that asks too much of the player's hands.
 * FindUnplayable goes through the tiles in time order and tests each for near-simultaneous
 * touches, lane overlap, fingers in use and the flight path of a swipe. LaneSpan and FingerTime
 * turn a note into the seconds it occupies a lane and a finger.
 */
#include "tools/song/Playability.h"

#include <array>
#include <cmath>

namespace tf::song {

using chart::NoteKind;

// The tile is centred on its time by its head: the span opens half a tile height of travel before
// note.time and lasts for the tile's whole length.
std::pair<double, double> LaneSpan(const chart::Note& note) {
  const double start = note.time - chart::kTileHeight / 2 / chart::kFallSpeed;
  return {start, start + chart::TileLength(note) / chart::kFallSpeed};
}

double FingerTime(const chart::Note& note) {
  switch (note.kind) {
    case NoteKind::Hold:
      // upScore counts quarter seconds here, so 6 keeps the finger down for 1.5 seconds.
      return note.upScore / 4.0;
    case NoteKind::Swipe:
      return 0.15;
    case NoteKind::Tap:
      break;
  }
  return 0.1;
}

int MaxFingers(const std::string& difficulty) {
  return difficulty == "Hard" ? 3 : 2;
}

std::optional<std::string> FindUnplayable(const std::vector<Tile>& tiles,
                                          const std::string& difficulty) {
  auto at = [&](size_t i, const std::string& what) {
    return "bar " + std::to_string(tiles[i].bar) + ": " + what;
  };
  // Index of the latest tile in each lane. Lanes must be 0 to 3, since they index this array
  // unchecked.
  std::array<std::optional<size_t>, 4> lastInLane;
  for (size_t i = 0; i < tiles.size(); ++i) {
    const chart::Note& n = tiles[i].note;
    // Two touches this close are neither one chord nor one finger after the other.
    for (size_t j = i; j-- > 0 && n.time - tiles[j].note.time < kTooClose;)
      if (n.time - tiles[j].note.time > 1e-6)
        return at(i, "two tiles " +
                         std::to_string(std::lround((n.time - tiles[j].note.time) * 1000)) +
                         " ms apart need one finger at once");
    if (auto prev = lastInLane[n.lane]) {
      const chart::Note& p = tiles[*prev].note;
      if (LaneSpan(n).first < LaneSpan(p).second + kLaneGap)
        return at(i, p.kind == NoteKind::Hold
                         ? "a hold meets the next tile of its lane " + std::to_string(n.lane)
                         : "a tile overlaps the one before it in lane " + std::to_string(n.lane));
    }
    lastInLane[n.lane] = i;

    // Counts the tile itself and earlier ones whose finger is still busy. For a tap at 1.12 s, a
    // tap at 1.00 is over at 1.10, but a swipe at 1.00 lasts to 1.15, making 2 fingers.
    int fingers = 0;
    for (size_t j = 0; j <= i; ++j) {
      const chart::Note& o = tiles[j].note;
      if (o.time <= n.time + 1e-6 && o.time + FingerTime(o) > n.time + 1e-6) ++fingers;
    }
    // Adds the later tiles of the same chord, so a chord that is too large is reported at its
    // first tile.
    for (size_t j = i + 1; j < tiles.size() && tiles[j].note.time - n.time < 1e-6; ++j) ++fingers;
    if (fingers > MaxFingers(difficulty))
      return at(i, std::to_string(fingers) + " fingers needed at once (" + difficulty + " allows " +
                       std::to_string(MaxFingers(difficulty)) + ")");
    if (n.final && fingers > kFinalFingers)
      return at(i, "the final tap needs " + std::to_string(fingers) + " fingers (" +
                       std::to_string(kFinalFingers) + " at most)");

    if (n.kind == NoteKind::Swipe && (n.left || n.right)) {
      const int step = n.left ? -1 : 1;
      for (size_t j = 0; j < tiles.size(); ++j) {
        const chart::Note& o = tiles[j].note;
        // Lanes passed in the swipe's direction: a left swipe from lane 2 gives 1 for lane 1 and 2
        // for lane 0. Tiles behind it come out negative.
        const int crossed = (o.lane - n.lane) * step;
        if (j == i || crossed < 1 || crossed > 2) continue;
        // The window runs from 0.09375 s before the swipe to 0.29375 s after it, so earlier tiles
        // have to be looked at too.
        if (o.time > n.time - kPerfectHalfWidth &&
            o.time < n.time + kSwipeFlight + kPerfectHalfWidth)
          return at(i, std::string("a ") + (n.left ? "left" : "right") +
                           " swipe flies over a tile of lane " + std::to_string(o.lane) +
                           " that is due in the Perfect band");
      }
    }
  }
  return std::nullopt;
}

}  // namespace tf::song
