#pragma once
#include <optional>

namespace tf {

// The heard position of one playing source from frequent polls of its mixer offset (seconds of
// a steady clock, the offset and the output's latency read together). A mixer moves the offset
// once per mixed block, and the moment it moves is the moment a block was mixed: the position
// runs on with the clock from there until the next block. But a block is mixed when it is due or
// later (OpenAL Soft's null output looks every 11 ms whether one is due, so its blocks come 0 to
// 11 ms late; under load any thread wakes later still), and the poll sees it up to a poll late.
// So the earliest edge, run on, says where the music is; a later edge is taken when it is ahead
// of it or far behind it (the position went back). The earliest edge's run loses kSlowestDevice
// of its rate, so that a device whose clock is slower than ours is followed without giving up
// the earliest edge at once: late blocks can last for seconds on a busy machine (4.5 s seen on
// the null output), and dropping to the best of them then put the tiles 7 ms behind.
class MixedBlockWatch {
 public:
  explicit MixedBlockWatch(double pitch = 1) : pitch_(pitch) {}

  // A poll at `now`: the source's offset and the output's latency, in seconds.
  void Poll(double now, double offset, double latency);
  // The heard position at `now`; none before a block has been seen, or when none has been
  // mixed for kMaxExtrapolation (the mixer stalled: no guess past that).
  std::optional<double> Heard(double now) const;

  static constexpr double kMaxExtrapolation = 0.05;
  // How much slower than our clock a device may run (sound cards: within 0.01 %).
  static constexpr double kSlowestDevice = 1e-4;
  // An edge this far behind is the position moving back (a loop's end), not a late block: the
  // mixer starved on two busy cores is late by tens of milliseconds and then catches up.
  static constexpr double kJumpBehind = 0.25;
  // After this long without an edge as early as the earliest, the best later one replaces it
  // (a device slower than kSlowestDevice).
  static constexpr double kEdgeAge = 10.0;
  static constexpr double kLateBucket = 1.0;

 private:
  double Run(double since) const { return since * pitch_ * (1 - kSlowestDevice); }

  double pitch_;
  bool polled_ = false;
  double offset_ = 0;
  bool edgeSeen_ = false;
  double edgeAt_ = 0, edgeHeard_ = 0;
  double takenAt_ = 0;    // when the edge became the one followed
  double changedAt_ = 0;  // the last time the offset moved
  struct Late {
    bool seen = false;
    double at = 0, heard = 0;
  };
  Late late_[2];  // the best later edge of the last bucket and of this one
  double lateFrom_ = 0;
};

}  // namespace tf
