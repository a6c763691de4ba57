#pragma once
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/input/Touch.h"
#include "platform/scene/Scene.h"

namespace tf {

class Engine;
class GameController;
class OverlapDetector;
class Transform;

// The song scenes' judgement line: the middle of the "Perfect!" band (world y), which a tile's
// origin crosses at its note time.
inline constexpr float kJudgementLineY = -2.45f;
// The transform that falls: a swipe tile's touch area is a child of the tile it flies off.
Transform& FallingTransform(OverlapDetector& tile);

// A perfect player for the song scenes. It plays through the input like a person: it presses the
// start button, and puts a finger on each tile at the moment the tile's origin crosses the middle
// of the "Perfect!" band (the touch's place in the frame says when), holds a hold until its hold
// time is full, swipes a swipe in a direction it takes. It never uses more fingers at once than
// the song's difficulty allows a person (Hard 3, Easy and Medium 2): a tile that would need one
// more is left alone and logged. A game it played in is marked, so that its result is neither
// saved nor uploaded; a small "AUTOPLAY" badge says so on the screen.
class AutoPlayer {
 public:
  void SetOn(bool on) { on_ = on; }
  bool On() const { return on_; }
  // The next tile due is left alone (it fails the game; after a continue it is played).
  void LetNextTileThrough() { letThrough_ = true; }
  bool FingersDown() const { return !fingers_.empty(); }
  // The player's touches for the coming frame of `dt` seconds (before the time scale). Off, it
  // only lifts the fingers it still has down.
  std::vector<Touch> Collect(Engine& engine, double dt);

  // The fingers' ids: those of a touch screen's first fingers, apart from the keyboard's (5-8)
  // and a script's taps (9).
  static constexpr int kFirstFinger = 1;
  static constexpr int kFingers = 4;
  static constexpr float kSwipePixels = 40;

 private:
  enum class Kind { Tap, Hold, Swipe };
  struct Finger {
    int id = 0;
    ObjectId tile;
    Kind kind = Kind::Tap;
    Vec2 start, swipeTo;
    bool swiped = false;
  };
  void SetUp(Scene& scene);
  OverlapDetector* TileOf(const Finger& f) const;

  bool on_ = false;
  bool letThrough_ = false;
  Scene* scene_ = nullptr;
  ObjectId badge_;
  GameController* controller_ = nullptr;
  int maxFingers_ = 2;
  std::vector<Finger> fingers_;
  std::unordered_set<uint64_t> refused_;  // tiles a finger was refused for, by object id
  std::vector<OverlapDetector*> tiles_;   // the scene's tiles as of its version tilesVersion_
  uint64_t tilesVersion_ = 0;
  int startFinger_ = 0;  // the start button's press, released in the next frame
  bool reported_ = false;
  Vec2 startAt_;
};

}  // namespace tf
