#pragma once
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/input/Touch.h"

namespace tf {

class Engine;
class GameController;
class OverlapDetector;

// Measures, in the window, how far the music is from the tiles: it plays the song scene by
// itself (a finger on every tile as it reaches the judgement line: taps, holds kept to their
// end, swipes in an accepted direction), optionally pauses and resumes, misses a tile and
// continues, or stalls the main thread once; and it records the music's heard position each
// frame and the moment each tile crosses the middle of the "Perfect!" band. At the end it
// writes one line per tile (its note time, the music's position then, the difference) and a
// summary. The music's true position at a moment is the freshest reading around it over the
// whole run (readings can only be late), not what the game's clock estimated.
class ClockProbe {
 public:
  struct Options {
    std::string output;   // the per-tile file
    double pauseAt = -1;  // song time of a pause (resumed 1 s later)
    double missAt = -1;   // song time after which one tile is let through, then continued
    double stallAt = -1;  // song time of one 300 ms sleep of the main thread
  };
  explicit ClockProbe(Options options) : o_(std::move(options)) {}

  // Touches of the probe's fingers for the next frame (added to the window's).
  std::vector<Touch> BeforeFrame(Engine& engine, double realNow);
  // Records the frame that was run for realNow; the music is read at readAt.
  void AfterFrame(Engine& engine, double realNow, double readAt);
  // The song has ended (the results are up): writes the file; false when it cannot.
  bool Finished() const { return finished_; }
  bool Write(std::string& summary) const;

 private:
  struct Tracked {
    double noteTime = 0;
    double lastY = 0;
    double lastReal = -1;
    bool crossed = false;
    bool gone = false;  // destroyed: followed by the fall of the live tiles
    int finger = -1;
    int phase = 0;  // frames since the finger came down
    Vec2 start;
  };
  struct Sample {
    double real, heard, pitch;
    int segment;
    double estimate;  // the game clock's
  };
  struct Crossing {
    double noteTime, real;
    int segment;
    std::string phase;
  };
  int FreeFinger(const std::set<int>& taken) const;
  double SongTime(Engine& engine) const;
  static std::vector<Touch> Slotted(std::vector<Touch> touches);

  Options o_;
  GameController* controller_ = nullptr;
  bool started_ = false;
  bool finished_ = false;
  std::map<OverlapDetector*, Tracked> tiles_;
  std::vector<Sample> samples_;
  std::vector<Crossing> crossings_;
  int segment_ = 0;
  double lastBase_ = 0, lastPitch_ = 0;
  bool lastPlaying_ = false;
  std::string phase_ = "play";
  double pausedAt_ = -1;
  bool paused_ = false, pauseDone_ = false;
  bool missing_ = false, missDone_ = false, continued_ = false;
  OverlapDetector* missed_ = nullptr;
  bool stalled_ = false;
  std::vector<Touch> releases_;
  std::string failure_;
};

}  // namespace tf
