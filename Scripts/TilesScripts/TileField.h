#pragma once
#include <cstddef>
#include <unordered_map>

namespace tf {

class Engine;
class OverlapDetector;
class Transform;

// The frame the tiles fall in. A tile whose falling object is a child of the frame stands still
// in it: the frame moves down once a frame by the tiles' fall, instead of every tile moving
// itself, and the physics world (which keeps its colliders in the frame's coordinates) moves
// only what moves relative to the tiles. The tiles' world positions are those of tiles that
// move themselves: one that did not fall in a frame (its update skipped, or the game stopped
// by a tile before it) is moved up by the frame's fall.
class TileField {
 public:
  TileField() = default;
  ~TileField();
  TileField(const TileField&) = delete;
  TileField& operator=(const TileField&) = delete;

  // At the tile's start: whether its falling object falls with the frame (the first tile's
  // parent is the frame; physics frames may be switched off). Otherwise it moves itself.
  bool Join(OverlapDetector& tile, Transform& falling);
  void Leave(OverlapDetector& tile, const Transform* falling);
  // The tile falls `distance` world units this frame. False when it has to move itself: it
  // is turned, or another tile fell by another distance this frame.
  bool Fall(OverlapDetector& tile, Transform& falling, float distance);

 private:
  void Finish();

  Engine* engine_ = nullptr;
  Transform* frame_ = nullptr;
  bool refused_ = false;
  std::unordered_map<const Transform*, OverlapDetector*> members_;  // by falling object
  long long frameCount_ = -1;
  float distance_ = 0;
  size_t fell_ = 0;
  bool pending_ = false;  // the frame's move is due after the updates
  bool placed_ = false;
  double exactY_ = 0;  // the frame's height before rounding
  float placedY_ = 0;  // as it was set
};

}  // namespace tf
