#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/sdl/SdlDraw2D.h"

namespace tf {
namespace {

// SdlDraw2D on SDL's software renderer into a plain surface: no display needed.
class SdlDraw2DTest : public testing::Test {
 protected:
  void SetUp() override {
    surface_ = SDL_CreateRGBSurfaceWithFormat(0, 200, 200, 32, SDL_PIXELFORMAT_RGBA32);
    ASSERT_NE(surface_, nullptr);
    renderer_ = SDL_CreateSoftwareRenderer(surface_);
    ASSERT_NE(renderer_, nullptr) << SDL_GetError();
    draw_ = std::make_unique<SdlDraw2D>(renderer_, TILEFALL_FONT_DIR);
    draw_->Clear(Color::Black());
  }
  void TearDown() override {
    draw_.reset();
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (surface_) SDL_FreeSurface(surface_);
  }
  // The pixel's red, green, blue (0..255).
  SDL_Color At(int x, int y) const {
    SDL_RenderFlush(renderer_);
    const auto* p = static_cast<const uint8_t*>(surface_->pixels) + y * surface_->pitch + x * 4;
    return {p[0], p[1], p[2], p[3]};
  }
  int CountLit(Rect r) const {
    int n = 0;
    for (int y = static_cast<int>(r.y); y < static_cast<int>(r.y + r.h); ++y)
      for (int x = static_cast<int>(r.x); x < static_cast<int>(r.x + r.w); ++x)
        if (At(x, y).r > 40) ++n;
    return n;
  }

  SDL_Surface* surface_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  std::unique_ptr<SdlDraw2D> draw_;
};

TEST_F(SdlDraw2DTest, RoundedRectanglesHaveRoundCornersAndSoftEdges) {
  draw_->FillRect({20.5f, 20, 159, 100}, Color::White(), 30);
  EXPECT_EQ(At(100, 70).r, 255);  // inside
  EXPECT_EQ(At(22, 22).r, 0);     // cut off by the corner
  EXPECT_EQ(At(100, 130).r, 0);   // below
  // The left edge runs through the middle of the pixel column 20: about half covered.
  int edge = At(20, 70).r;
  EXPECT_GT(edge, 40);
  EXPECT_LT(edge, 230);
}

TEST_F(SdlDraw2DTest, GradientsRunFromTopToBottom) {
  draw_->FillGradient({0, 0, 200, 200}, {1, 0, 0, 1}, {0, 0, 1, 1});
  SDL_Color top = At(100, 3), bottom = At(100, 196);
  EXPECT_GT(top.r, 240);
  EXPECT_LT(top.b, 15);
  EXPECT_LT(bottom.r, 15);
  EXPECT_GT(bottom.b, 240);
}

TEST_F(SdlDraw2DTest, ConcavePolygonsStayInsideTheirOutline) {
  // A "U": the notch between the arms must stay empty (a fan from the centre fills it).
  const Vec2 u[] = {{20, 20},  {60, 20},  {60, 140},  {140, 140},
                    {140, 20}, {180, 20}, {180, 180}, {20, 180}};
  draw_->FillPolygon(u, 8, Color::White());
  EXPECT_EQ(At(100, 60).r, 0);     // in the notch
  EXPECT_EQ(At(40, 60).r, 255);    // left arm
  EXPECT_EQ(At(160, 60).r, 255);   // right arm
  EXPECT_EQ(At(100, 160).r, 255);  // base
}

TEST_F(SdlDraw2DTest, StrokesLeaveTheInsideAlone) {
  draw_->StrokeRect({20, 20, 160, 160}, Color::White(), 6, 20);
  EXPECT_EQ(At(100, 23).r, 255);
  EXPECT_EQ(At(100, 100).r, 0);
}

TEST_F(SdlDraw2DTest, TextIsDrawnInItsColourAndBreaksAtNewlines) {
  draw_->DrawText("Tilefall", {0, 0, 200, 100}, 32, {1, 0, 0, 1}, TextAlign::Center, true);
  int lit = CountLit({0, 0, 200, 100});
  EXPECT_GT(lit, 100);
  // Tinted: red ink only.
  bool anyGreen = false;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 200; ++x) anyGreen = anyGreen || At(x, y).g > 10;
  EXPECT_FALSE(anyGreen);

  draw_->Clear(Color::Black());
  draw_->DrawText("one\ntwo", {0, 0, 200, 200}, 32, Color::White(), TextAlign::Center, false);
  int first = -1, last = -1;
  for (int y = 0; y < 200; ++y)
    if (CountLit({0, static_cast<float>(y), 200, 1}) > 0) {
      if (first < 0) first = y;
      last = y;
    }
  EXPECT_GT(last - first, 50);  // two lines of 32 px type
}

TEST_F(SdlDraw2DTest, KeepsABoundedNumberOfTextTextures) {
  for (size_t i = 0; i < SdlDraw2D::kMaxTextTextures + 50; ++i)
    draw_->DrawText("Score: " + std::to_string(i), {0, 0, 200, 40}, 20, Color::White(),
                    TextAlign::Left, false);
  EXPECT_EQ(draw_->CachedTextCount(), SdlDraw2D::kMaxTextTextures);
}

TEST_F(SdlDraw2DTest, AMissingPictureDrawsNothing) {
  draw_->DrawImage("/nonexistent/picture.png", {0, 0, 200, 200}, Color::White());
  EXPECT_EQ(CountLit({0, 0, 200, 200}), 0);
}

}  // namespace
}  // namespace tf
