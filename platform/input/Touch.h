#pragma once
#include "platform/core/Math.h"

namespace tf {

enum class TouchPhase { Began, Moved, Stationary, Ended, Canceled };

struct Touch {
  int fingerId = 0;
  Vec2 position;  // screen pixels, origin bottom left, y up
  TouchPhase phase = TouchPhase::Began;
};

}  // namespace tf
