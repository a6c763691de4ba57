#pragma once
#include <string>

#include "platform/core/Math.h"

namespace tf {

enum class TextAlign { Left, Center, Right };

// Drawing in screen pixels with the origin at the top left (y down), as the window sees it.
class Draw2D {
 public:
  virtual ~Draw2D() = default;
  virtual Vec2 Size() const = 0;
  virtual void Clear(Color c) = 0;
  virtual void FillRect(Rect r, Color c, float radius = 0) = 0;
  virtual void FillGradient(Rect r, Color top, Color bottom, float radius = 0) = 0;
  virtual void StrokeRect(Rect r, Color c, float width, float radius = 0) = 0;
  virtual void FillCircle(Vec2 centre, float radius, Color c) = 0;
  virtual void FillPolygon(const Vec2* points, int count, Color c) = 0;
  virtual void DrawImage(const std::string& path, Rect r, Color tint, float rotationDeg = 0) = 0;
  virtual void DrawText(const std::string& text, Rect box, float sizePx, Color c, TextAlign align,
                        bool bold) = 0;
};

// Something drawn over the scene that takes every touch while it is active (a full-screen
// advertisement).
class Overlay {
 public:
  virtual ~Overlay() = default;
  virtual bool Active() const = 0;
  // Touch positions in screen pixels, origin bottom left, y up.
  virtual void HandleTouch(int fingerId, Vec2 position, bool began, bool ended) = 0;
  virtual void Draw(Draw2D& draw) = 0;
};

}  // namespace tf
