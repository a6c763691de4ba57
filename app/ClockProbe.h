#pragma once
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Scripts/AutoPlay/AutoPlayer.h"
#include "platform/input/Touch.h"

namespace tf {

class Engine;
class GameController;
class OverlapDetector;

// Measures, in the window, how far the music is from the tiles: the perfect player plays the
// song scene (AutoPlayer), and the probe optionally pauses and resumes, has it let a tile through
// and continues, or stalls the main thread once; and it records the music's heard position each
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
  explicit ClockProbe(Options options);

  // Touches of the player's fingers for the next frame of `dt` seconds (added to the window's).
  std::vector<Touch> BeforeFrame(Engine& engine, double realNow, double dt);
  // Records the frame that was run for realNow; the music is read between two readings of
  // `clock` (the same clock as realNow), and not used when those are far apart (the thread was
  // preempted: the moment of the reading is not known).
  void AfterFrame(Engine& engine, double realNow, const std::function<double()>& clock);
  static constexpr double kMaxReadSeconds = 0.0003;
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
  };
  struct Sample {
    double real, heard, pitch;
    int segment;
  };
  // Every frame while the music plays, for TILEFALL_PROBE_FRAMES: where the clock put the
  // tiles against the music.
  struct Frame {
    double at;  // the frame's moment
    bool read;  // the music reading after it was not preempted
    double readAt, heard, pitch;
    int segment;
    double estimate;  // the clock's heard position for the frame's moment
    double target, scroll;
  };
  struct Crossing {
    double noteTime, real;
    int segment;
    std::string phase;
  };
  double SongTime(Engine& engine) const;

  Options o_;
  AutoPlayer player_;
  GameController* controller_ = nullptr;
  bool finished_ = false;
  std::map<OverlapDetector*, Tracked> tiles_;
  std::vector<Sample> samples_;
  bool dumpFrames_ = false;
  std::vector<Frame> frames_;
  std::vector<Crossing> crossings_;
  int segment_ = 0;
  double lastBase_ = 0, lastPitch_ = 0;
  bool lastPlaying_ = false;
  std::string phase_ = "play";
  double pausedAt_ = -1;
  bool paused_ = false, pauseDone_ = false;
  bool missDone_ = false, continued_ = false;
  bool stalled_ = false;
  std::string failure_;
};

}  // namespace tf
