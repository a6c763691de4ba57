#pragma once
#include <map>
#include <vector>

#include "platform/core/Math.h"
#include "platform/input/Touch.h"

namespace tf {

class Scene;
class GameObject;
class Canvas;
class Button;
class InputField;

// How a canvas is fitted into the screen: canvas pixel * scale + offset = screen pixel.
struct CanvasFit {
  float scale = 1;
  Vec2 offset;
  Vec2 ToScreen(Vec2 canvas) const { return {offset.x + canvas.x * scale, offset.y + canvas.y * scale}; }
  Vec2 ToCanvas(Vec2 screen) const { return {(screen.x - offset.x) / scale, (screen.y - offset.y) / scale}; }
};
CanvasFit FitCanvas(const Canvas& canvas, Vec2 screen);
const Canvas* CanvasOf(const GameObject& object);
// An interface object's rectangle in screen pixels (origin bottom left, y up).
Rect ScreenRectOf(const GameObject& object, Vec2 screen);

// Presses and releases of widgets: a button is clicked when the finger that pressed it is
// released over it.
class EventSystem {
 public:
  void Process(Scene& scene, const std::vector<Touch>& touches, Vec2 screen);
  // The topmost shown interface object that takes touches at the point, or none.
  GameObject* HitTest(const Scene& scene, Vec2 point, Vec2 screen) const;
  InputField* Focused() const { return focused_; }
  void Reset();

 private:
  std::map<int, Button*> pressed_;
  InputField* focused_ = nullptr;
};

}  // namespace tf
