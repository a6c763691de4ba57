#pragma once
#include <functional>
#include <vector>

#include "platform/input/Touch.h"

namespace tf {

// The touch list of the current frame, as the window or a script delivered it.
class InputSystem {
 public:
  int TouchCount() const { return static_cast<int>(touches_.size()); }
  const Touch& GetTouch(int i) const { return touches_[static_cast<size_t>(i)]; }
  const std::vector<Touch>& Touches() const { return touches_; }

  // Whether the finger's touch is over an interactive interface widget. Answered once per touch
  // and frame: every tile asks about every touch.
  bool IsPointerOverWidget(int fingerId) const {
    for (size_t i = 0; i < touches_.size(); ++i) {
      if (touches_[i].fingerId != fingerId) continue;
      if (overWidgetAnswers_[i] < 0)
        overWidgetAnswers_[i] = overWidget_ && overWidget_(touches_[i].position) ? 1 : 0;
      return overWidgetAnswers_[i] == 1;
    }
    return false;
  }

  void SetFrameTouches(std::vector<Touch> touches) {
    touches_ = std::move(touches);
    overWidgetAnswers_.assign(touches_.size(), -1);
  }
  void SetWidgetHitTest(std::function<bool(Vec2)> test) { overWidget_ = std::move(test); }

 private:
  std::vector<Touch> touches_;
  std::function<bool(Vec2)> overWidget_;
  mutable std::vector<signed char> overWidgetAnswers_;  // per touch: -1 not asked yet
};

// Turns pointer events (finger down, move, up) into per-frame touches with phases, so that a
// finger that is held still reports Stationary every frame.
class TouchTracker {
 public:
  // `fraction`: when in the coming frame's interval the event happened (Touch::frameFraction).
  void Down(int finger, Vec2 p, float fraction = 0);
  void Move(int finger, Vec2 p, float fraction = 0);
  void Up(int finger, Vec2 p);
  void Cancel(int finger);
  // The touches of the next frame; ended ones are dropped afterwards.
  std::vector<Touch> Collect();
  bool Any() const { return !fingers_.empty(); }

 private:
  struct Finger {
    int id;
    Vec2 position;
    TouchPhase phase;
    bool ended = false;
    float fraction = 0;
    // Released in the frame it was pressed: the Began goes out first, the Ended in the next
    // frame, and the finger is free for a new press at once.
    bool releaseQueued = false;
    Vec2 releasePosition;
  };
  Finger* Get(int finger);
  std::vector<Finger> fingers_;
};

}  // namespace tf
