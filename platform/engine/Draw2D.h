#pragma once
#include <string>

#include "platform/core/Math.h"
#include "platform/render/EncodedImage.h"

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
  // An image held in memory, its size in pixels. A renderer decodes it away from the frame,
  // starting when it is first asked about: until that is done, and for bytes it cannot decode or
  // that break the image limits, the image has no size (0 x 0) and draws nothing. These defaults
  // are those of a renderer that draws no images (headless).
  virtual Vec2 ImageSize(const EncodedImage&) { return {}; }
  // Stretched to `r`, with its corners rounded by `radius`.
  virtual void DrawEncodedImage(const EncodedImage&, Rect, Color, float /*radius*/ = 0) {}
  virtual void DrawText(const std::string& text, Rect box, float sizePx, Color c, TextAlign align,
                        bool bold) = 0;
  // The width of the text on one line in pixels; 0 where the backend cannot tell.
  virtual float TextWidth(const std::string& /*text*/, float /*sizePx*/, bool /*bold*/) {
    return 0;
  }
  // What is drawn from here on is cut to `r` (none: the whole surface).
  virtual void SetClip(const Rect* /*r*/) {}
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
  // Every frame in which it is not drawn, so that it can have the renderer get its pictures ready
  // before it goes up.
  virtual void Prepare(Draw2D&) {}
  // The engine's assets folder, told when the overlay is added to the engine.
  virtual void UseAssets(const std::string&) {}
};

}  // namespace tf
