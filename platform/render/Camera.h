#pragma once
#include "platform/scene/ComponentRegistry.h"

namespace tf {

// Orthographic camera: `orthographicSize` world units from the centre to the top of the screen.
class Camera : public Component {
 public:
  static void Reflect(TypeBuilder<Camera>& t) {
    t.Field("orthographicSize", &Camera::orthographicSize);
    t.Field("backgroundColor", &Camera::backgroundColor);
  }
  float orthographicSize = 8;
  Color backgroundColor{0.05f, 0.05f, 0.1f, 1};

  // Screen pixels (origin bottom left, y up) to world units, at depth 0.
  Vec3 ScreenToWorldPoint(Vec3 screen) const;
  Vec2 WorldToScreenPoint(Vec3 world) const;
  float PixelsPerUnit() const;
};

}  // namespace tf
