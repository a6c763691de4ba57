#include "platform/time/MixedBlockWatch.h"

namespace tf {

void MixedBlockWatch::Poll(double now, double offset, double latency) {
  if (polled_ && offset != offset_) {
    double heard = offset - latency;
    double predicted = edgeHeard_ + Run(now - edgeAt_);
    if (!edgeSeen_ || heard >= predicted || heard < predicted - kJumpBehind) {
      edgeSeen_ = true;
      edgeAt_ = takenAt_ = now;
      edgeHeard_ = heard;
    } else {
      // The best later edge of the last one or two seconds: the one to follow if the earliest
      // ages (an older one would be ahead of a device that is that slow).
      if (now - lateFrom_ >= kLateBucket) {
        late_[0] = late_[1];
        late_[1] = Late{};
        lateFrom_ = now;
      }
      Late& l = late_[1];
      if (!l.seen || heard > l.heard + Run(now - l.at)) l = Late{true, now, heard};
      if (now - takenAt_ > kEdgeAge) {
        const Late& best =
            !late_[0].seen || late_[0].heard + Run(now - late_[0].at) < l.heard + Run(now - l.at)
                ? l
                : late_[0];
        edgeAt_ = best.at;
        edgeHeard_ = best.heard;
        takenAt_ = now;
      }
    }
    changedAt_ = now;
  }
  polled_ = true;
  offset_ = offset;
}

std::optional<double> MixedBlockWatch::Heard(double now) const {
  if (!edgeSeen_ || now - changedAt_ > kMaxExtrapolation) return std::nullopt;
  return edgeHeard_ + Run(now - edgeAt_);
}

}  // namespace tf
