#pragma once
#include <functional>

#include "platform/time/MusicPositionFilter.h"

namespace tf {

// What the song clock reads from the music once a frame.
struct MusicReading {
  bool playing = false;
  double heardSeconds = 0;  // the position that reaches the ears now (mixer offset - latency)
  double pitch = 1;
};

// Keeps the play field's scroll on the music. The scroll is the game time during which the
// tiles fell (less the rewinds of a continue), in song seconds: a tile of note time t is on the
// judgement line at scroll t. The song's controller says which music and which "frozen" flag
// to follow; the engine adds each frame's game time to the scroll while the tiles move; the
// window asks, before each frame, for the frame time that brings the scroll to the music that
// is heard (plus the player's audio offset), smoothed so that the tiles move evenly, and at
// once after a stall. Without music playing the frame time is the real one.
class SongClock {
 public:
  using Reader = std::function<MusicReading()>;

  // Follows the music of a song scene; `music` identifies the source for OnMusicCommand.
  void Follow(const void* music, Reader reader, const bool* frozen);
  void Unfollow();
  bool Following() const { return music_ != nullptr; }
  bool Follows(const void* music) const { return music_ && music_ == music; }

  // The followed music was started, stopped, moved or re-pitched; position is where it is set.
  // The scroll at this moment is where that position belongs, unless that is within a
  // fraction of a second of where it already belonged (a resume: the music continues where
  // the tiles are, whatever the mixer's latency made the game read as its position).
  void OnMusicCommand(double positionSeconds);
  // The tiles were moved back by this much song time (a continue).
  void Rewind(double seconds) { scroll_ -= seconds; }
  // The frame's game time, added to the scroll unless the tiles are frozen.
  void Advance(double gameSeconds);

  // The unscaled time to pass to the next frame, measured realDt after the last one at
  // realNow (seconds of a steady clock).
  double FrameSeconds(double realDt, double realNow, float timeScale);
  // The steady clock of realNow, read around each reading of the music: a reading is placed at
  // its own moment, and one that took longer than kMaxReadSeconds (the thread was preempted
  // while reading: its moment is not known) is not used. Without it, readings are taken to be
  // at realNow.
  void SetRealClock(std::function<double()> now) { now_ = std::move(now); }
  static constexpr double kMaxReadSeconds = 0.0003;

  // Positive when the sound reaches the player later than the device says (headphones).
  void SetAudioOffsetMs(double ms) { offset_ = ms / 1000; }
  double Scroll() const { return scroll_; }
  // The song time the tiles should show now, from the last FrameSeconds; for measurements.
  double Target() const { return target_; }
  double HeardEstimate() const { return heard_; }

  // A frame whose real time is longer than this is cut to it while no music plays.
  static constexpr double kMaxFreeFrame = 0.1;
  // A disagreement larger than this is corrected at once; smaller ones over a few frames.
  static constexpr double kJumpSeconds = 0.1;
  // A new anchor within this of the current one is a continuation.
  static constexpr double kContinuitySeconds = 0.25;

 private:
  const void* music_ = nullptr;
  Reader reader_;
  std::function<double()> now_;
  const bool* frozen_ = nullptr;
  MusicPositionFilter filter_;
  double scroll_ = 0;
  bool anchored_ = false;
  double anchor_ = 0;  // scroll - music position
  bool pending_ = false;
  double pendingAnchor_ = 0;
  double offset_ = 0;
  double target_ = 0;
  double heard_ = 0;
};

}  // namespace tf
