#include "platform/ui/ScrollList.h"

#include <algorithm>
#include <cmath>

#include "platform/time/GameTime.h"

namespace tf {

void ScrollList::Start() {
  Place();
}

void ScrollList::Place() {
  if (!content) return;
  if (!placed_) {
    baseY_ = content->transform.localPosition.y;
    placed_ = true;
  }
  offset = std::clamp(offset, 0.0f, MaxOffset());
  content->transform.localPosition.y = baseY_ + offset;
}

float ScrollList::MaxOffset() const {
  if (!content) return 0;
  float base = placed_ ? baseY_ : content->transform.localPosition.y;
  bool any = false;
  float lowest = 0;
  for (const Transform* row : content->transform.Children()) {
    const GameObject& o = *row->gameObject;
    if (!o.activeSelf()) continue;
    float bottom = row->localPosition.y - o.size.y / 2;
    lowest = any ? std::min(lowest, bottom) : bottom;
    any = true;
  }
  if (!any) return 0;
  float viewportBottom = -gameObject->size.y / 2;
  return std::max(0.0f, viewportBottom - (base + lowest) + paddingBottom);
}

void ScrollList::SetOffset(float value) {
  offset = value;
  Place();
}

void ScrollList::ScrollIntoView(const GameObject& object) {
  // The object's centre and half height in the viewport's frame, with the content as it is.
  float y = 0;
  const Transform* t = &object.transform;
  for (; t && t != &gameObject->transform; t = t->Parent()) y += t->localPosition.y;
  if (!t) return;  // not in this list
  float half = object.size.y / 2, top = gameObject->size.y / 2;
  if (y + half > top)
    ScrollBy(-(y + half - top));
  else if (y - half < -top)
    ScrollBy(-top - (y - half));
}

void ScrollList::Update() {
  if (velocity_ == 0) return;
  float dt = Time().UnscaledDeltaTime();
  ScrollBy(velocity_ * dt);
  // Friction that halves the speed about every 0.25 s; stops at the ends and when slow.
  velocity_ *= std::exp(-2.8f * dt);
  if (std::abs(velocity_) < 30 || offset <= 0 || offset >= MaxOffset()) velocity_ = 0;
}

}  // namespace tf
