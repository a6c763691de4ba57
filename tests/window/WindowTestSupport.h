/*
 * Lets tests run engine code and look at its drawing without a display. EngineHarness wires a real
 * Engine to a local store in memory, a silent audio device and the other services it owns, and can
 * build a scene from JSON text. RecordingDraw stands in for a renderer: each drawing call becomes
 * a DrawOp appended to a list in call order, which a test reads directly or searches by colour.
 */
#pragma once
// An engine without a window for the window's tests, and a Draw2D that records what it is asked
// to draw.
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Json.h"
#include "platform/device/DeviceServices.h"
#include "platform/engine/BuiltinComponents.h"
#include "platform/engine/Draw2D.h"
#include "platform/engine/Engine.h"
#include "platform/headless/SilentAudioDevice.h"
#include "platform/log/PlatformLog.h"
#include "platform/scene/SceneLoader.h"
#include "platform/store/LocalStore.h"

namespace tf::test {

// The engine holds pointers to the other members, so a harness must stay where it was built. The
// engine is declared last and so destroyed first, while its services still exist.
struct EngineHarness {
  explicit EngineHarness(Vec2 screen) {
    log.SetEcho(false);
    // Scenes name their components by type, so the types are registered before any scene is
    // loaded.
    RegisterPlatformComponents(registry);
    device.SetScreenSize(screen);
    engine = std::make_unique<Engine>(registry, ".",
                                      EngineServices{&time, &timers, &posted, &store, &device,
                                                     nullptr, nullptr, nullptr, &audio, &log});
  }
  // The caller owns the scene that comes back.
  std::unique_ptr<Scene> Load(const std::string& json) {
    return SceneLoader::LoadJson(*engine, registry, 0, "test.json", Json::parse(json));
  }

  GameTime time;
  // Built from the clock, as is the device below, so the clock has to be declared first.
  TimerQueue timers{time};
  MainThreadQueue posted;
  PlatformLog log;
  MemoryLocalStore store;
  DeviceServices device{"", time};
  SilentAudioDevice audio;
  ComponentRegistry registry;
  std::unique_ptr<Engine> engine;
};

// Fields that a kind of operation does not use keep their defaults; a polygon, for one, has points
// but an empty rect.
struct DrawOp {
  std::string kind;  // clear, rect, gradient, stroke, circle, polygon, image, text
  Rect rect;
  Color color;
  // Lies outside the 0 to 1 range of colours, so Find cannot match it by accident, not even for
  // transparent black.
  Color bottom{-1, -1, -1, -1};  // gradients only
  float radius = 0;
  std::vector<Vec2> points;
  // The drawn string, or the path for an image.
  std::string text;
  float size = 0;
  TextAlign align = TextAlign::Center;
  bool bold = false;
};

class RecordingDraw final : public Draw2D {
 public:
  explicit RecordingDraw(Vec2 size) : size_(size) {}
  Vec2 Size() const override { return size_; }
  // Recorded like any other operation, over the full size; earlier entries in ops stay until the
  // test empties the list.
  void Clear(Color c) override { Add(Op("clear", {0, 0, size_.x, size_.y}, c)); }
  void FillRect(Rect r, Color c, float radius) override {
    DrawOp op = Op("rect", r, c);
    op.radius = radius;
    Add(op);
  }
  void FillGradient(Rect r, Color top, Color bottom, float radius) override {
    DrawOp op = Op("gradient", r, top);
    op.bottom = bottom;
    op.radius = radius;
    Add(op);
  }
  // The line width is not recorded, so tests cannot check it through ops.
  void StrokeRect(Rect r, Color c, float, float radius) override {
    DrawOp op = Op("stroke", r, c);
    op.radius = radius;
    Add(op);
  }
  void FillCircle(Vec2 centre, float radius, Color c) override {
    // Keeps the square around the circle: centre (50, 40) with radius 10 gives {40, 30, 20, 20}.
    DrawOp op = Op("circle", {centre.x - radius, centre.y - radius, 2 * radius, 2 * radius}, c);
    op.radius = radius;
    Add(op);
  }
  void FillPolygon(const Vec2* points, int count, Color c) override {
    DrawOp op = Op("polygon", {}, c);
    // Copies the points, since the caller's array may be gone when the test looks at them.
    op.points.assign(points, points + count);
    Add(op);
  }
  void DrawImage(const std::string& path, Rect r, Color tint, float) override {
    DrawOp op = Op("image", r, tint);
    op.text = path;
    Add(op);
  }
  void DrawText(const std::string& text, Rect box, float sizePx, Color c, TextAlign align,
                bool bold) override {
    DrawOp op = Op("text", box, c);
    op.text = text;
    op.size = sizePx;
    op.align = align;
    op.bold = bold;
    Add(op);
  }

  // Every character as wide as glyphWidth times the size (0: the width is unknown).
  float TextWidth(const std::string& text, float sizePx, bool) override {
    // Counts bytes, not characters: with a glyphWidth of 0.5, four ASCII letters at 20 px are 40
    // wide, but an accented letter counts twice in UTF-8.
    return glyphWidth * sizePx * static_cast<float>(text.size());
  }
  float glyphWidth = 0;

  static DrawOp Op(const char* kind, Rect r, Color c) {
    DrawOp op;
    op.kind = kind;
    op.rect = r;
    op.color = c;
    return op;
  }

  std::vector<DrawOp> ops;
  // Index of the first operation drawn in exactly this colour (as its colour or a gradient's
  // bottom), or -1.
  int Find(Color c, const std::string& kind = "") const {
    // An empty kind matches every operation. Comparing the indexes of two colours tells which was
    // first drawn earlier.
    for (size_t i = 0; i < ops.size(); ++i)
      if ((kind.empty() || ops[i].kind == kind) &&
          (Same(ops[i].color, c) || Same(ops[i].bottom, c)))
        return static_cast<int>(i);
    return -1;
  }
  static bool Same(Color a, Color b) {
    // Allows for float rounding: 0.50005 counts as 0.5, while 0.501 does not.
    auto near = [](float x, float y) { return x > y - 1e-4f && x < y + 1e-4f; };
    return near(a.r, b.r) && near(a.g, b.g) && near(a.b, b.b) && near(a.a, b.a);
  }

 private:
  void Add(DrawOp op) { ops.push_back(std::move(op)); }
  Vec2 size_;
};

}  // namespace tf::test
