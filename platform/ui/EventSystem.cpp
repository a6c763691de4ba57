/*
 * Turns touches into button clicks and input field focus. Process hit tests a beginning touch,
 * looks for a button and a field on the hit object or its ancestors, and remembers the button by
 * finger until the release, which is tested again. HitTest walks the canvases in drawing order and
 * compares the point with rectangles that FitCanvas has scaled to screen pixels.
 */
#include "platform/ui/EventSystem.h"

#include <algorithm>

#include "platform/scene/Component.h"
#include "platform/scene/Scene.h"
#include "platform/ui/Widgets.h"

namespace tf {

CanvasFit FitCanvas(const Canvas& canvas, Vec2 screen) {
  CanvasFit fit;
  // The smaller ratio keeps the whole canvas visible. A 1080 x 2160 canvas on a 1080 x 1920 screen
  // gets scale 0.889, is 960 wide and is moved right by 60.
  fit.scale = std::min(screen.x / canvas.referenceWidth, screen.y / canvas.referenceHeight);
  fit.offset = {(screen.x - canvas.referenceWidth * fit.scale) / 2,
                (screen.y - canvas.referenceHeight * fit.scale) / 2};
  return fit;
}

const Canvas* CanvasOf(const GameObject& object) {
  for (const Transform* t = &object.transform; t; t = t->Parent())
    if (auto* c = t->gameObject->GetComponent<Canvas>()) return c;
  return nullptr;
}

Rect ScreenRectOf(const GameObject& object, Vec2 screen) {
  const Canvas* canvas = CanvasOf(object);
  if (!canvas) return {};
  CanvasFit fit = FitCanvas(*canvas, screen);
  Vec3 centre = object.transform.Position();
  Vec3 scale = object.transform.LossyScale();
  float w = object.size.x * std::abs(scale.x) * fit.scale;
  // A mirrored object has a negative scale; the absolute value keeps its size positive.
  float h = object.size.y * std::abs(scale.y) * fit.scale;
  Vec2 c = fit.ToScreen(centre.XY());
  return {c.x - w / 2, c.y - h / 2, w, h};
}

namespace {
bool TakesTouches(const GameObject& o) {
  if (o.GetComponent<Button>() || o.GetComponent<InputField>()) return true;
  if (auto* i = o.GetComponent<Image>(); i && i->raycastTarget) return true;
  if (auto* t = o.GetComponent<Text>(); t && t->raycastTarget) return true;
  return false;
}
template <class T>
T* HandlerOf(GameObject* o) {
  // Starts at the object itself, so a touch on an image inside a button reaches the button.
  for (Transform* t = o ? &o->transform : nullptr; t; t = t->Parent())
    if (auto* h = t->gameObject->GetComponent<T>()) return h;
  return nullptr;
}
}  // namespace

GameObject* EventSystem::HitTest(const Scene& scene, Vec2 point, Vec2 screen) const {
  // Canvases in drawing order; within one, later objects are drawn on top.
  std::vector<const GameObject*> roots;
  for (auto& o : scene.Objects())
    if (!o->transform.Parent() && o->GetComponent<Canvas>()) roots.push_back(o.get());
  std::stable_sort(roots.begin(), roots.end(), [](auto* a, auto* b) {
    return a->template GetComponent<Canvas>()->sortingOrder <
           b->template GetComponent<Canvas>()->sortingOrder;
  });
  GameObject* hit = nullptr;
  std::function<void(const GameObject*)> visit = [&](const GameObject* o) {
    // Returning here skips the whole subtree, so children of an inactive object take no touches.
    if (!o->activeSelf() || o->PendingDestroy()) return;
    const Vec3& s = o->transform.localScale;
    if (s.x == 0 || s.y == 0) return;
    if (TakesTouches(*o) && ScreenRectOf(*o, screen).Contains(point))
      hit = const_cast<GameObject*>(o);
    for (auto* child : o->transform.Children()) visit(child->gameObject);
  };
  for (auto* r : roots) visit(r);
  return hit;
}

void EventSystem::Process(Scene& scene, const std::vector<Touch>& touches, Vec2 screen) {
  for (const Touch& t : touches) {
    if (t.phase == TouchPhase::Began) {
      GameObject* hit = HitTest(scene, t.position, screen);
      Button* b = HandlerOf<Button>(hit);
      if (b && b->interactable) {
        pressed_[t.fingerId] = b;
        b->pressed = true;
      }
      InputField* field = HandlerOf<InputField>(hit);
      // A touch that begins off the focused field takes its focus away, even if it hits nothing.
      if (focused_ && focused_ != field) focused_->focused = false;
      focused_ = field;
      if (field) field->focused = true;
    } else if (t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled) {
      auto it = pressed_.find(t.fingerId);
      if (it == pressed_.end()) continue;
      Button* b = it->second;
      // Forgotten before Click, whose listeners may run code that changes this map.
      pressed_.erase(it);
      b->pressed = false;
      if (t.phase == TouchPhase::Canceled) continue;
      GameObject* hit = HitTest(scene, t.position, screen);
      if (HandlerOf<Button>(hit) == b && b->interactable && b->gameObject->Shown()) b->Click();
    }
  }
}

void EventSystem::Reset() {
  pressed_.clear();
  focused_ = nullptr;
}

}  // namespace tf
