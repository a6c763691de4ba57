#pragma once

namespace tf {

// A smooth estimate of where the music is, from readings that an audio mixer only updates once
// per mixed block (OpenAL Soft: every 23 ms) and that are read at arbitrary moments. Between
// readings the position runs with the real clock at the playback rate; a reading can only be
// late (the block it reports was mixed a while ago), so the estimate follows the freshest
// reading of the last 0.6 s (two buckets of 0.3 s each): a device that runs
// a little slower than our clock, or that stalled, is followed within that time. A reading far
// behind the estimate starts over once the next reading shows the music playing on from there
// (a seek backwards, a device that stalled); a single one is a stale reading (the whole process
// waited for a core and the mixer has not caught up yet), and the tiles do not stop for it.
class MusicPositionFilter {
 public:
  // The estimated position at realSeconds, given a reading taken then; rate is the pitch.
  double Update(double realSeconds, double reading, double rate);
  // The next reading starts a new estimate.
  void Reset() { valid_ = false; }
  bool Valid() const { return valid_; }
  double Rate() const { return rate_; }
  // The estimate at realSeconds without a new reading.
  double Estimate(double realSeconds) const {
    return (previous_ > current_ ? previous_ : current_) + (realSeconds - origin_) * rate_;
  }

  // Readings further than this behind the estimate are a jump, not a late reading.
  static constexpr double kJumpSeconds = 0.08;
  static constexpr double kBucketSeconds = 0.3;

 private:
  bool valid_ = false;
  double origin_ = 0;  // real time of the first reading
  double rate_ = 1;
  // The freshest readings, as positions at origin_: of the last full bucket and of this one.
  double previous_ = 0;
  double current_ = 0;
  double bucketStart_ = 0;
  bool behind_ = false;  // the last reading was far behind
  double behindReading_ = 0;
};

}  // namespace tf
