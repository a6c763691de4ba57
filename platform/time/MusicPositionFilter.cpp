#include "platform/time/MusicPositionFilter.h"

#include <algorithm>

namespace tf {

double MusicPositionFilter::Update(double now, double reading, double rate) {
  if (!valid_ || rate != rate_) {
    valid_ = true;
    origin_ = bucketStart_ = now;
    rate_ = rate;
    previous_ = current_ = reading;
    behind_ = false;
    return reading;
  }
  double base = reading - (now - origin_) * rate_;
  double estimate = std::max(previous_, current_);
  if (base < estimate - kJumpSeconds) {
    // Far behind: the music went back, or the reading is stale (the mixer's thread had no core
    // either and has not caught up yet). Only a device that plays on from there is followed.
    if (behind_ && reading > behindReading_) {
      previous_ = current_ = base;
      bucketStart_ = now;
      behind_ = false;
    } else {
      behind_ = true;
      behindReading_ = reading;
    }
    return estimate + (now - origin_) * rate_;
  }
  behind_ = false;
  if (now - bucketStart_ >= kBucketSeconds) {
    previous_ = current_;
    current_ = base;
    bucketStart_ = now;
  } else {
    current_ = std::max(current_, base);
  }
  return std::max(previous_, current_) + (now - origin_) * rate_;
}

}  // namespace tf
