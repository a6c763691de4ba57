#pragma once
#include <cstddef>
#include <memory>
#include <vector>

#include "platform/core/Math.h"

namespace tf {

class Draw2D;
class Scene;
class GameObject;
class SpriteRenderer;
class Camera;

// Draws a scene through Draw2D, back to front:
//   1. the camera's background;
//   2. world sprites (SpriteRenderer) mapped through the camera, by sortingOrder, then scene
//      order; sprites wholly off screen are not drawn;
//   3. every interface tree (Canvas) by sortingOrder, then scene order, depth-first; objects
//      that are inactive or have a zero scale axis are skipped with their children;
//   4. the engine's active overlay (a full-screen advertisement); the others may prepare their
//      pictures meanwhile (Overlay::Prepare).
//
// The engine's screen (DeviceServices::ScreenSize, the space of touches and cameras) is fitted
// into the Draw2D surface, centred; when their shapes differ the rest is left black. The
// overlay draws through the same fitting, so it sees a surface of the engine's screen size.
//
// Sprite shapes: "rect", "rounded", "circle" (the ellipse in the size), "lanes" (a play field:
// lanes side by side, as many as the style's number, 4 by default) and "arrow" (points along
// the object's local +y, so rotating the object by 90 degrees points it left; the head takes
// the upper 45 % of the height). The style hint dresses tiles: "tap" (gloss and rim), "hold"
// (a long tile with a bar up its middle and a ring where the finger goes down, at the object's
// origin), "swipe" (a brighter rim), "last" (with a star) and "band" (a glow that fades out
// towards its top and bottom edges).
//
// Interface images: shapes "rect", "rounded" (radius in canvas pixels, a quarter of the shorter
// side when 0), "circle", "star", and the icons "pause", "play", "home", "restart"; a gradient
// runs from `color` at the top to `gradient` at the bottom. Buttons get a drop shadow and a
// gloss, look pressed while held and are dimmed when not interactable (with their children).
// Interface images rotate with nothing (the canvas layout has no rotations) except PNGs.
class SceneRenderer {
 public:
  explicit SceneRenderer(Draw2D& draw);
  ~SceneRenderer();
  void Render(Scene& scene);

 private:
  struct Sprite;
  struct Look;
  class Viewport;
  void DrawBackground(Scene& scene, const Camera* camera);
  void DrawWorld(Scene& scene, const Camera& camera);
  void DrawSprite(const SpriteRenderer& s, const Sprite& frame, Scene& scene);
  void DrawTile(const SpriteRenderer& s, const Sprite& frame);
  void DrawLanes(const SpriteRenderer& s, const Sprite& frame);
  void DrawCanvases(Scene& scene);
  void DrawWidgetTree(const GameObject& o, Scene& scene, const Look& look);
  void DrawWidgets(const GameObject& o, Scene& scene, const Look& look);

  Draw2D& draw_;
  std::unique_ptr<Viewport> view_;  // engine screen pixels (y down) -> surface pixels
  Draw2D* d_ = nullptr;             // what the passes draw on: the viewport
  Vec2 screen_;                     // engine screen size in pixels

  // Kept between frames so that a scene of a thousand tiles allocates nothing per frame.
  struct Queued {
    int order;
    size_t sequence;
    const SpriteRenderer* sprite;
  };
  std::vector<Queued> queue_;
  std::vector<const GameObject*> roots_;
  std::vector<Vec2> points_;
};

}  // namespace tf
