/*
 * Draws shapes, pictures and text through an SDL renderer, which it does not own and which must
 * outlive it. A shape becomes an outline of points, then triangles with a soft rim in a shared
 * vertex batch that is submitted before the call returns, so shapes keep their order among the
 * pictures and texts drawn directly. Encoded pictures are decoded on a background thread and
 * become textures on a later request, drawing nothing until then. Fonts and rendered texts are
 * kept in lists ordered by last use, whose oldest entries are dropped when they grow too long.
 */
#include "platform/sdl/SdlDraw2D.h"

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <iterator>
#include <numbers>
#include <stdexcept>
#include <system_error>
#include <tuple>

#include "platform/log/PlatformLog.h"
#include "platform/task/BackgroundWork.h"

namespace tf {
namespace {

constexpr float kFeather = 1.0f;  // width of the soft rim, in pixels

// Channels outside 0 to 1 are clamped, and 0.5 becomes 128. An alphaScale of 0 keeps the colour
// but makes it transparent, so a rim fades without shifting towards black.
SDL_Color ToSdl(Color c, float alphaScale = 1) {
  auto u8 = [](float v) {
    return static_cast<Uint8>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255));
  };
  return {u8(c.r), u8(c.g), u8(c.b), u8(c.a * alphaScale)};
}

Color Lerp(Color a, Color b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t,
          a.a + (b.a - a.a) * t};
}

// Shoelace formula, summed in double to lose less to rounding. With y pointing down, a positive
// result means clockwise on screen: (0,0), (1,0), (1,1), (0,1) gives 1.
float SignedArea(const std::vector<Vec2>& p) {
  double a = 0;
  for (size_t i = 0, n = p.size(); i < n; ++i) {
    const Vec2& u = p[i];
    const Vec2& v = p[(i + 1) % n];
    a += static_cast<double>(u.x) * v.y - static_cast<double>(v.x) * u.y;
  }
  return static_cast<float>(a / 2);
}

// Per-vertex outward offsets of a closed outline (mitred, capped so spikes stay short).
std::vector<Vec2> OutwardNormals(const std::vector<Vec2>& p) {
  size_t n = p.size();
  std::vector<Vec2> normals(n);
  // Flips the edge normals for the other winding, so they point outward either way. On a clockwise
  // outline the top edge runs along (1, 0) and gets (0, -1), which is up.
  float sign = SignedArea(p) >= 0 ? 1.0f : -1.0f;
  auto edgeNormal = [&](size_t i) {
    Vec2 d = p[(i + 1) % n] - p[i];
    float len = d.Length();
    // A zero vector marks an edge without direction; the search below steps over it.
    if (len < 1e-6f) return Vec2{};
    return Vec2{d.y / len * sign, -d.x / len * sign};
  };
  std::vector<Vec2> edges(n);
  for (size_t i = 0; i < n; ++i) edges[i] = edgeNormal(i);
  for (size_t i = 0; i < n; ++i) {
    // Skip zero-length edges (rounded corners of radius 0 repeat their point).
    size_t a = (i + n - 1) % n;
    for (size_t k = 0; k < n && edges[a] == Vec2{}; ++k) a = (a + n - 1) % n;
    size_t b = i;
    for (size_t k = 0; k < n && edges[b] == Vec2{}; ++k) b = (b + 1) % n;
    Vec2 m = edges[a] + edges[b];
    float len = m.Length();
    // The two edges run in opposite directions and their normals cancel out, so there is no middle
    // direction to scale; the next edge's normal stands in.
    if (len < 1e-6f) {
      normals[i] = edges[b];
      continue;
    }
    m = m * (1 / len);
    // Lengthens the middle direction so that both edges move out by a full unit. A right angle has
    // a cosine of 0.707 and a factor of 1.41; the floor of 0.35 stops the factor at about 2.86.
    float cosHalf = m.x * edges[b].x + m.y * edges[b].y;
    float miter = 1 / std::max(cosHalf, 0.35f);
    normals[i] = m * miter;
  }
  return normals;
}

// Twice the signed area of the triangle o, a, b; positive when the turn at a is clockwise on
// screen.
float Cross(Vec2 o, Vec2 a, Vec2 b) {
  return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// Whether every turn of the outline goes the same way (repeated points are allowed).
// A turn at b smaller than this (as the sine of the angle) counts as going straight on.
bool Straight(Vec2 a, Vec2 b, Vec2 c, float z) {
  // z is the product of both lengths and the sine, so comparing it with the scaled lengths saves a
  // division. A repeated point makes both sides 0 and counts as straight.
  return std::abs(z) <= 1e-4f * (b - a).Length() * (c - b).Length();
}

bool IsConvex(const std::vector<Vec2>& p) {
  size_t n = p.size();
  // Stays 0 until the first real turn, which sets the direction that the others must match.
  int sign = 0;
  for (size_t i = 0; i < n; ++i) {
    const Vec2 &a = p[i], &b = p[(i + 1) % n], &c = p[(i + 2) % n];
    float z = Cross(a, b, c);
    if (Straight(a, b, c, z)) continue;
    int s = z > 0 ? 1 : -1;
    if (sign == 0)
      sign = s;
    else if (s != sign)
      return false;
  }
  return true;
}

// Ear clipping of a simple polygon in either winding: index triples into `p`. Icons (a house,
// a circular arrow) and arrows are concave, and a fan from their centre would spill outside.
std::vector<int> Triangulate(const std::vector<Vec2>& p) {
  std::vector<int> out;
  std::vector<int> left(p.size());
  for (size_t i = 0; i < p.size(); ++i) left[i] = static_cast<int>(i);
  float winding = SignedArea(p) >= 0 ? 1.0f : -1.0f;
  // A point on an edge has a zero among its three products and still counts as inside, so a corner
  // touched by another point is not clipped.
  auto inside = [](Vec2 q, Vec2 a, Vec2 b, Vec2 c) {
    float d1 = Cross(a, b, q), d2 = Cross(b, c, q), d3 = Cross(c, a, q);
    bool neg = d1 < 0 || d2 < 0 || d3<0, pos = d1> 0 || d2 > 0 || d3 > 0;
    return !(neg && pos);
  };
  size_t guard = 0;
  // A pass removes one point or ends the loop; the guard is an upper bound on the passes.
  while (left.size() > 3 && guard++ < p.size() * p.size()) {
    size_t m = left.size();
    bool clipped = false;
    for (size_t i = 0; i < m; ++i) {
      int ia = left[(i + m - 1) % m], ib = left[i], ic = left[(i + 1) % m];
      Vec2 a = p[static_cast<size_t>(ia)], b = p[static_cast<size_t>(ib)],
           c = p[static_cast<size_t>(ic)];
      // Multiplied by the winding, so a corner that bulges outward is positive for both directions
      // of the outline.
      float turn = Cross(a, b, c) * winding;
      if (Straight(a, b, c, turn)) {  // a point on a straight line: drop it
        left.erase(left.begin() + static_cast<long>(i));
        clipped = true;
        break;
      }
      if (turn < 0) continue;  // reflex
      bool ear = true;
      for (int j : left) {
        if (j == ia || j == ib || j == ic) continue;
        Vec2 q = p[static_cast<size_t>(j)];
        // An outline may touch itself at a corner. Such a point would count as inside and could
        // block an ear that is fine to cut.
        if (q == a || q == b || q == c) continue;
        if (inside(q, a, b, c)) {
          ear = false;
          break;
        }
      }
      if (!ear) continue;
      // These are indices into p, not positions in `left`, so later erasures do not disturb them.
      out.insert(out.end(), {ia, ib, ic});
      left.erase(left.begin() + static_cast<long>(i));
      clipped = true;
      break;
    }
    if (!clipped) break;  // not simple: what is left goes as a fan
  }
  // Normally three points are left here and give the last triangle.
  for (size_t i = 1; i + 1 < left.size(); ++i)
    out.insert(out.end(), {left[0], left[i], left[i + 1]});
  return out;
}

SDL_Vertex Vertex(Vec2 p, SDL_Color c) {
  return {{p.x, p.y}, c, {0, 0}};
}

// One segment for about 2.5 pixels of radius: 10 gives 4. Below 2 a corner would be a plain cut,
// and 18 is reached just above a radius of 42.5.
int CornerSegments(float radius) {
  return std::clamp(static_cast<int>(std::ceil(radius / 2.5f)), 2, 18);
}

}  // namespace

// Gives four points without a radius, otherwise 4 * (segments + 1), clockwise on screen in both
// cases. Width and height must not be negative, or the limits of the clamp would cross.
std::vector<Vec2> RoundedRectOutline(Rect r, float radius, int segments) {
  // At most half the shorter side: a 100 by 40 box with radius 50 gets 20 and becomes a pill.
  radius = std::clamp(radius, 0.0f, std::min(r.w, r.h) / 2);
  std::vector<Vec2> out;
  if (radius <= 0.01f) {
    out = {{r.x, r.y}, {r.x + r.w, r.y}, {r.x + r.w, r.y + r.h}, {r.x, r.y + r.h}};
    return out;
  }
  out.reserve(static_cast<size_t>(4 * (segments + 1)));
  // Corner centres clockwise on screen from the top right; angles in screen space (y down).
  const float pi = std::numbers::pi_v<float>;
  struct Corner {
    float cx, cy, start;
  } corners[4] = {{r.x + r.w - radius, r.y + radius, -pi / 2},
                  {r.x + r.w - radius, r.y + r.h - radius, 0},
                  {r.x + radius, r.y + r.h - radius, pi / 2},
                  {r.x + radius, r.y + radius, pi}};
  // Each arc covers a quarter turn with both ends included; the straight sides are simply the gaps
  // between one arc's end and the next one's start.
  for (auto& c : corners)
    for (int i = 0; i <= segments; ++i) {
      float a = c.start + (pi / 2) * static_cast<float>(i) / static_cast<float>(segments);
      out.push_back({c.cx + std::cos(a) * radius, c.cy + std::sin(a) * radius});
    }
  return out;
}

// The key holds what changes the rendered texture; colour is absent because it is applied at
// drawing time. The text is compared last, after the cheaper fields.
bool SdlDraw2D::TextKey::operator<(const TextKey& o) const {
  return std::tie(size, bold, wrap, align, text) <
         std::tie(o.size, o.bold, o.wrap, o.align, o.text);
}

// The regular face is required and the bold one optional.
SdlDraw2D::SdlDraw2D(SDL_Renderer* renderer, std::string fontDir, PlatformLog* log)
    : renderer_(renderer), fontDir_(std::move(fontDir)), log_(log) {
  if (TTF_Init() != 0)
    throw std::runtime_error(std::string("SDL2_ttf cannot start: ") + TTF_GetError());
  for (bool bold : {false, true}) {
    std::string path = fontDir_ + (bold ? "/DejaVuSans-Bold.ttf" : "/DejaVuSans.ttf");
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      if (!bold) {
        // The destructor does not run for an object whose constructor throws, so SDL2_ttf has to
        // be released here.
        TTF_Quit();
        throw std::runtime_error("font missing: " + path);
      }
      if (log_) log_->Error("font missing: " + path + "; bold text uses the regular face");
      continue;
    }
    // Fonts are opened straight from these bytes without a copy, so the bytes must stay in place
    // as long as a font is open. An entry exists just for a face that was read, which is how Font
    // notices that bold is missing.
    fontBytes_[bold].assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
  // Here rather than lazily inside a decode, which runs on another thread.
  IMG_Init(IMG_INIT_PNG);
}

SdlDraw2D::~SdlDraw2D() {
  for (auto& [id, p] : pictures_) {
    // Waits for a decode still running, because its result owns a surface that nothing else would
    // free.
    if (p.decoding.valid()) SDL_FreeSurface(p.decoding.get().surface);
    if (p.texture) SDL_DestroyTexture(p.texture);
  }
  for (auto& [key, entry] : textLru_) SDL_DestroyTexture(entry.texture);
  // Fonts must be closed before TTF_Quit.
  for (auto& [size, font] : fontLru_) TTF_CloseFont(font);
  for (auto& [path, texture] : images_)
    if (texture) SDL_DestroyTexture(texture);
  TTF_Quit();  // balances the TTF_Init of the constructor (SDL2_ttf counts them)
}

Vec2 SdlDraw2D::Size() const {
  int w = 0, h = 0;
  SDL_GetRendererOutputSize(renderer_, &w, &h);
  return {static_cast<float>(w), static_cast<float>(h)};
}

// The alpha of the colour is ignored, and SDL clears the whole target even when a clip is set.
void SdlDraw2D::Clear(Color c) {
  SDL_Color s = ToSdl(c);
  SDL_SetRenderDrawColor(renderer_, s.r, s.g, s.b, 255);
  SDL_RenderClear(renderer_);
}

void SdlDraw2D::SetClip(const Rect* r) {
  Submit();  // what was batched before belongs to the old clip
  if (!r) {
    SDL_RenderSetClipRect(renderer_, nullptr);
    return;
  }
  SDL_Rect c{static_cast<int>(std::floor(r->x)), static_cast<int>(std::floor(r->y)),
             static_cast<int>(std::ceil(r->w)), static_cast<int>(std::ceil(r->h))};
  SDL_RenderSetClipRect(renderer_, &c);
}

// Vertices and indices are cleared together, since the indices count from the start of the batch.
// A batch left open would end up on top of pictures and texts drawn after it.
void SdlDraw2D::Submit() {
  if (vertices_.empty()) return;
  SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
  SDL_RenderGeometry(renderer_, nullptr, vertices_.data(), static_cast<int>(vertices_.size()),
                     indices_.data(), static_cast<int>(indices_.size()));
  vertices_.clear();
  indices_.clear();
}

// Takes a closed outline in either winding, convex or not. givenColors is either empty, so that c
// is used throughout, or holds one colour for each given point.
void SdlDraw2D::FillOutline(const std::vector<Vec2>& given, const std::vector<Color>& givenColors,
                            Color c) {
  // Repeated points (the corners of a pill meet) would give edges without a direction.
  std::vector<Vec2> outline;
  // Filtered in step with the outline, so that index i means the same point in both.
  std::vector<Color> colors;
  outline.reserve(given.size());
  for (size_t i = 0; i < given.size(); ++i) {
    if (!outline.empty() && (given[i] - outline.back()).Length() < 0.01f) continue;
    outline.push_back(given[i]);
    colors.push_back(givenColors.empty() ? c : givenColors[i]);
  }
  // The outline closes by itself, so a last point that repeats the first is dropped too.
  while (outline.size() > 1 && (outline.back() - outline.front()).Length() < 0.01f) {
    outline.pop_back();
    colors.pop_back();
  }
  size_t n = outline.size();
  if (n < 3) return;
  std::vector<Vec2> normals = OutwardNormals(outline);

  // Inner points carry the colour, outer points fade it out over the rim.
  int base = static_cast<int>(vertices_.size());
  // The rim lies half inside and half outside the true edge, so the shape keeps its apparent size.
  float half = kFeather / 2;
  for (size_t i = 0; i < n; ++i) {
    vertices_.push_back(Vertex(outline[i] - normals[i] * half, ToSdl(colors[i])));
    vertices_.push_back(Vertex(outline[i] + normals[i] * half, ToSdl(colors[i], 0)));
  }
  // Inner and outer points alternate: with a base of 10, point 3 has its inner vertex at 16 and
  // its outer one at 17.
  auto inner = [base](size_t i) { return base + static_cast<int>(2 * i); };
  for (size_t i = 0; i < n; ++i) {
    int in0 = inner(i), out0 = in0 + 1;
    int in1 = inner((i + 1) % n), out1 = in1 + 1;
    // Two triangles for the strip of rim along one edge; the modulo joins the last point to the
    // first.
    indices_.insert(indices_.end(), {in0, out0, out1, in0, out1, in1});
  }

  if (IsConvex(outline)) {
    // A fan from the centre: no slivers, and the centre's colour is the points' mean.
    Vec2 centre;
    Color mean{0, 0, 0, 0};
    for (size_t i = 0; i < n; ++i) {
      centre = centre + outline[i];
      mean = {mean.r + colors[i].r, mean.g + colors[i].g, mean.b + colors[i].b,
              mean.a + colors[i].a};
    }
    float inv = 1.0f / static_cast<float>(n);
    int middle = static_cast<int>(vertices_.size());
    vertices_.push_back(
        Vertex(centre * inv, ToSdl({mean.r * inv, mean.g * inv, mean.b * inv, mean.a * inv})));
    for (size_t i = 0; i < n; ++i)
      indices_.insert(indices_.end(), {middle, inner(i), inner((i + 1) % n)});
  } else {
    // The triangulation is worked out on the true outline but drawn between the inner points, so
    // it meets the rim without overlapping it.
    for (int i : Triangulate(outline)) indices_.push_back(inner(static_cast<size_t>(i)));
  }
  Submit();
}

void SdlDraw2D::FillRect(Rect r, Color c, float radius) {
  if (r.w <= 0 || r.h <= 0 || c.a <= 0) return;
  FillOutline(RoundedRectOutline(r, radius, CornerSegments(radius)), {}, c);
}

// Colours are set by height at the outline points and the renderer blends between them; a point a
// quarter of the way down gets a quarter of the bottom colour.
void SdlDraw2D::FillGradient(Rect r, Color top, Color bottom, float radius) {
  if (r.w <= 0 || r.h <= 0) return;
  auto outline = RoundedRectOutline(r, radius, CornerSegments(radius));
  std::vector<Color> colors;
  colors.reserve(outline.size());
  for (auto& p : outline)
    colors.push_back(Lerp(top, bottom, std::clamp((p.y - r.y) / r.h, 0.0f, 1.0f)));
  FillOutline(outline, colors, top);
}

void SdlDraw2D::StrokeRect(Rect r, Color c, float width, float radius) {
  if (r.w <= 0 || r.h <= 0 || width <= 0 || c.a <= 0) return;
  // Keeps the inner rectangle from getting a negative size; at the limit the stroke fills the
  // shape.
  width = std::min(width, std::min(r.w, r.h) / 2);
  int segments = CornerSegments(radius);
  auto outer = RoundedRectOutline(r, radius, segments);
  Rect ir{r.x + width, r.y + width, r.w - 2 * width, r.h - 2 * width};
  // Keeps the inner and outer arcs on the same centre: radius 10 and width 3 leave 7.
  float innerRadius = std::max(0.0f, std::min(radius, std::min(r.w, r.h) / 2) - width);
  std::vector<Vec2> inner;
  if (innerRadius > 0.01f) {
    inner = RoundedRectOutline(ir, innerRadius, segments);
  } else {
    // The same point count as the outer outline: each corner collapses to one point.
    Vec2 corners[4] = {
        {ir.x + ir.w, ir.y}, {ir.x + ir.w, ir.y + ir.h}, {ir.x, ir.y + ir.h}, {ir.x, ir.y}};
    size_t perCorner = outer.size() / 4;
    for (auto& k : corners) inner.insert(inner.end(), perCorner, k);
  }
  size_t n = outer.size();
  // The loops below index both outlines with the same i, so unequal counts draw nothing.
  if (inner.size() != n) return;
  auto on = OutwardNormals(outer);
  auto inn = OutwardNormals(inner);
  float half = kFeather / 2;
  SDL_Color solid = ToSdl(c), clear = ToSdl(c, 0);
  int base = static_cast<int>(vertices_.size());
  for (size_t i = 0; i < n; ++i) {
    vertices_.push_back(Vertex(outer[i] + on[i] * half, clear));
    vertices_.push_back(Vertex(outer[i] - on[i] * half, solid));
    // The inner outline's normals point into the stroke, so here the solid side is plus and the
    // clear side is minus.
    vertices_.push_back(Vertex(inner[i] + inn[i] * half, solid));
    vertices_.push_back(Vertex(inner[i] - inn[i] * half, clear));
  }
  for (size_t i = 0; i < n; ++i) {
    // Four vertices for each point make three bands: outer rim, solid body, inner rim.
    int a = base + static_cast<int>(4 * i);
    int b = base + static_cast<int>(4 * ((i + 1) % n));
    for (int k = 0; k < 3; ++k)
      indices_.insert(indices_.end(), {a + k, b + k, b + k + 1, a + k, b + k + 1, a + k + 1});
  }
  Submit();
}

void SdlDraw2D::FillCircle(Vec2 centre, float radius, Color c) {
  if (radius <= 0 || c.a <= 0) return;
  // A radius of 50 gives 40 segments; below 20 it stays at 16, and from 160 on at 128.
  int segments = std::clamp(static_cast<int>(radius * 0.8f), 16, 128);
  std::vector<Vec2> outline;
  outline.reserve(static_cast<size_t>(segments));
  for (int i = 0; i < segments; ++i) {
    float a = 2 * std::numbers::pi_v<float> * static_cast<float>(i) / static_cast<float>(segments);
    outline.push_back({centre.x + std::cos(a) * radius, centre.y + std::sin(a) * radius});
  }
  FillOutline(outline, {}, c);
}

void SdlDraw2D::FillPolygon(const Vec2* points, int count, Color c) {
  if (count < 3 || c.a <= 0) return;
  FillOutline(std::vector<Vec2>(points, points + count), {}, c);
}

SDL_Texture* SdlDraw2D::ImageTexture(const std::string& path) {
  auto it = images_.find(path);
  if (it != images_.end()) return it->second;
  SDL_Texture* t = IMG_LoadTexture(renderer_, path.c_str());
  // A missing picture is reported once and then drawn as nothing.
  if (!t && log_) log_->Error("cannot load image " + path + ": " + IMG_GetError());
  if (t) SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
  // A failed load is stored as null, so the file is not tried again on the next draw.
  images_[path] = t;
  return t;
}

void SdlDraw2D::DrawImage(const std::string& path, Rect r, Color tint, float rotationDeg) {
  if (r.w <= 0 || r.h <= 0 || tint.a <= 0) return;
  SDL_Texture* t = ImageTexture(path);
  if (!t) return;
  SDL_Color c = ToSdl(tint);
  // Tints stay on a texture, and one texture serves all draws of that path, so they are set anew
  // each time.
  SDL_SetTextureColorMod(t, c.r, c.g, c.b);
  SDL_SetTextureAlphaMod(t, c.a);
  SDL_FRect dst{r.x, r.y, r.w, r.h};
  SDL_RenderCopyExF(renderer_, t, nullptr, &dst, rotationDeg, nullptr, SDL_FLIP_NONE);
}

// Returns null just for an empty image; otherwise the entry may still lack a texture, so callers
// must check for it. The pointer is good until a later call drops the entry.
SdlDraw2D::Picture* SdlDraw2D::PictureFor(const EncodedImage& image) {
  if (image.Empty()) return nullptr;
  // Entries of vanished images go first, so that they do not push out ones still in use.
  ForgetPictures();
  auto [it, added] = pictures_.try_emplace(image.Id());
  Picture& p = it->second;
  p.used = ++pictureUses_;
  if (added) {
    p.source = image.Watch();
    // Outside input: the limits are checked before anything is decompressed.
    if (std::string why = ImageRefusal(image.Bytes()); !why.empty()) {
      if (log_) log_->Error("picture not drawn: " + why);
    } else {
      try {
        // The job holds its own share of the bytes, because SDL reads them in place and the caller
        // may drop the image meanwhile.
        p.decoding = RunInBackground([bytes = image.Share()] {
          Decoded d;
          SDL_RWops* rw = SDL_RWFromConstMem(bytes->data(), static_cast<int>(bytes->size()));
          d.surface = rw ? IMG_LoadTyped_RW(rw, 1, "PNG") : nullptr;
          // SDL keeps its error text per thread, so it has to be fetched here and carried back
          // with the result.
          if (!d.surface) d.error = IMG_GetError();
          return d;
        });
      } catch (const std::system_error& e) {
        if (log_) log_->Error(std::string("cannot decode picture: ") + e.what());
      }
    }
    // The least recently asked for go first; one still being decoded stays until it is done.
    while (pictures_.size() > kMaxPictures) {
      auto oldest = pictures_.end();
      for (auto i = pictures_.begin(); i != pictures_.end(); ++i)
        if (i != it && !i->second.decoding.valid() &&
            (oldest == pictures_.end() || i->second.used < oldest->second.used))
          oldest = i;
      if (oldest == pictures_.end()) break;
      if (oldest->second.texture) SDL_DestroyTexture(oldest->second.texture);
      pictures_.erase(oldest);
    }
  }
  // Textures are made here, on the drawing side, and not in the job. Taking the result empties the
  // future, so a decode is finished once.
  if (BackgroundDone(p.decoding)) Finish(p);
  return &p;
}

// Without a texture the entry stays as it is: nothing is drawn and the decode is not repeated.
void SdlDraw2D::Finish(Picture& p) {
  Decoded d = p.decoding.get();
  if (!d.surface) {
    if (log_) log_->Error("cannot decode picture: " + d.error);
    return;
  }
  SDL_RendererInfo info{};
  // A failed query or a reported maximum of 0 means no limit is known, so the texture is tried
  // anyway.
  bool fits = SDL_GetRendererInfo(renderer_, &info) != 0 ||
              ((info.max_texture_width == 0 || d.surface->w <= info.max_texture_width) &&
               (info.max_texture_height == 0 || d.surface->h <= info.max_texture_height));
  if (fits) p.texture = SDL_CreateTextureFromSurface(renderer_, d.surface);
  if (p.texture) {
    SDL_SetTextureBlendMode(p.texture, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(p.texture, SDL_ScaleModeLinear);
    p.w = d.surface->w;
    p.h = d.surface->h;
  } else if (log_) {
    log_->Error(fits ? std::string("cannot make a texture of a picture: ") + SDL_GetError()
                     : "picture larger than the renderer's textures");
  }
  // The texture has its own copy of the pixels, so the surface goes whether or not a texture was
  // made.
  SDL_FreeSurface(d.surface);
}

// Drops pictures whose image no longer exists. One still being decoded is left for a later call
// rather than waited for, so drawing does not stall.
void SdlDraw2D::ForgetPictures() {
  for (auto i = pictures_.begin(); i != pictures_.end();) {
    Picture& p = i->second;
    if (!p.source.expired()) {
      ++i;
      continue;
    }
    if (p.decoding.valid()) {
      if (p.decoding.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        ++i;
        continue;
      }
      SDL_FreeSurface(p.decoding.get().surface);
    }
    if (p.texture) SDL_DestroyTexture(p.texture);
    i = pictures_.erase(i);
  }
}

// Asking for the size also starts the decode; the answer is zero until the texture exists.
Vec2 SdlDraw2D::ImageSize(const EncodedImage& image) {
  Picture* p = PictureFor(image);
  if (!p || !p->texture) return {};
  return {static_cast<float>(p->w), static_cast<float>(p->h)};
}

void SdlDraw2D::DrawEncodedImage(const EncodedImage& image, Rect r, Color tint, float radius) {
  if (r.w <= 0 || r.h <= 0 || tint.a <= 0) return;
  Picture* p = PictureFor(image);
  if (!p || !p->texture) return;
  // The rounded outline as a textured fan, its rim fading out as the shapes' rims do.
  auto outline = RoundedRectOutline(r, radius, CornerSegments(radius));
  auto normals = OutwardNormals(outline);
  // Rim points lie half a pixel outside the rectangle, and the clamp keeps them on the picture's
  // edge: x = r.x - 0.5 samples at 0.
  auto uv = [&](Vec2 q) {
    return SDL_FPoint{std::clamp((q.x - r.x) / r.w, 0.0f, 1.0f),
                      std::clamp((q.y - r.y) / r.h, 0.0f, 1.0f)};
  };
  SDL_Color solid = ToSdl(tint), clear = ToSdl(tint, 0);
  std::vector<SDL_Vertex> v;
  std::vector<int> idx;
  size_t n = outline.size();
  // One centre plus two vertices for each outline point, and three triangles, so nine indices, for
  // each edge.
  v.reserve(2 * n + 1);
  idx.reserve(9 * n);
  Vec2 centre{r.x + r.w / 2, r.y + r.h / 2};
  v.push_back({{centre.x, centre.y}, solid, {0.5f, 0.5f}});
  float half = kFeather / 2;
  for (size_t i = 0; i < n; ++i) {
    Vec2 in = outline[i] - normals[i] * half, out = outline[i] + normals[i] * half;
    v.push_back({{in.x, in.y}, solid, uv(in)});
    v.push_back({{out.x, out.y}, clear, uv(out)});
  }
  for (size_t i = 0; i < n; ++i) {
    // The 1 skips the centre, which is vertex 0.
    int in0 = 1 + static_cast<int>(2 * i), in1 = 1 + static_cast<int>(2 * ((i + 1) % n));
    idx.insert(idx.end(), {0, in0, in1, in0, in0 + 1, in1 + 1, in0, in1 + 1, in1});
  }
  // Drawn directly, since the shape batch is submitted without a texture. The tint travels in the
  // vertices and leaves the texture unchanged.
  SDL_RenderGeometry(renderer_, p->texture, v.data(), static_cast<int>(v.size()), idx.data(),
                     static_cast<int>(idx.size()));
}

TTF_Font* SdlDraw2D::Font(int sizePx, bool bold) {
  // Done before the key is built, so a missing bold face shares the cached regular font instead of
  // opening it twice.
  if (!fontBytes_.count(bold)) bold = false;
  // Size and weight in one number: 16 pixels gives 32 for regular and 33 for bold.
  int key = sizePx * 2 + (bold ? 1 : 0);
  for (auto it = fontLru_.begin(); it != fontLru_.end(); ++it)
    if (it->first == key) {
      fontLru_.splice(fontLru_.begin(), fontLru_, it);
      return it->second;
    }
  auto& bytes = fontBytes_[bold];
  SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
  TTF_Font* font = rw ? TTF_OpenFontRW(rw, 1, sizePx) : nullptr;
  if (!font) {
    if (log_) log_->Error(std::string("cannot open font: ") + TTF_GetError());
    return nullptr;
  }
  TTF_SetFontHinting(font, TTF_HINTING_LIGHT);
  fontLru_.emplace_front(key, font);
  // Closes the font unused for longest, so a returned font must not be kept across further calls.
  if (fontLru_.size() > kMaxFonts) {
    TTF_CloseFont(fontLru_.back().second);
    fontLru_.pop_back();
  }
  return font;
}

const SdlDraw2D::TextEntry* SdlDraw2D::TextTexture(const std::string& text, int sizePx, bool bold,
                                                   int wrap, TextAlign align) {
  TextKey key{text, sizePx, bold, wrap, align};
  if (auto it = textIndex_.find(key); it != textIndex_.end()) {
    // Moving a list node leaves its iterator valid, so the index needs no update.
    textLru_.splice(textLru_.begin(), textLru_, it->second);
    return &it->second->second;
  }
  TTF_Font* font = Font(sizePx, bold);
  if (!font) return nullptr;
  // The alignment sticks to the font, which texts of other alignments share, so it is set before
  // each rendering.
  TTF_SetFontWrappedAlign(font, align == TextAlign::Left    ? TTF_WRAPPED_ALIGN_LEFT
                                : align == TextAlign::Right ? TTF_WRAPPED_ALIGN_RIGHT
                                                            : TTF_WRAPPED_ALIGN_CENTER);
  // Rendered in white and tinted at drawing time, so a fading or recoloured text reuses its
  // texture instead of filling the cache.
  SDL_Surface* s = TTF_RenderUTF8_Blended_Wrapped(font, text.c_str(), {255, 255, 255, 255},
                                                  static_cast<Uint32>(wrap));
  if (!s) return nullptr;
  SDL_Texture* t = SDL_CreateTextureFromSurface(renderer_, s);
  TextEntry entry{t, s->w, s->h};
  SDL_FreeSurface(s);
  if (!t) return nullptr;
  SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
  textLru_.emplace_front(key, entry);
  textIndex_[key] = textLru_.begin();
  if (textLru_.size() > kMaxTextTextures) {
    SDL_DestroyTexture(textLru_.back().second.texture);
    // The index entry goes before the list node, because the key is read from that node.
    textIndex_.erase(textLru_.back().first);
    textLru_.pop_back();
  }
  return &textLru_.front().second;
}

// Measures the text as a single line, without rendering or caching it. The size is rounded and
// limited as in DrawText, so both use the same font.
float SdlDraw2D::TextWidth(const std::string& text, float sizePx, bool bold) {
  if (text.empty() || sizePx < 1) return 0;
  TTF_Font* font = Font(std::clamp(static_cast<int>(std::lround(sizePx)), 1, 400), bold);
  int w = 0, h = 0;
  if (!font || TTF_SizeUTF8(font, text.c_str(), &w, &h) != 0) return 0;
  return static_cast<float>(w);
}

void SdlDraw2D::DrawText(const std::string& text, Rect box, float sizePx, Color c, TextAlign align,
                         bool bold) {
  if (text.empty() || c.a <= 0 || sizePx < 1) return;
  int size = std::clamp(static_cast<int>(std::lround(sizePx)), 1, 400);
  // The texture wraps at the box's width; 0, for a box narrower than a pixel, breaks at newlines
  // only.
  int wrap = box.w >= 1 ? static_cast<int>(box.w) : 0;
  const TextEntry* e = TextTexture(text, size, bold, wrap, align);
  if (!e) return;
  float x = align == TextAlign::Left    ? box.x
            : align == TextAlign::Right ? box.x + box.w - static_cast<float>(e->w)
                                        : box.x + (box.w - static_cast<float>(e->w)) / 2;
  // Centred vertically: a text 20 high in a box 40 high at y = 100 starts at 110, and one taller
  // than its box sticks out equally above and below.
  float y = box.y + (box.h - static_cast<float>(e->h)) / 2;
  // Whole pixels keep the glyphs sharp.
  SDL_Rect dst{static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)), e->w, e->h};
  SDL_Color s = ToSdl(c);
  SDL_SetTextureColorMod(e->texture, s.r, s.g, s.b);
  SDL_SetTextureAlphaMod(e->texture, s.a);
  SDL_RenderCopy(renderer_, e->texture, nullptr, &dst);
}

}  // namespace tf
