#pragma once
#include "platform/scene/ComponentRegistry.h"

namespace tf {

// A vertical list that scrolls inside its own rectangle (the viewport, the object's `size`).
// Its rows are the children of `content`, laid out from the top down in the content's frame;
// the content moves up by `offset` canvas pixels. A finger that moves more than `dragSlop`
// drags the list instead of pressing what it started on; a released drag flies on and slows
// down; the mouse wheel scrolls by `wheelStep` a notch. Rows outside the viewport are neither
// drawn nor hit, and rows across its edge are cut at it.
class ScrollList : public Component {
 public:
  static void Reflect(TypeBuilder<ScrollList>& t) {
    t.Field("content", &ScrollList::content);
    t.Field("paddingBottom", &ScrollList::paddingBottom);
    t.Field("dragSlop", &ScrollList::dragSlop);
    t.Field("wheelStep", &ScrollList::wheelStep);
    t.Field("offset", &ScrollList::offset);
  }
  void Start() override;
  void Update() override;

  // The furthest the content can move up: its lowest row's bottom (plus padding) at the
  // viewport's bottom, 0 when everything fits.
  float MaxOffset() const;
  void SetOffset(float value);
  void ScrollBy(float delta) { SetOffset(offset + delta); }
  // Scrolls the least that brings the object (a row or something in one) wholly into view.
  void ScrollIntoView(const GameObject& object);
  // Canvas pixels per second, set when a drag is let go; slows down in Update.
  void Fling(float velocity) { velocity_ = velocity; }
  void StopFling() { velocity_ = 0; }

  GameObject* content = nullptr;
  float paddingBottom = 20;
  float dragSlop = 24;
  float wheelStep = 120;
  float offset = 0;

 private:
  void Place();
  float baseY_ = 0;
  bool placed_ = false;
  float velocity_ = 0;
};

}  // namespace tf
