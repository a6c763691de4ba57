/*
 * Gathers pointer events between frames and reports them as touches with phases. Down, Move and Up
 * edit the entry that Get finds; Collect sends one touch per finger id and builds the list that
 * the next frame starts from.
 */
#include "platform/input/InputSystem.h"

#include <algorithm>

namespace tf {

// Skips entries that are finished or waiting for their release, so a finger pressed again gets a
// second entry behind the old one.
TouchTracker::Finger* TouchTracker::Get(int finger) {
  for (auto& f : fingers_)
    if (f.id == finger && !f.ended && !f.releaseQueued) return &f;
  return nullptr;
}

void TouchTracker::Down(int finger, Vec2 p, float fraction) {
  if (Get(finger)) return;
  fingers_.push_back({finger, p, TouchPhase::Began, false, fraction, false, {}});
}

void TouchTracker::Move(int finger, Vec2 p, float fraction) {
  if (Finger* f = Get(finger)) {
    f->position = p;
    // A move in the frame of the press updates the position but leaves the Began and its fraction.
    if (f->phase != TouchPhase::Began) {
      f->phase = TouchPhase::Moved;
      f->fraction = fraction;
    }
  }
}

void TouchTracker::Up(int finger, Vec2 p) {
  if (Finger* f = Get(finger)) {
    // A press and release within one frame still shows its Began first (where it was pressed).
    if (f->phase == TouchPhase::Began) {
      f->releaseQueued = true;
      f->releasePosition = p;
    } else {
      f->position = p;
      f->phase = TouchPhase::Ended;
      f->ended = true;
    }
  }
}

void TouchTracker::Cancel(int finger) {
  if (Finger* f = Get(finger)) {
    f->phase = TouchPhase::Canceled;
    f->ended = true;
  }
}

std::vector<Touch> TouchTracker::Collect() {
  std::vector<Touch> out;
  std::vector<int> seen;
  std::vector<Finger> next;
  for (auto& f : fingers_) {
    // One touch per finger per frame; a queued release waits for the next frame.
    if (std::find(seen.begin(), seen.end(), f.id) != seen.end()) {
      // Tap and press again within one frame: the first Collect gives Began, the second Ended, the
      // third the new Began.
      next.push_back(f);
      continue;
    }
    seen.push_back(f.id);
    out.push_back({f.id, f.position, f.phase, f.fraction});
    if (f.releaseQueued) {
      next.push_back({f.id, f.releasePosition, TouchPhase::Ended, true, 0, false, {}});
    } else if (!f.ended) {
      Finger kept = f;
      kept.phase = TouchPhase::Stationary;
      kept.fraction = 0;
      next.push_back(kept);
    }
  }
  fingers_ = std::move(next);
  return out;
}

}  // namespace tf
