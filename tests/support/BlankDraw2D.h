/*
 * Gives drawing code under test a surface of a fixed size, with the calls overridden here
 * discarding their arguments. Other calls, such as DrawText, are left to Draw2D or to the test's
 * own class.
 */
#pragma once
#include <string>

#include "platform/engine/Draw2D.h"

namespace tf::test {

// Draws nothing: tests derive from it and override what they watch.
class BlankDraw2D : public Draw2D {
 public:
  explicit BlankDraw2D(Vec2 size = {1080, 2160}) : size_(size) {}
  Vec2 Size() const override { return size_; }
  void Clear(Color) override {}
  void FillRect(Rect, Color, float) override {}
  void FillGradient(Rect, Color, Color, float) override {}
  void StrokeRect(Rect, Color, float, float) override {}
  void FillCircle(Vec2, float, Color) override {}
  void FillPolygon(const Vec2*, int, Color) override {}
  void DrawImage(const std::string&, Rect, Color, float) override {}

 private:
  Vec2 size_;
};

}  // namespace tf::test
