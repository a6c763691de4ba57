#include "platform/time/SongClock.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tf {

void SongClock::Follow(const void* music, Reader reader, const bool* frozen) {
  music_ = music;
  reader_ = std::move(reader);
  frozen_ = frozen;
  filter_.Reset();
  scroll_ = 0;
  anchored_ = pending_ = false;
}

void SongClock::Unfollow() {
  music_ = nullptr;
  reader_ = nullptr;
  frozen_ = nullptr;
  filter_.Reset();
}

void SongClock::OnMusicCommand(double position) {
  pending_ = true;
  pendingAnchor_ = scroll_ - position;
  filter_.Reset();
}

void SongClock::Advance(double gameSeconds) {
  if (music_ && frozen_ && !*frozen_) scroll_ += gameSeconds;
}

double SongClock::FrameSeconds(double realDt, double realNow, float timeScale) {
  realDt = std::max(realDt, 0.0);
  const double free = std::min(realDt, kMaxFreeFrame);
  if (!music_ || !reader_ || timeScale <= 0 || (frozen_ && *frozen_)) return free;
  double readStart = now_ ? now_() : realNow;
  MusicReading m = reader_();
  double readEnd = now_ ? now_() : realNow;
  if (!m.playing || m.pitch <= 0) {
    filter_.Reset();
    return free;
  }
  if (pending_) {
    if (!anchored_ || std::abs(pendingAnchor_ - anchor_) > kContinuitySeconds)
      anchor_ = pendingAnchor_;
    anchored_ = true;
    pending_ = false;
  }
  if (!anchored_) {
    // Music that plays without a command seen (it started before the follow): where it is.
    anchor_ = scroll_ - m.heardSeconds;
    anchored_ = true;
  }
  // A reading taken later than realNow is ahead of the music at realNow by as much: it is placed
  // at its moment (the filter keeps the freshest readings, so one misplaced ahead would hold
  // the tiles early for a while).
  if (readEnd - readStart <= kMaxReadSeconds || !filter_.Valid() || m.pitch != filter_.Rate()) {
    double readAt = (readStart + readEnd) / 2;
    heard_ = filter_.Update(readAt, m.heardSeconds, m.pitch) + (realNow - readAt) * m.pitch;
  } else {
    heard_ = filter_.Estimate(realNow);
  }
  // Song seconds and scroll seconds run alike: the game speeds up with the pitch.
  target_ = anchor_ + heard_ - offset_;
  double wanted = (target_ - scroll_) / timeScale;
  double error = wanted - realDt;
  if (std::abs(error) > kJumpSeconds) return std::clamp(wanted, 0.0, 2.0);
  // Small disagreements are taken up over a few frames so that the motion stays even; tiles
  // that are ahead may wait a frame for the sound.
  return realDt + std::clamp(error, -realDt, realDt);
}

}  // namespace tf
