/*
 * Converts between screen pixels and world units around the camera's position, with the screen
 * centre as the common origin; camera rotation plays no part.
 */
#include "platform/render/Camera.h"

#include "platform/engine/Engine.h"

namespace tf {

float Camera::PixelsPerUnit() const {
  // orthographicSize is half the visible height: 1000 pixels at size 5 give 100 per unit.
  return engine().ScreenSize().y / 2 / orthographicSize;
}

Vec3 Camera::ScreenToWorldPoint(Vec3 s) const {
  Vec2 screen = engine().ScreenSize();
  float ppu = PixelsPerUnit();
  Vec3 c = transform().Position();
  return {c.x + (s.x - screen.x / 2) / ppu, c.y + (s.y - screen.y / 2) / ppu, s.z};
}

Vec2 Camera::WorldToScreenPoint(Vec3 w) const {
  Vec2 screen = engine().ScreenSize();
  float ppu = PixelsPerUnit();
  Vec3 c = transform().Position();
  return {screen.x / 2 + (w.x - c.x) * ppu, screen.y / 2 + (w.y - c.y) * ppu};
}

}  // namespace tf
