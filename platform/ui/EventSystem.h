#pragma once
#include <cstdint>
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
class ScrollList;

// How a canvas is fitted into the screen: canvas pixel * scale + offset = screen pixel.
struct CanvasFit {
  float scale = 1;
  Vec2 offset;
  Vec2 ToScreen(Vec2 canvas) const {
    return {offset.x + canvas.x * scale, offset.y + canvas.y * scale};
  }
  Vec2 ToCanvas(Vec2 screen) const {
    return {(screen.x - offset.x) / scale, (screen.y - offset.y) / scale};
  }
};
CanvasFit FitCanvas(const Canvas& canvas, Vec2 screen);
const Canvas* CanvasOf(const GameObject& object);
// An interface object's rectangle in screen pixels (origin bottom left, y up).
Rect ScreenRectOf(const GameObject& object, Vec2 screen);
// The scene's top-level canvases in drawing order (by sortingOrder, then scene order); within
// one, later objects depth-first are drawn on top.
std::vector<const GameObject*> CanvasRoots(const Scene& scene);

// Presses and releases of widgets: a button is clicked when the finger that pressed it is
// released over it, unless the finger dragged a scroll list on the way (then nothing is clicked).
class EventSystem {
 public:
  void Process(Scene& scene, const std::vector<Touch>& touches, Vec2 screen);
  // A turn of the mouse wheel at a screen point (notches, positive away from the user); the
  // next Process scrolls the list under the point.
  void Wheel(Vec2 point, float notches);
  // The topmost shown interface object that takes touches at the point, or none.
  GameObject* HitTest(const Scene& scene, Vec2 point, Vec2 screen) const;
  InputField* Focused() const { return focused_; }
  // Moves the focus to the field (none: nothing has it), as a touch on it would.
  void Focus(InputField* field);
  void Reset();

 private:
  struct Drag {
    ScrollList* list = nullptr;
    float startY = 0;       // screen pixels
    float startOffset = 0;  // the list's offset when the finger came down
    bool dragging = false;
    float lastY = 0;
    float velocity = 0;  // canvas pixels per second, smoothed
  };
  ScrollList* ListAt(const Scene& scene, Vec2 point, Vec2 screen) const;
  void Scroll(const Touch& t, Vec2 screen, float dt);

  std::map<int, Button*> pressed_;
  std::map<int, Drag> drags_;
  std::vector<std::pair<Vec2, float>> wheel_;
  InputField* focused_ = nullptr;
  // The scene's scroll lists, looked up again when objects come, go or change activity: a
  // touch on a song's play field would otherwise look through every tile's components.
  mutable const Scene* listsScene_ = nullptr;
  mutable uint64_t listsVersion_ = 0;
  mutable std::vector<ScrollList*> lists_;
};

}  // namespace tf
