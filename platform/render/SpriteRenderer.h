#pragma once
#include <string>

#include "platform/scene/ComponentRegistry.h"

namespace tf {

// A world-space sprite: a drawn shape or a PNG, `size` in local units, tinted by `color`.
class SpriteRenderer : public Component {
 public:
  static void Reflect(TypeBuilder<SpriteRenderer>& t) {
    t.Field("size", &SpriteRenderer::size);
    t.Field("offset", &SpriteRenderer::offset);
    t.Field("color", &SpriteRenderer::color);
    t.Field("shape", &SpriteRenderer::shape);
    t.Field("image", &SpriteRenderer::image);
    t.Field("sortingOrder", &SpriteRenderer::sortingOrder);
    t.Field("style", &SpriteRenderer::style);
  }
  Vec2 size{1, 1};
  Vec2 offset;  // centre of the drawn shape from the object's origin, in local units
  Color color = Color::White();
  std::string shape = "rect";  // rect, rounded, circle, arrow, lanes
  std::string image;           // PNG under assets/, drawn instead of the shape
  int sortingOrder = 0;
  std::string style;  // free hint for the renderer ("tap", "hold", "swipe", ...)
};

}  // namespace tf
