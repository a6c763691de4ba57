#include "platform/time/MusicPositionFilter.h"

#include <algorithm>

namespace tf {

double MusicPositionFilter::Update(double now, double reading, double rate) {
  if (!valid_ || rate != rate_) {
    valid_ = true;
    origin_ = bucketStart_ = now;
    rate_ = rate;
    previous_ = current_ = reading;
    return reading;
  }
  double base = reading - (now - origin_) * rate_;
  double estimate = std::max(previous_, current_);
  if (base < estimate - kJumpSeconds) {
    previous_ = current_ = base;
    bucketStart_ = now;
  } else if (now - bucketStart_ >= kBucketSeconds) {
    previous_ = current_;
    current_ = base;
    bucketStart_ = now;
  } else {
    current_ = std::max(current_, base);
  }
  return std::max(previous_, current_) + (now - origin_) * rate_;
}

}  // namespace tf
