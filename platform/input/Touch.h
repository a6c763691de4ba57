#pragma once
#include "platform/core/Math.h"

namespace tf {

enum class TouchPhase { Began, Moved, Stationary, Ended, Canceled };

struct Touch {
  int fingerId = 0;
  Vec2 position;  // screen pixels, origin bottom left, y up
  TouchPhase phase = TouchPhase::Began;
  // When the event happened, as a fraction of the frame's interval: 0 at the previous frame's
  // time (where the tiles still are while the frame reads its touches), 1 at this frame's.
  float frameFraction = 0;
};

}  // namespace tf
