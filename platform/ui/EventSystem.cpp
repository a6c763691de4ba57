/*
 * Turns touches and wheel notches into clicks, text focus and list scrolling. Process works off
 * the queued wheel input, then takes each touch through a hit test that walks the canvas trees and
 * keeps the last match. A finger that goes down may hold a button and a list drag at once: moving
 * past the list's slop drops the press, while lifting over the same button clicks it. Both states
 * are kept per finger id between frames.
 */
#include "platform/ui/EventSystem.h"

#include <algorithm>

#include "platform/engine/Engine.h"
#include "platform/scene/Component.h"
#include "platform/scene/Scene.h"
#include "platform/ui/ScrollList.h"
#include "platform/ui/Widgets.h"

namespace tf {

CanvasFit FitCanvas(const Canvas& canvas, Vec2 screen) {
  CanvasFit fit;
  // The smaller ratio keeps the whole reference area on screen, and the rest is split evenly. A
  // 720x1280 canvas on a 1080x2400 screen gets min(1.5, 1.875) = 1.5 and a vertical offset of
  // (2400 - 1920) / 2 = 240.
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
  // A mirrored object has a negative scale; its size must stay positive for the rectangle to
  // contain points.
  float w = object.size.x * std::abs(scale.x) * fit.scale;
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
  // The nearest ancestor counts, the object itself included, so a touch on a button's label
  // reaches the button.
  for (Transform* t = o ? &o->transform : nullptr; t; t = t->Parent())
    if (auto* h = t->gameObject->GetComponent<T>()) return h;
  return nullptr;
}
}  // namespace

std::vector<const GameObject*> CanvasRoots(const Scene& scene) {
  std::vector<const GameObject*> roots;
  for (auto& o : scene.Objects())
    if (!o->transform.Parent() && o->GetComponent<Canvas>()) roots.push_back(o.get());
  // Ascending order lets the highest canvas be visited last and win the hit test; the stable sort
  // keeps scene order among equals.
  std::stable_sort(roots.begin(), roots.end(), [](auto* a, auto* b) {
    return a->template GetComponent<Canvas>()->sortingOrder <
           b->template GetComponent<Canvas>()->sortingOrder;
  });
  return roots;
}

GameObject* EventSystem::HitTest(const Scene& scene, Vec2 point, Vec2 screen) const {
  GameObject* hit = nullptr;
  // Parents come before their children and each match overwrites the one before, so the deepest
  // and latest object wins. An inactive or zero-scaled object hides its whole subtree, but
  // children outside a plain parent's rectangle can still be hit.
  std::function<void(const GameObject*)> visit = [&](const GameObject* o) {
    if (!o->activeSelf() || o->PendingDestroy()) return;
    const Vec3& s = o->transform.localScale;
    if (s.x == 0 || s.y == 0) return;
    bool inside = ScreenRectOf(*o, screen).Contains(point);
    if (TakesTouches(*o) && inside) hit = const_cast<GameObject*>(o);
    // What a scroll list shows is hit only inside its viewport.
    if (!inside && o->GetComponent<ScrollList>()) return;
    for (auto* child : o->transform.Children()) visit(child->gameObject);
  };
  for (auto* r : CanvasRoots(scene)) visit(r);
  return hit;
}

ScrollList* EventSystem::ListAt(const Scene& scene, Vec2 point, Vec2 screen) const {
  // The list whose viewport holds the point, unless something on top of it (a panel) takes
  // the touch there.
  GameObject* hit = HitTest(scene, point, screen);
  if (hit) {
    ScrollList* list = HandlerOf<ScrollList>(hit);
    return list && list->enabled ? list : nullptr;
  }
  // Nothing touchable was hit, for example in a gap between rows, so the lists themselves are
  // searched. The search result is cached until the scene or its version changes.
  if (listsScene_ != &scene || listsVersion_ != scene.Version()) {
    lists_ = scene.FindObjectsOfType<ScrollList>();
    listsScene_ = &scene;
    listsVersion_ = scene.Version();
  }
  ScrollList* found = nullptr;
  for (ScrollList* list : lists_)
    if (list->enabled && list->gameObject->Shown() &&
        ScreenRectOf(*list->gameObject, screen).Contains(point))
      found = list;
  return found;
}

void EventSystem::Wheel(Vec2 point, float notches) {
  wheel_.emplace_back(point, notches);
}

void EventSystem::Scroll(const Touch& t, Vec2 screen, float dt) {
  auto it = drags_.find(t.fingerId);
  if (it == drags_.end()) return;
  Drag& d = it->second;
  const Canvas* canvas = CanvasOf(*d.list->gameObject);
  float scale = canvas ? FitCanvas(*canvas, screen).scale : 1;
  if (t.phase == TouchPhase::Canceled || !d.list->gameObject->Shown()) {
    drags_.erase(it);
    return;
  }
  // Pixels become canvas units, in which slop and offset are measured: 30 pixels at scale 1.5 are
  // 20 units.
  float moved = (t.position.y - d.startY) / scale;
  if (!d.dragging && std::abs(moved) > d.list->dragSlop) {
    // From here on the finger scrolls: what it pressed is let go without a click.
    d.dragging = true;
    d.list->StopFling();
    if (auto p = pressed_.find(t.fingerId); p != pressed_.end()) {
      p->second->pressed = false;
      pressed_.erase(p);
    }
  }
  if (d.dragging) {
    if (dt > 0) {
      float v = (t.position.y - d.lastY) / scale / dt;
      // Smoothing keeps one uneven frame from deciding the fling: after 100, a new speed of 200
      // gives 160.
      d.velocity = 0.6f * v + 0.4f * d.velocity;
    }
    // Set from the offset at touch down plus the whole movement, so rounding does not add up over
    // the drag.
    d.list->SetOffset(d.startOffset + moved);
  }
  d.lastY = t.position.y;
  if (t.phase == TouchPhase::Ended) {
    if (d.dragging) d.list->Fling(d.velocity);
    drags_.erase(it);
  }
}

void EventSystem::Process(Scene& scene, const std::vector<Touch>& touches, Vec2 screen) {
  for (auto& [point, notches] : wheel_)
    if (ScrollList* list = ListAt(scene, point, screen)) {
      list->StopFling();
      list->ScrollBy(-notches * list->wheelStep);
    }
  wheel_.clear();
  // Unscaled time, so drag speeds can still be measured while the game is paused with time scale
  // 0.
  float dt = scene.engine.Time().UnscaledDeltaTime();
  for (const Touch& t : touches) {
    if (t.phase == TouchPhase::Began) {
      if (ScrollList* list = ListAt(scene, t.position, screen)) {
        list->StopFling();
        drags_[t.fingerId] = Drag{list, t.position.y, list->offset, false, t.position.y, 0};
      }
      GameObject* hit = HitTest(scene, t.position, screen);
      Button* b = HandlerOf<Button>(hit);
      if (b && b->interactable) {
        pressed_[t.fingerId] = b;
        b->pressed = true;
      }
      InputField* field = HandlerOf<InputField>(hit);
      if (focused_ && focused_ != field) focused_->focused = false;
      focused_ = field;
      if (field) field->focused = true;
    } else {
      // Runs before the release is handled below: if the final movement passes the slop, the press
      // is already gone and no click follows.
      Scroll(t, screen, dt);
    }
    if (t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled) {
      auto it = pressed_.find(t.fingerId);
      if (it == pressed_.end()) continue;
      Button* b = it->second;
      // The press is forgotten before Click runs, so the handler may call Reset without
      // invalidating an iterator still in use.
      pressed_.erase(it);
      b->pressed = false;
      if (t.phase == TouchPhase::Canceled) continue;
      GameObject* hit = HitTest(scene, t.position, screen);
      if (HandlerOf<Button>(hit) == b && b->interactable && b->gameObject->Shown()) b->Click();
    }
  }
}

void EventSystem::Focus(InputField* field) {
  if (focused_ && focused_ != field) focused_->focused = false;
  focused_ = field;
  if (field) field->focused = true;
}

void EventSystem::Reset() {
  // Forgets the pointers without following them, so the widgets may already be destroyed. Clearing
  // listsScene_ forces ListAt to search again, even if a new scene has the same version number.
  pressed_.clear();
  drags_.clear();
  wheel_.clear();
  focused_ = nullptr;
  listsScene_ = nullptr;
  lists_.clear();
}

}  // namespace tf
