/*
 * Draws one frame of a scene through a Draw2D: the background, the world's sprites, the canvases
 * with their widgets, and at the end the active overlay. Render settles the screen size first,
 * because the later passes place things with screen_ and draw through the Viewport, which maps the
 * engine's screen onto the surface. Sprite and widget positions come with y up and are flipped
 * here to y down. Sprites are collected, sorted and reduced to a centre and two screen axes before
 * a shape is chosen; widgets are drawn by a recursive walk that hands a Look down from parent to
 * child. The point buffer points_ is shared scratch, so an outline must be filled before the next
 * one is built.
 */
#include "platform/render/SceneRenderer.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "platform/engine/Draw2D.h"
#include "platform/engine/Engine.h"
#include "platform/render/Camera.h"
#include "platform/render/SpriteRenderer.h"
#include "platform/scene/Scene.h"
#include "platform/ui/EventSystem.h"
#include "platform/ui/ScrollList.h"
#include "platform/ui/Widgets.h"

namespace tf {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// Moves each channel the fraction t of the way to white and keeps alpha: 0.2 with t = 0.5 becomes
// 0.6.
Color Lighten(Color c, float t) {
  return {c.r + (1 - c.r) * t, c.g + (1 - c.g) * t, c.b + (1 - c.b) * t, c.a};
}
// The counterpart of Lighten: scales each channel towards black, so 0.8 with t = 0.25 becomes 0.6.
// Alpha is kept.
Color Darken(Color c, float t) {
  return {c.r * (1 - t), c.g * (1 - t), c.b * (1 - t), c.a};
}
// Blends alpha as well as colour. A translucent colour mixed with an opaque one therefore grows
// more opaque, which is why DrawTile wraps its mixes in Alpha to set the tile's own alpha again.
Color Mix(Color a, Color b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t,
          a.a + (b.a - a.a) * t};
}
// Replaces alpha, where Fade multiplies it. A colour with alpha 0.8 gets exactly 0.45 from
// Alpha(c, 0.45f) but 0.36 from Fade(c, 0.45f).
Color Alpha(Color c, float a) {
  return {c.r, c.g, c.b, a};
}
Color Fade(Color c, float k) {
  return {c.r, c.g, c.b, c.a * k};
}
Color Shade(float a) {
  return {0, 0, 0, a};
}
Color Glare(float a) {
  return {1, 1, 1, a};
}

Rect Moved(Rect r, float dx, float dy) {
  return {r.x + dx, r.y + dy, r.w, r.h};
}
// A negative amount grows the rectangle on all four sides: {10, 10, 100, 40} by -4 gives {6, 6,
// 108, 48}. The focus ring of a field relies on this.
Rect Inset(Rect r, float by) {
  return {r.x + by, r.y + by, r.w - 2 * by, r.h - 2 * by};
}
Vec2 Centre(Rect r) {
  return {r.x + r.w / 2, r.y + r.h / 2};
}

// Looks at the object's own scale only, so a caller that cares about flattened ancestors has to
// walk up or, like DrawWidgetTree, stop on the way down.
bool ZeroScale(const GameObject& o) {
  const Vec3& s = o.transform.localScale;
  return s.x == 0 || s.y == 0 || s.z == 0;
}

// A five-pointed star pointing up (y down on screen).
void StarOutline(Vec2 c, float outer, float inner, std::vector<Vec2>& out) {
  // Leaves exactly ten points in out, which the callers rely on when they pass 10 as the count.
  // The points stand 36 degrees apart, alternating between the outer and inner radius, and begin
  // at -90 degrees, which is up because y grows downwards.
  out.clear();
  for (int i = 0; i < 10; ++i) {
    float a = -kPi / 2 + static_cast<float>(i) * kPi / 5;
    float r = i % 2 == 0 ? outer : inner;
    out.push_back({c.x + std::cos(a) * r, c.y + std::sin(a) * r});
  }
}

// Points of a unit box (0..1, y down) placed into a rectangle.
void PlaceInto(Rect r, std::initializer_list<Vec2> unit, std::vector<Vec2>& out) {
  out.clear();
  for (Vec2 p : unit) out.push_back({r.x + p.x * r.w, r.y + p.y * r.h});
}

// The icons of the interface, drawn from shapes so that they scale with the screen. Each one
// fills the largest square of its box; c is the icon's main colour.
Rect SquareIn(Rect r) {
  // Centres the square along the longer side: {0, 0, 100, 60} gives {20, 0, 60, 60}.
  float d = std::min(r.w, r.h);
  return {r.x + (r.w - d) / 2, r.y + (r.h - d) / 2, d, d};
}

// Overwrites pts with the placed outline. Unlike the icon functions it does not make the box
// square; they pass the result of SquareIn.
void Fill(Draw2D& d, Rect r, std::initializer_list<Vec2> unit, Color c, std::vector<Vec2>& pts) {
  PlaceInto(r, unit, pts);
  d.FillPolygon(pts.data(), static_cast<int>(pts.size()), c);
}

// A cut gem: a light crown with its table, a darker pavilion with two facets.
void DrawGem(Draw2D& d, Rect box, Color c, std::vector<Vec2>& pts) {
  Rect r = SquareIn(box);
  // The whole silhouette goes down first in the main colour, and the parts are painted over it.
  // The order matters: the table lies on the crown, and the middle of the pavilion is what the two
  // darker facets leave uncovered.
  Fill(d, r, {{0.22f, 0.12f}, {0.78f, 0.12f}, {0.98f, 0.4f}, {0.5f, 0.94f}, {0.02f, 0.4f}}, c, pts);
  Fill(d, r, {{0.22f, 0.12f}, {0.78f, 0.12f}, {0.98f, 0.4f}, {0.02f, 0.4f}}, Lighten(c, 0.35f),
       pts);
  Fill(d, r, {{0.38f, 0.12f}, {0.62f, 0.12f}, {0.7f, 0.4f}, {0.3f, 0.4f}}, Lighten(c, 0.65f), pts);
  Fill(d, r, {{0.02f, 0.4f}, {0.3f, 0.4f}, {0.5f, 0.94f}}, Darken(c, 0.22f), pts);
  Fill(d, r, {{0.7f, 0.4f}, {0.98f, 0.4f}, {0.5f, 0.94f}}, Darken(c, 0.1f), pts);
}

// A coin: a darker rim, the face with a raised star and a glint.
void DrawCoin(Draw2D& d, Rect box, Color c, std::vector<Vec2>& pts) {
  Rect r = SquareIn(box);
  Vec2 m = Centre(r);
  float rad = r.w / 2;
  // Three nested discs, from the largest to the smallest, so that each leaves a ring of the one
  // below. With a radius of 50 the rim is 8 pixels wide and the inner field begins at 32.
  d.FillCircle(m, rad, Darken(c, 0.28f));
  d.FillCircle(m, rad * 0.84f, c);
  d.FillCircle(m, rad * 0.64f, Darken(c, 0.1f));
  StarOutline(m + Vec2{0, rad * 0.04f}, rad * 0.44f, rad * 0.2f, pts);
  d.FillPolygon(pts.data(), 10, Lighten(c, 0.4f));
  d.FillCircle(m + Vec2{-rad * 0.42f, -rad * 0.42f}, rad * 0.13f, Glare(0.55f * c.a));
}

// A player's silhouette, head and shoulders, on a disc.
void DrawAvatar(Draw2D& d, Rect box, Color c, std::vector<Vec2>& pts) {
  Rect r = SquareIn(box);
  Vec2 m = Centre(r);
  float rad = r.w / 2;
  d.FillCircle(m, rad, c);
  Color figure = Lighten(c, 0.7f);
  d.FillCircle(m + Vec2{0, -rad * 0.2f}, rad * 0.32f, figure);
  pts.clear();
  Vec2 shoulders = m + Vec2{0, rad * 0.66f};
  // Seventeen points from 180 to 360 degrees: the sine is negative there, so with y down they
  // trace the upper half of an ellipse from left to right. For a radius of 50 it is 31 wide to
  // each side and 23 high.
  for (int i = 0; i <= 16; ++i) {
    float a = kPi + static_cast<float>(i) * kPi / 16;
    pts.push_back(
        {shoulders.x + std::cos(a) * rad * 0.62f, shoulders.y + std::sin(a) * rad * 0.46f});
  }
  // The right corner comes before the left one because the arc ended on the right; swapped, the
  // outline would cross itself.
  pts.push_back(m + Vec2{rad * 0.5f, rad * 0.86f});
  pts.push_back(m + Vec2{-rad * 0.5f, rad * 0.86f});
  d.FillPolygon(pts.data(), static_cast<int>(pts.size()), figure);
}

// A medal: two ribbon ends above a disc in the medal's colour with a star.
void DrawMedal(Draw2D& d, Rect box, Color c, std::vector<Vec2>& pts) {
  Rect r = SquareIn(box);
  Fill(d, r, {{0.2f, 0.0f}, {0.42f, 0.0f}, {0.58f, 0.5f}, {0.36f, 0.5f}},
       {0.86f, 0.26f, 0.36f, c.a}, pts);
  Fill(d, r, {{0.58f, 0.0f}, {0.8f, 0.0f}, {0.64f, 0.5f}, {0.42f, 0.5f}}, {0.3f, 0.46f, 0.92f, c.a},
       pts);
  // The disc spans 0.30 to 0.98 of the box's height and is painted after the ribbons, so it covers
  // their lower ends, which stop at 0.5.
  Vec2 m{r.x + r.w / 2, r.y + r.h * 0.64f};
  float rad = r.w * 0.34f;
  d.FillCircle(m, rad, Darken(c, 0.25f));
  d.FillCircle(m, rad * 0.82f, c);
  StarOutline(m, rad * 0.5f, rad * 0.23f, pts);
  d.FillPolygon(pts.data(), 10, Lighten(c, 0.45f));
}

// The end of the text that fits on one line of the width, whole UTF-8 characters only.
std::string TailThatFits(Draw2D& d, const std::string& text, float width, float size) {
  // Drops characters from the front and measures the rest again each time. Empty text comes back
  // empty, since the loop's condition fails at once.
  size_t from = 0;
  // The last character stays, however narrow the field.
  while (from + 1 < text.size() && d.TextWidth(text.substr(from), size, false) > width) {
    // One byte is dropped, then the continuation bytes (binary 10xxxxxx) that belonged to it. For
    // a two-byte character such as C3 A9 the step lands on A9, which is skipped too, so the result
    // never begins in the middle of a character.
    ++from;
    while (from < text.size() && (static_cast<unsigned char>(text[from]) & 0xC0) == 0x80) ++from;
  }
  return text.substr(from);
}

// A circular arrow going clockwise round most of the circle, its head at the top.
void RestartOutline(Rect box, std::vector<Vec2>& out) {
  out.clear();
  Vec2 c = Centre(box);
  // The ring is held to 0.8 of the half side to leave room for the arrowhead, which is wider than
  // the band. In a box of 100 the outer radius is 40, the band 12 thick, and the head reaches from
  // about 17.8 to 50.2 from the centre.
  float outer = std::min(box.w, box.h) / 2 * 0.8f;
  float thick = outer * 0.3f;
  float inner = outer - thick;
  float mid = outer - thick / 2;
  // The arc covers 300 degrees, from -30 to 270, the latter being the top of the screen.
  const float a0 = -kPi / 6, a1 = 3 * kPi / 2;  // screen angles: clockwise as they grow
  auto at = [&](float radius, float a) {
    return Vec2{c.x + std::cos(a) * radius, c.y + std::sin(a) * radius};
  };
  const int steps = 28;
  for (int i = 0; i <= steps; ++i)
    out.push_back(at(outer, a0 + (a1 - a0) * static_cast<float>(i) / steps));
  // The three points of the head join the outer and inner arcs. The tip lies 0.6 radians, about 34
  // degrees, past the end of the arc whatever the size, because thick and mid are both fixed
  // shares of outer. That leaves a gap of about 26 degrees before the arc begins again.
  out.push_back(at(outer + thick * 0.85f, a1));
  out.push_back(at(mid, a1 + thick * 1.7f / mid));
  out.push_back(at(inner - thick * 0.85f, a1));
  // The inner arc runs backwards so that the points form one closed loop; in the forward direction
  // the outline would cut across the ring.
  for (int i = steps; i >= 0; --i)
    out.push_back(at(inner, a0 + (a1 - a0) * static_cast<float>(i) / steps));
}

// Any other value, a misspelt one included, centres the text.
TextAlign AlignOf(const std::string& alignment) {
  if (alignment == "left") return TextAlign::Left;
  if (alignment == "right") return TextAlign::Right;
  return TextAlign::Center;
}

// The corner radius an interface image is drawn with (also used for the focus ring of a field).
float ImageRadius(const Image& image, Rect r, float scale) {
  // The result is in the pixels of r: an explicit radius is multiplied by scale, while the shares
  // of the shorter side need no scaling. A "rounded" image without a radius gets a quarter of that
  // side, so 20 for a box of 200 by 80.
  if (image.shape == "circle") return std::min(r.w, r.h) / 2;
  if (image.shape == "rounded")
    return image.radius > 0 ? image.radius * scale : std::min(r.w, r.h) * 0.25f;
  return image.radius * scale;
}

}  // namespace

// The engine's screen (pixels, y down) fitted into the surface: scale, then offset.
class SceneRenderer::Viewport final : public Draw2D {
 public:
  // Keeps a reference to the target, which must therefore outlive the viewport. Positions are
  // scaled and shifted, while lengths such as radii, line widths and font sizes are only scaled.
  explicit Viewport(Draw2D& target) : t_(target) {}
  // Must run before a frame is drawn, since the surface or the screen may have changed size. An
  // engine screen without area is replaced by the surface itself.
  void Fit(Vec2 screen) {
    Vec2 surface = t_.Size();
    size_ = screen.x > 0 && screen.y > 0 ? screen : surface;
    // The smaller ratio lets the whole screen fit. A screen of 1080 by 1920 on a surface of 1080
    // by 2400 has the ratios 1 and 1.25, so k_ is 1 and off_ is {0, 240}.
    k_ = std::min(surface.x / size_.x, surface.y / size_.y);
    // The negated comparison also catches NaN, which an empty surface yields as 0 / 0. A usable k_
    // matters because TextWidth divides by it.
    if (!(k_ > 0) || !std::isfinite(k_)) k_ = 1;
    off_ = {(surface.x - size_.x * k_) / 2, (surface.y - size_.y * k_) / 2};
  }
  Vec2 Offset() const { return off_; }
  float Scale() const { return k_; }

  Vec2 Size() const override { return size_; }
  void Clear(Color c) override {
    // The test is the opposite of Render's letterboxed test. A clear would repaint the whole
    // surface, bars included, so with bars only the screen's rectangle is filled, opaquely.
    if (off_.x < 0.5f && off_.y < 0.5f)
      t_.Clear(c);
    else
      t_.FillRect(R({0, 0, size_.x, size_.y}), Alpha(c, 1));
  }
  void FillRect(Rect r, Color c, float radius) override { t_.FillRect(R(r), c, radius * k_); }
  void FillGradient(Rect r, Color top, Color bottom, float radius) override {
    t_.FillGradient(R(r), top, bottom, radius * k_);
  }
  void StrokeRect(Rect r, Color c, float width, float radius) override {
    t_.StrokeRect(R(r), c, width * k_, radius * k_);
  }
  void FillCircle(Vec2 centre, float radius, Color c) override {
    t_.FillCircle(P(centre), radius * k_, c);
  }
  void FillPolygon(const Vec2* points, int count, Color c) override {
    // The points are mapped into a buffer of the viewport's own, as the caller's array is const
    // and may be used again. The buffer keeps its capacity between calls.
    mapped_.clear();
    for (int i = 0; i < count; ++i) mapped_.push_back(P(points[i]));
    t_.FillPolygon(mapped_.data(), count, c);
  }
  void DrawImage(const std::string& path, Rect r, Color tint, float rotationDeg) override {
    // The angle needs no mapping, because both axes are scaled by the same factor.
    t_.DrawImage(path, R(r), tint, rotationDeg);
  }
  Vec2 ImageSize(const EncodedImage& image) override { return t_.ImageSize(image); }
  void DrawEncodedImage(const EncodedImage& image, Rect r, Color tint, float radius) override {
    t_.DrawEncodedImage(image, R(r), tint, radius * k_);
  }
  void DrawText(const std::string& text, Rect box, float sizePx, Color c, TextAlign align,
                bool bold) override {
    t_.DrawText(text, R(box), sizePx * k_, c, align, bold);
  }
  float TextWidth(const std::string& text, float sizePx, bool bold) override {
    // Measures at the size the text will be drawn with and converts back, so callers can compare
    // the answer with their own boxes. With k_ = 2, a size of 20 is measured at 40, and a width of
    // 120 is returned as 60.
    return t_.TextWidth(text, sizePx * k_, bold) / k_;
  }
  void SetClip(const Rect* r) override {
    // Null means no clip and has no rectangle to map, so it is passed on as it is.
    if (!r) return t_.SetClip(nullptr);
    Rect mapped = R(*r);
    t_.SetClip(&mapped);
  }

 private:
  Vec2 P(Vec2 p) const { return {off_.x + p.x * k_, off_.y + p.y * k_}; }
  Rect R(Rect r) const { return {off_.x + r.x * k_, off_.y + r.y * k_, r.w * k_, r.h * k_}; }
  Draw2D& t_;
  Vec2 size_{1, 1};
  float k_ = 1;
  Vec2 off_;
  std::vector<Vec2> mapped_;
};

// Where a sprite lands on the screen (pixels, y down): the centre of its shape, and the screen
// vectors of one local unit along the object's x and y axes (rotation and scale included).
struct SceneRenderer::Sprite {
  Vec2 centre;
  Vec2 origin;  // the object's own origin
  // For an upright object ay has a negative y, since the local axis points up and the screen's
  // points down.
  Vec2 ax, ay;
  Vec2 size;          // local units
  bool aligned;       // no rotation or mirroring: local rectangles stay screen rectangles
  float rotationDeg;  // world, counter-clockwise

  // Takes local units measured from the shape's centre, not from the object's origin.
  Vec2 Map(float x, float y) const { return centre + ax * x + ay * y; }
  // The shape's rectangle on screen (only meaningful when aligned).
  Rect Box() const {
    // The minus makes the height positive. With ax = {50, 0}, ay = {0, -50} and a size of 1 by 4,
    // the box is 50 by 200.
    float w = ax.x * size.x, h = -ay.y * size.y;
    return {centre.x - w / 2, centre.y - h / 2, w, h};
  }
  // Outline of the local box (-w/2..w/2, -h/2..h/2) with rounded corners, mapped to the screen.
  void RoundedOutline(float radiusUnits, std::vector<Vec2>& out) const {
    out.clear();
    float hw = size.x / 2, hh = size.y / 2;
    // The radius is in local units and is cut to half the shorter side, beyond which the corner
    // centres would pass each other.
    float r = std::clamp(radiusUnits, 0.0f, std::min(hw, hh));
    // A square corner needs a single point, so the outline has 4 points; a rounded corner has 7,
    // which makes 28.
    const int seg = r > 0 ? 6 : 0;
    struct Corner {
      float cx, cy, start;
    } corners[4] = {{hw - r, hh - r, 0},
                    {-hw + r, hh - r, kPi / 2},
                    {-hw + r, -hh + r, kPi},
                    {hw - r, -hh + r, 3 * kPi / 2}};
    // The corners are listed in the direction in which the angle grows, so each quarter arc ends
    // where the straight edge to the next one starts.
    for (auto& c : corners)
      for (int i = 0; i <= seg; ++i) {
        float a = c.start + (seg ? (kPi / 2) * static_cast<float>(i) / seg : 0);
        out.push_back(Map(c.cx + std::cos(a) * r, c.cy + std::sin(a) * r));
      }
  }
};

// What a widget inherits from those above it. DrawWidgetTree copies it for each object, so a
// change reaches the object's descendants but not its siblings.
struct SceneRenderer::Look {
  float scale = 1;  // canvas pixels -> screen pixels
  float alpha = 1;  // dimming of a button that is not interactable, and of its contents
  float press = 1;  // a held button shrinks a little about its centre, with its contents
  Vec2 pivot;
  bool clipped = false;  // inside a scroll list: drawn only within `clip` (screen, y down)
  Rect clip;
  // Shrinks towards the pivot: with press 0.95 and the pivot at x = 100, a box at x = 60 with
  // width 80 moves to 62 and becomes 76 wide. At press 1 the pivot is not read, so it may be
  // unset.
  Rect Apply(Rect r) const {
    if (press == 1) return r;
    return {pivot.x + (r.x - pivot.x) * press, pivot.y + (r.y - pivot.y) * press, r.w * press,
            r.h * press};
  }
};

// d_ is a plain pointer to the viewport that view_ owns, so the two must be kept in step. Drawing
// through d_ is in screen pixels, drawing through draw_ in surface pixels.
SceneRenderer::SceneRenderer(Draw2D& draw)
    : draw_(draw), view_(std::make_unique<Viewport>(draw)), d_(view_.get()) {}

// Defined here, where Viewport is a complete type, as the smart pointer needs to delete it.
SceneRenderer::~SceneRenderer() = default;

void SceneRenderer::Render(Scene& scene) {
  screen_ = scene.engine.ScreenSize();
  view_->Fit(screen_);
  // Read back from the viewport, since Fit may have put the surface's size in place of an empty
  // screen. The flips from y up to y down depend on this value.
  screen_ = view_->Size();

  const Camera* camera = nullptr;
  // The first camera in scene order that is enabled and active wins; further ones are ignored.
  for (auto& o : scene.Objects()) {
    if (o->PendingDestroy()) continue;
    if (auto* c = o->GetComponent<Camera>(); c && c->enabled && o->ActiveInHierarchy()) {
      camera = c;
      break;
    }
  }
  Vec2 off = view_->Offset();
  bool letterboxed = off.x >= 0.5f || off.y >= 0.5f;
  // With bars, the viewport's Clear fills only the screen's part, and without a camera
  // DrawBackground does nothing. In both cases the surface has to be cleared here, or the last
  // frame would remain visible.
  if (letterboxed || !camera) draw_.Clear(Color::Black());
  DrawBackground(scene, camera);
  if (camera) DrawWorld(scene, *camera);
  DrawCanvases(scene);

  // Whatever reached past the game's screen is covered again.
  if (letterboxed) {
    // The bars are drawn in surface pixels, straight to draw_, and before the overlays. On the
    // 1080 by 2400 surface with off.y = 240 they cover rows 0 to 240 and 2160 to 2400.
    Vec2 s = draw_.Size();
    if (off.x >= 0.5f) {
      draw_.FillRect({0, 0, off.x, s.y}, Color::Black());
      draw_.FillRect({s.x - off.x, 0, off.x, s.y}, Color::Black());
    }
    if (off.y >= 0.5f) {
      draw_.FillRect({0, 0, s.x, off.y}, Color::Black());
      draw_.FillRect({0, s.y - off.y, s.x, off.y}, Color::Black());
    }
  }
  // The active overlay is drawn last, above the scene and the bars. The others only get Prepare in
  // each frame; when none is active, that goes for all of them.
  Overlay* active = scene.engine.ActiveOverlay();
  if (active) active->Draw(*d_);
  for (Overlay* o : scene.engine.Overlays())
    if (o != active) o->Prepare(*d_);
}

void SceneRenderer::DrawBackground(Scene&, const Camera* camera) {
  if (!camera) return;
  // A clear is much cheaper than a fill for software renderers, and the play field or the
  // interface's own background covers it in every scene anyway.
  d_->Clear(Alpha(camera->backgroundColor, 1));
}

void SceneRenderer::DrawWorld(Scene& scene, const Camera& camera) {
  // Works in three steps: collect the visible sprites, sort them, then project and draw each.
  queue_.clear();
  size_t sequence = 0;
  for (auto& o : scene.Objects()) {
    if (o->PendingDestroy()) continue;
    for (auto& c : o->Components()) {
      auto* s = dynamic_cast<const SpriteRenderer*>(c.get());
      if (!s || !s->enabled) continue;
      // Shown concerns the object, so one refusal rules out its remaining components too. It is
      // asked only once an enabled sprite has been found.
      if (!o->Shown()) break;
      queue_.push_back({s->sortingOrder, sequence++, s});
    }
  }
  // Sprites of equal order keep the order of the scene, so the later one lies on top. An unstable
  // sort could let overlapping sprites swap places between frames.
  std::stable_sort(queue_.begin(), queue_.end(),
                   [](const Queued& a, const Queued& b) { return a.order < b.order; });

  const float ppu = camera.PixelsPerUnit();
  for (const Queued& q : queue_) {
    const SpriteRenderer& s = *q.sprite;
    const Transform& t = s.gameObject->transform;
    // Transforming the centre and the points one unit along each axis lets the differences carry
    // the rotation and scale of the object and its parents, without taking the transform apart.
    Vec3 c = t.TransformPoint({s.offset.x, s.offset.y, 0});
    Vec3 px = t.TransformPoint({s.offset.x + 1, s.offset.y, 0});
    Vec3 py = t.TransformPoint({s.offset.x, s.offset.y + 1, 0});
    Vec2 cs = camera.WorldToScreenPoint(c);
    Vec2 os = camera.WorldToScreenPoint(t.Position());
    Sprite f;
    f.centre = {cs.x, screen_.y - cs.y};
    f.origin = {os.x, screen_.y - os.y};
    // Only y is negated, for the flip to y down. An unrotated object of scale 2 at 60 pixels per
    // unit gets ax = {120, 0} and ay = {0, -120}.
    f.ax = {(px.x - c.x) * ppu, -(px.y - c.y) * ppu};
    f.ay = {(py.x - c.x) * ppu, -(py.y - c.y) * ppu};
    f.size = s.size;
    f.rotationDeg = t.Rotation();
    const float eps = 1e-4f;
    float lx = f.ax.Length(), ly = f.ay.Length();
    // A sprite flattened along either axis has nothing to show and is dropped before shapes are
    // built from its axes.
    if (lx <= eps || ly <= eps) continue;
    // The tolerance is relative to the axis length, so the answer does not depend on the sprite's
    // size. A mirrored sprite fails the sign tests and takes the polygon paths.
    f.aligned =
        std::abs(f.ax.y) <= eps * lx && std::abs(f.ay.x) <= eps * ly && f.ax.x > 0 && f.ay.y < 0;

    // Off-screen sprites cost nothing more than this test (shadows reach a little further).
    float hx = (std::abs(f.ax.x) * s.size.x + std::abs(f.ay.x) * s.size.y) / 2;
    // hx and hy are half the sides of the upright box around the possibly turned sprite: each
    // screen direction adds up what both axes contribute.
    float hy = (std::abs(f.ax.y) * s.size.x + std::abs(f.ay.y) * s.size.y) / 2;
    // For a tile of 100 by 400 pixels hx is 50 and hy 200, so it is still drawn up to 22 pixels
    // beyond the edge.
    float margin = 0.1f * std::max(hx, hy) + 2;
    if (f.centre.x + hx + margin < 0 || f.centre.x - hx - margin > screen_.x ||
        f.centre.y + hy + margin < 0 || f.centre.y - hy - margin > screen_.y)
      continue;
    DrawSprite(s, f, scene);
  }
}

void SceneRenderer::DrawSprite(const SpriteRenderer& s, const Sprite& f, Scene& scene) {
  if (s.color.a <= 0) return;
  std::vector<Vec2>& pts = points_;
  // An image takes precedence over the shape. Its size comes from the axis lengths, before
  // rotation, because the angle is passed separately; the sign changes as world angles run
  // counter-clockwise.
  if (!s.image.empty()) {
    float w = f.ax.Length() * s.size.x, h = f.ay.Length() * s.size.y;
    d_->DrawImage(scene.engine.AssetPath(s.image), {f.centre.x - w / 2, f.centre.y - h / 2, w, h},
                  s.color, -f.rotationDeg);
    return;
  }
  const std::string& shape = s.shape;
  if (shape == "lanes") return DrawLanes(s, f);
  if (shape == "rect" || shape == "rounded") return DrawTile(s, f);
  if (shape == "circle") {
    Rect b = f.Box();
    // A true circle needs equal sides within half a pixel. Ellipses and turned or mirrored ones
    // become a polygon of 48 points, which follows the sprite's axes.
    if (f.aligned && std::abs(b.w - b.h) < 0.5f) {
      d_->FillCircle(f.centre, b.w / 2, s.color);
      return;
    }
    pts.clear();
    for (int i = 0; i < 48; ++i) {
      float a = 2 * kPi * static_cast<float>(i) / 48;
      pts.push_back(f.Map(std::cos(a) * s.size.x / 2, std::sin(a) * s.size.y / 2));
    }
    d_->FillPolygon(pts.data(), static_cast<int>(pts.size()), s.color);
    return;
  }
  if (shape == "arrow") {
    const float w = s.size.x, h = s.size.y;
    const Vec2 unit[] = {{-0.17f, -0.5f}, {0.17f, -0.5f}, {0.17f, 0.05f}, {0.5f, 0.05f},
                         {0, 0.5f},       {-0.5f, 0.05f}, {-0.17f, 0.05f}};
    // The shadow's offset is added after Map, in screen pixels, so it falls downwards whichever
    // way the arrow points. It is 3 pixels for an arrow 100 pixels high and never below 1.5.
    float drop = std::max(1.5f, f.ay.Length() * h * 0.03f);
    pts.clear();
    for (Vec2 u : unit) pts.push_back(f.Map(u.x * w, u.y * h) + Vec2{0, drop});
    d_->FillPolygon(pts.data(), static_cast<int>(pts.size()), Shade(0.3f * s.color.a));
    // The same points serve again for the arrow itself, moved back up by the offset.
    for (Vec2& p : pts) p.y -= drop;
    d_->FillPolygon(pts.data(), static_cast<int>(pts.size()), s.color);
    return;
  }
  // An unknown shape is drawn as its rectangle rather than not at all.
  DrawTile(s, f);
}

void SceneRenderer::DrawTile(const SpriteRenderer& s, const Sprite& f) {
  const Color c = s.color;
  const float a = c.a;
  const std::string& style = s.style;
  const bool rounded = s.shape == "rounded";
  // Only these four styles get the full tile look; "band" has its own drawing, and other styles
  // are filled flat.
  const bool tile = style == "tap" || style == "hold" || style == "swipe" || style == "last";
  std::vector<Vec2>& pts = points_;

  if (!f.aligned) {
    // Turned or mirrored: flat colours along the object's own axes.
    float m = std::min(s.size.x, s.size.y);
    // In local units, unlike the radius further down, because RoundedOutline maps to the screen
    // itself.
    float radius = rounded ? m * (tile ? 0.14f : 0.2f) : 0;
    if (tile) {
      f.RoundedOutline(radius, pts);
      d_->FillPolygon(pts.data(), static_cast<int>(pts.size()), Lighten(c, 0.32f));
      // The rim is what stays visible of the lighter outline around a smaller copy. A "tap" tile
      // of 1 by 4 units has a rim of 0.035, so the copy is 0.93 by 3.93, and its radius falls from
      // 0.14 to 0.105 to keep the corners parallel.
      Sprite inner = f;
      float rim = m * (style == "swipe" ? 0.07f : 0.035f);
      inner.size = {s.size.x - 2 * rim, s.size.y - 2 * rim};
      inner.RoundedOutline(std::max(0.0f, radius - rim), pts);
      d_->FillPolygon(pts.data(), static_cast<int>(pts.size()), c);
    } else {
      f.RoundedOutline(radius, pts);
      d_->FillPolygon(pts.data(), static_cast<int>(pts.size()), c);
    }
    return;
  }

  Rect r = f.Box();
  float m = std::min(r.w, r.h);
  if (style == "band") {
    // Two gradients meet in the middle at full colour and fade out towards the top and bottom
    // edges.
    Rect top{r.x, r.y, r.w, r.h / 2}, bottom{r.x, r.y + r.h / 2, r.w, r.h / 2};
    d_->FillGradient(top, Alpha(c, 0), c, 0);
    d_->FillGradient(bottom, c, Alpha(c, 0), 0);
    return;
  }
  if (!tile) {
    d_->FillRect(r, c, rounded ? m * 0.2f : 0);
    return;
  }

  float radius = rounded ? m * 0.14f : 0;
  float rim = std::max(1.5f, m * 0.035f);
  // Shadow, body, rim, gloss.
  d_->FillRect(Moved(r, 0, m * 0.05f), Shade(0.3f * a), radius);
  if (style == "hold") {
    d_->FillGradient(r, Lighten(c, 0.1f), Darken(c, 0.15f), radius);
  } else {
    d_->FillGradient(r, Lighten(c, 0.12f), Darken(c, 0.3f), radius);
  }
  if (style == "swipe") {
    float wide = rim * 2.2f;
    Color bright = Mix(Lighten(c, 0.55f), {0.85f, 0.6f, 1, 1}, 0.5f);
    d_->StrokeRect(r, Alpha(bright, 0.95f * a), wide, radius);
  } else {
    d_->StrokeRect(r, Alpha(Lighten(c, 0.26f), 0.85f * a), rim, radius);
  }
  // The gloss starts inside the rim, and its radius shrinks by the same distance so that the
  // corners stay concentric.
  float inset = rim * 1.6f;
  float glossRadius = std::max(0.0f, radius - inset);
  // The height follows the shorter side on long tiles and is at least two corner radii. For 100 by
  // 400 pixels: rim 3.5, inset 5.6, glossRadius 8.4, and the height is max(min(168, 90), 16.8) =
  // 90.
  Rect gloss{r.x + inset, r.y + inset, r.w - 2 * inset,
             std::max(std::min(r.h * 0.42f, m * 0.9f), 2 * glossRadius)};
  d_->FillGradient(gloss, Glare(0.2f * a), Glare(0.03f * a), glossRadius);
  // A thin light along the top edge.
  d_->FillRect({r.x + radius, r.y + rim, std::max(0.0f, r.w - 2 * radius), rim * 0.8f},
               Glare(0.22f * a), rim * 0.4f);

  if (style == "hold") {
    // A bar up the middle from the ring where the finger goes down.
    Color accent = Alpha(Mix(Lighten(c, 0.5f), {0.45f, 0.95f, 1, 1}, 0.6f), 0.92f * a);
    float ringR = m * 0.3f;
    // The ring sits at the object's origin but stays half the shorter side away from the tile's
    // ends: on a tile from y = 0 to 400 and 100 wide, an origin at 380 gives 350. As m is the
    // shorter side, the lower bound does not pass the upper one.
    float cy = std::clamp(f.origin.y, r.y + m * 0.5f, r.y + r.h - m * 0.5f);
    float cx = r.x + r.w / 2;
    float bar = m * 0.14f;
    float top = r.y + m * 0.3f;
    if (cy - top > 0) {
      // A wide, faint bar under the narrow one gives the glow. Both go down before the ring, which
      // covers their lower end.
      d_->FillRect({cx - bar * 1.2f, top - bar * 0.2f, bar * 2.4f, cy - top + bar * 0.2f},
                   Alpha(accent, 0.18f * a), bar * 1.2f);
      d_->FillRect({cx - bar / 2, top, bar, cy - top}, accent, bar / 2);
    }
    // Discs on top of each other: the halo, the ring, a dark disc that turns the ring's middle
    // into a hole, and the dot. Another order would hide the smaller ones.
    d_->FillCircle({cx, cy}, ringR * 1.25f, Alpha(accent, 0.16f * a));
    d_->FillCircle({cx, cy}, ringR, accent);
    d_->FillCircle({cx, cy}, ringR * 0.72f, Darken(c, 0.1f));
    d_->FillCircle({cx, cy}, ringR * 0.3f, accent);
  } else if (style == "last") {
    Vec2 centre{r.x + r.w / 2, std::clamp(f.origin.y, r.y + m / 2, r.y + r.h - m / 2)};
    Color gold{1, 0.84f, 0.32f, a};
    d_->FillCircle(centre, m * 0.42f, Alpha(gold, 0.05f * a));
    d_->FillCircle(centre, m * 0.35f, Alpha(gold, 0.08f * a));
    // The same star twice, first as a shadow slightly lower. Both outlines use pts, so each is
    // filled before the next is built.
    StarOutline(centre + Vec2{0, m * 0.025f}, m * 0.28f, m * 0.13f, pts);
    d_->FillPolygon(pts.data(), 10, Shade(0.3f * a));
    StarOutline(centre, m * 0.28f, m * 0.13f, pts);
    d_->FillPolygon(pts.data(), 10, gold);
  }
}

void SceneRenderer::DrawLanes(const SpriteRenderer& s, const Sprite& f) {
  int lanes = 4;
  // For this shape the style holds the number of lanes. Allowing one or two digits only keeps
  // std::stoi from throwing; "6" gives 6, "0" is raised to 1, "99" is cut to 16, and anything else
  // leaves 4.
  if (!s.style.empty() && s.style.size() < 3 &&
      std::all_of(s.style.begin(), s.style.end(), [](char ch) { return ch >= '0' && ch <= '9'; }))
    lanes = std::clamp(std::stoi(s.style), 1, 16);
  const Color c = s.color;
  std::vector<Vec2>& pts = points_;
  if (!f.aligned) {
    for (int i = 0; i < lanes; ++i) {
      // Lane borders in local units from the centre: with 4 lanes over a width of 8, the first
      // runs from -4 to -2.
      float x0 = s.size.x * (static_cast<float>(i) / lanes - 0.5f);
      float x1 = s.size.x * (static_cast<float>(i + 1) / lanes - 0.5f);
      float h = s.size.y / 2;
      pts = {f.Map(x0, -h), f.Map(x1, -h), f.Map(x1, h), f.Map(x0, h)};
      d_->FillPolygon(pts.data(), 4, i % 2 ? Darken(c, 0.08f) : c);
    }
    return;
  }
  Rect r = f.Box();
  float lw = r.w / static_cast<float>(lanes);
  for (int i = 0; i < lanes; ++i) {
    Rect lane{r.x + lw * static_cast<float>(i), r.y, lw, r.h};
    Color base = i % 2 ? Darken(c, 0.07f) : c;
    d_->FillGradient(lane, Darken(base, 0.35f), Lighten(base, 0.06f), 0);
  }
  // Separators, and a soft edge at each side.
  float line = std::max(1.0f, r.w * 0.0035f);
  Color sep = Alpha(Lighten(c, 0.4f), 0.5f * c.a);
  // Starts at 1 because separators stand between lanes; the outer borders get the dark edges
  // below.
  for (int i = 1; i < lanes; ++i) {
    float x = r.x + lw * static_cast<float>(i);
    d_->FillGradient({x - line / 2, r.y, line, r.h}, Alpha(sep, 0.08f * c.a), sep, 0);
  }
  float edge = std::max(2.0f, r.w * 0.01f);
  d_->FillRect({r.x, r.y, edge, r.h}, Shade(0.25f * c.a));
  d_->FillRect({r.x + r.w - edge, r.y, edge, r.h}, Shade(0.25f * c.a));
}

void SceneRenderer::DrawCanvases(Scene& scene) {
  roots_.clear();
  for (auto& o : scene.Objects()) {
    // Collects only outermost canvases. A nested one is reached by the walk through its parent's
    // children and would be drawn twice if it were listed too.
    if (!o->GetComponent<Canvas>()) continue;
    const Transform* parent = o->transform.Parent();
    if (parent && CanvasOf(*parent->gameObject)) continue;  // a canvas inside a canvas
    roots_.push_back(o.get());
  }
  // Canvases of equal sortingOrder keep the scene's order, the later one on top.
  std::stable_sort(roots_.begin(), roots_.end(), [](const GameObject* a, const GameObject* b) {
    return a->GetComponent<Canvas>()->sortingOrder < b->GetComponent<Canvas>()->sortingOrder;
  });
  for (const GameObject* root : roots_) {
    // A canvas under an inactive or flattened parent is not shown either.
    bool shown = true;
    // The ancestors are checked here because DrawWidgetTree tests only the object it is given and
    // those below it.
    for (const Transform* p = root->transform.Parent(); p && shown; p = p->Parent())
      shown = p->gameObject->activeSelf() && !ZeroScale(*p->gameObject);
    if (!shown) continue;
    Look look;
    look.scale = FitCanvas(*root->GetComponent<Canvas>(), screen_).scale;
    DrawWidgetTree(*root, scene, look);
  }
}

void SceneRenderer::DrawWidgetTree(const GameObject& o, Scene& scene, const Look& parentLook) {
  // Returning here leaves out the children as well, so a hidden or flattened parent hides its
  // whole subtree.
  if (!o.activeSelf() || o.PendingDestroy() || ZeroScale(o)) return;
  Look look = parentLook;
  // Turns the rectangle's lower edge, measured upwards, into its upper edge measured downwards: on
  // a screen 1920 high, y = 100 and h = 50 give 1770. The test below spares objects without a
  // size, as their children may still lie within the clip.
  auto screenRect = [&] {
    Rect sr = ScreenRectOf(o, screen_);
    return Rect{sr.x, screen_.y - sr.y - sr.h, sr.w, sr.h};
  };
  // A row scrolled out of its list's viewport is skipped with everything in it.
  if (look.clipped && o.size.x > 0 && o.size.y > 0 && !screenRect().Overlaps(look.clip)) return;
  if (auto* b = o.GetComponent<Button>(); b && b->enabled) {
    // Dimming multiplies, so a disabled button inside another one ends at 0.45 * 0.45, about 0.2.
    // A button that is not interactable does not shrink, even while pressed is set.
    if (!b->interactable) {
      look.alpha *= 0.45f;
    } else if (b->pressed) {
      Rect sr = ScreenRectOf(o, screen_);
      // The pivot is taken from the rectangle as the inherited look already places it, and must be
      // computed before press changes.
      look.pivot = Centre(look.Apply({sr.x, screen_.y - sr.y - sr.h, sr.w, sr.h}));
      look.press *= 0.95f;
    }
  }
  // The object's own widgets come before its children, so the children appear on top.
  DrawWidgets(o, scene, look);
  const auto* list = o.GetComponent<ScrollList>();
  if (!list || !list->enabled) {
    for (const Transform* child : o.transform.Children())
      DrawWidgetTree(*child->gameObject, scene, look);
    return;
  }
  Rect viewport = screenRect();
  if (look.clipped) {
    // A list inside a list may draw only where both viewports meet: x from 0 to 100 and from 60 to
    // 160 leaves 60 to 100. Where they do not meet, the size becomes 0 rather than negative.
    float x0 = std::max(viewport.x, look.clip.x), y0 = std::max(viewport.y, look.clip.y);
    float x1 = std::min(viewport.x + viewport.w, look.clip.x + look.clip.w);
    float y1 = std::min(viewport.y + viewport.h, look.clip.y + look.clip.h);
    viewport = {x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)};
  }
  // A copy, so that look still holds the outer clip that is set again at the end.
  Look inside = look;
  inside.clipped = true;
  inside.clip = viewport;
  d_->SetClip(&viewport);
  for (const Transform* child : o.transform.Children())
    DrawWidgetTree(*child->gameObject, scene, inside);
  // A thin bar at the right edge tells how much there is and where the view is.
  if (float most = list->MaxOffset(); most > 0 && viewport.h > 0) {
    // The track leaves 8 canvas pixels free at each end. MaxOffset is in canvas pixels, hence the
    // factor k.
    float k = look.scale, track = viewport.h - 16 * k;
    // The bar's share of the track is the visible share of the content. With k = 1, a viewport 416
    // high and most = 384, the track is 400 and the bar 400 * 416 / 800 = 208; an offset of 192
    // puts it 8 + 96 = 104 below the top.
    float bar = std::max(track * viewport.h / (viewport.h + most * k), 40 * k);
    float y = viewport.y + 8 * k + (track - bar) * std::clamp(list->offset / most, 0.0f, 1.0f);
    d_->FillRect({viewport.x + viewport.w - 14 * k, y, 6 * k, bar}, Glare(0.35f * look.alpha),
                 3 * k);
  }
  // Puts back the clip that held before this list, or none for the outermost. Otherwise what is
  // drawn next would still be cut to this viewport.
  d_->SetClip(look.clipped ? &look.clip : nullptr);
}

void SceneRenderer::DrawWidgets(const GameObject& o, Scene& scene, const Look& look) {
  auto* image = o.GetComponent<Image>();
  auto* text = o.GetComponent<Text>();
  auto* slider = o.GetComponent<Slider>();
  auto* field = o.GetComponent<InputField>();
  // Objects that only group others end here, before their rectangle is worked out.
  if (!image && !text && !slider && !field) return;

  Rect sr = ScreenRectOf(o, screen_);
  Rect r = look.Apply({sr.x, screen_.y - sr.y - sr.h, sr.w, sr.h});
  // Canvas pixels to screen pixels for this object, with its own scale (an animated pulse
  // grows the text with its box).
  const Vec3 ls = o.transform.LossyScale();
  // The smaller axis decides, so unevenly scaled objects do not get text too large for their
  // narrow side. A look.scale of 1.5, a press of 0.95 and an object scale of {1, 2} give 1.425.
  const float k = look.scale * look.press * std::min(std::abs(ls.x), std::abs(ls.y));
  const auto* button = o.GetComponent<Button>();
  const bool isButton = button && button->enabled;
  std::vector<Vec2>& pts = points_;

  if (image && image->enabled) {
    Color c = Fade(image->color, look.alpha);
    if (isButton && button->pressed && button->interactable) c = Darken(c, 0.18f);
    const std::string& shape = image->shape;
    float radius = ImageRadius(*image, r, k);
    // A gradient with alpha 0 counts as none, and the image is filled with its one colour.
    bool gradient = image->gradient.a > 0;
    Color bottom = Fade(image->gradient, look.alpha);
    if (!image->image.empty()) {
      d_->DrawImage(scene.engine.AssetPath(image->image), r, c, -o.transform.Rotation());
    } else if (shape == "rect" || shape == "rounded" || shape == "circle") {
      bool circle = shape == "circle";
      Rect body = r;
      if (circle) {
        // The circle takes the largest centred square, whose half side equals the radius from
        // ImageRadius. FillGradient with that radius therefore comes out round as well.
        float d = std::min(r.w, r.h);
        body = {r.x + (r.w - d) / 2, r.y + (r.h - d) / 2, d, d};
      }
      float ca = c.a;
      // Buttons whose image is almost transparent get neither the shadow here nor the gloss below.
      if (isButton && ca > 0.05f) {
        float drop = std::max(2.0f, 8 * k);
        // Two shadows make a soft edge: a larger, fainter one further down, then a denser one of
        // the body's own shape.
        d_->FillRect(Moved(body, 0, drop * 1.4f), Shade(0.14f * ca), radius + drop);
        d_->FillRect(Moved(body, 0, drop), Shade(0.28f * ca), radius);
      }
      if (gradient)
        d_->FillGradient(body, c, bottom, radius);
      else if (circle)
        d_->FillCircle(Centre(body), body.w / 2, c);
      else
        d_->FillRect(body, c, radius);
      if (isButton && ca > 0.05f && body.h > 4) {
        // Concentric with the body, so that it never pokes out at the corners.
        float inset = std::max(1.0f, 3 * k);
        float gr = std::max(0.0f, radius - inset);
        // At least two radii high so the rounded corners fit, but never beyond the inset body.
        // With k = 1, a button of 300 by 100 and radius 25 gets max(50, 44) = 50, while a circle
        // of 100 gets 94.
        float gh = std::min(std::max(body.h * 0.5f, 2 * gr), body.h - 2 * inset);
        d_->FillGradient({body.x + inset, body.y + inset, body.w - 2 * inset, gh},
                         Glare(0.24f * ca), Glare(0.0f), gr);
      }
      if (image->outline > 0)
        d_->StrokeRect(body, Fade(image->outlineColor, look.alpha), image->outline * k, radius);
    } else if (shape == "diamond") {
      DrawGem(*d_, r, c, pts);
    } else if (shape == "coin") {
      DrawCoin(*d_, r, c, pts);
    } else if (shape == "avatar") {
      DrawAvatar(*d_, r, c, pts);
    } else if (shape == "medal") {
      DrawMedal(*d_, r, c, pts);
    } else if (shape == "star") {
      float outer = std::min(r.w, r.h) / 2;
      // A star reaches its full radius upwards but only about 0.81 of it downwards, so it is moved
      // down a little to look centred.
      Vec2 centre = Centre(r) + Vec2{0, outer * 0.06f};
      StarOutline(centre + Vec2{0, outer * 0.06f}, outer, outer * 0.48f, pts);
      d_->FillPolygon(pts.data(), 10, Shade(0.25f * c.a));
      StarOutline(centre, outer, outer * 0.48f, pts);
      d_->FillPolygon(pts.data(), 10, c);
    } else if (shape == "pause") {
      // Two bars and the gap take 0.78 of the width. In a box 100 wide they start at 11 and 59.
      float bw = r.w * 0.3f, bh = r.h * 0.86f, gap = r.w * 0.18f;
      float x0 = r.x + (r.w - 2 * bw - gap) / 2, y0 = r.y + (r.h - bh) / 2;
      d_->FillRect({x0, y0, bw, bh}, c, bw * 0.25f);
      d_->FillRect({x0 + bw + gap, y0, bw, bh}, c, bw * 0.25f);
    } else if (shape == "stop") {
      float side = std::min(r.w, r.h) * 0.78f;
      d_->FillRect({r.x + (r.w - side) / 2, r.y + (r.h - side) / 2, side, side}, c, side * 0.16f);
    } else if (shape == "play") {
      PlaceInto(r, {{0.14f, 0.06f}, {0.94f, 0.5f}, {0.14f, 0.94f}}, pts);
      d_->FillPolygon(pts.data(), 3, c);
    } else if (shape == "home") {
      PlaceInto(r,
                {{0.5f, 0.04f},
                 {0.97f, 0.48f},
                 {0.83f, 0.48f},
                 {0.83f, 0.96f},
                 {0.61f, 0.96f},
                 {0.61f, 0.66f},
                 {0.39f, 0.66f},
                 {0.39f, 0.96f},
                 {0.17f, 0.96f},
                 {0.17f, 0.48f},
                 {0.03f, 0.48f}},
                pts);
      d_->FillPolygon(pts.data(), static_cast<int>(pts.size()), c);
    } else if (shape == "restart") {
      RestartOutline(r, pts);
      d_->FillPolygon(pts.data(), static_cast<int>(pts.size()), c);
    } else {
      // An unknown shape still shows up, as a plain rectangle.
      d_->FillRect(r, c, radius);
    }
  }

  if (slider && slider->enabled) {
    float range = slider->maxValue - slider->minValue;
    // An empty or reversed range counts as zero, which avoids the division and leaves only the
    // track visible.
    float t = range > 0 ? std::clamp((slider->value - slider->minValue) / range, 0.0f, 1.0f) : 0;
    d_->FillRect(r, Fade(slider->backgroundColor, look.alpha), r.h / 2);
    if (t > 0) {
      Rect fill{r.x, r.y, r.w * t, r.h};
      Color fc = Fade(slider->fillColor, look.alpha);
      // Half the shorter side keeps a short fill round: 8 wide in a track 20 high gets a radius of
      // 4, not 10.
      float fr = std::min(r.h, fill.w) / 2;
      d_->FillGradient(fill, Lighten(fc, 0.3f), fc, fr);
      // The gloss is shortened by 0.3 of the height at each end, so it is drawn only on fills long
      // enough to hold it.
      if (fill.w > r.h)
        d_->FillRect({fill.x + r.h * 0.3f, fill.y + r.h * 0.14f, fill.w - r.h * 0.6f, r.h * 0.28f},
                     Glare(0.28f * fc.a), r.h * 0.14f);
    }
  }

  if (field && field->enabled) {
    Color tc = Fade(field->textColor, look.alpha);
    float size = field->fontSize * k;
    float pad = std::max(r.h * 0.22f, 6.0f);
    Rect box{r.x + pad, r.y, r.w - 2 * pad, r.h};
    std::string shown = field->DisplayText();
    // The caret shows for 640 of every 1060 milliseconds, and only in the focused field.
    bool caret =
        field->focused && std::fmod(scene.engine.Time().RealTimeMs(), 1060.0) < 640.0;  // blinks
    if (field->focused) {
      float ring = std::max(2.0f, 4 * k);
      float radius = image ? ImageRadius(*image, r, k) : r.h * 0.2f;
      // The ring lies outside the field: the rectangle grows by the ring's width, and so does the
      // radius, to stay parallel to the image's corners.
      d_->StrokeRect(Inset(r, -ring), Alpha({0.35f, 0.78f, 1, 1}, 0.9f * look.alpha), ring,
                     radius + ring);
    }
    // A field is one line: a text too long for it shows its end, where the typing goes on,
    // rather than wrapping over what lies below.
    if (!shown.empty())
      shown = TailThatFits(*d_, shown, box.w - (caret ? d_->TextWidth("|", size, false) : 0), size);
    // The placeholder appears even in a focused field as long as nothing is typed, with the caret
    // drawn over its start.
    if (shown.empty()) {
      if (!field->placeholder.empty())
        d_->DrawText(field->placeholder, box, size, Fade(tc, 0.45f), TextAlign::Left, false);
      if (caret) d_->DrawText("|", box, size, tc, TextAlign::Left, false);
    } else {
      // Appending the caret to the text places it right after the last character without
      // measuring. Its width was set aside when the text was shortened.
      d_->DrawText(caret ? shown + "|" : shown, box, size, tc, TextAlign::Left, false);
    }
  }

  if (text && text->enabled && !text->text.empty()) {
    TextAlign align = AlignOf(text->alignment);
    float size = text->fontSize * k;
    Color c = Fade(text->color, look.alpha);
    if (text->shadow) {
      // The shadow, the outline and the text itself are drawn in this order, each over the one
      // before. The offset is 6 percent of the font size, 3 pixels at size 50, and at least 1.
      float drop = std::max(1.0f, size * 0.06f);
      d_->DrawText(text->text, Moved(r, drop * 0.5f, drop), size, Shade(0.5f * c.a), align,
                   text->bold);
    }
    if (text->outline > 0) {
      // Eight copies of the one cached glyph texture, tinted dark: no extra rasterising.
      float w = std::max(1.0f, text->outline * k);
      Color rim = Shade(0.8f * c.a);
      for (int dx = -1; dx <= 1; ++dx)
        for (int dy = -1; dy <= 1; ++dy)
          if (dx || dy)
            d_->DrawText(text->text, Moved(r, dx * w, dy * w), size, rim, align, text->bold);
    }
    // Comes last so that the dark copies show only around the letters.
    d_->DrawText(text->text, r, size, c, align, text->bold);
  }
}

}  // namespace tf
