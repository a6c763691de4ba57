#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/log/PlatformLog.h"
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

// Pictures held in memory: checked, decoded on another thread, then drawn.
class SdlPictureTest : public SdlDraw2DTest {
 protected:
  void SetUp() override {
    SdlDraw2DTest::SetUp();
    log_.SetEcho(false);
    draw_ = std::make_unique<SdlDraw2D>(renderer_, TILEFALL_FONT_DIR, &log_);
    draw_->Clear(Color::Black());
  }
  static std::string Data(const std::string& name) {
    std::ifstream in(std::string(TILEFALL_WINDOW_TEST_DATA) + "/" + name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // A PNG file of a w x h picture in one colour, made by SDL2_image.
  static std::string MadePng(int w, int h) {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
    SDL_FillRect(s, nullptr, SDL_MapRGBA(s->format, 200, 200, 200, 255));
    auto file = std::filesystem::temp_directory_path() /
                ("tilefall-picture-" + std::to_string(::getpid()) + ".png");
    IMG_SavePNG(s, file.c_str());
    SDL_FreeSurface(s);
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    std::filesystem::remove(file);
    return bytes.str();
  }
  // The size once the decoder has answered (or a refusal has been logged).
  Vec2 Settled(const EncodedImage& image) {
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    Vec2 size = draw_->ImageSize(image);
    while (size.x == 0 && log_.Lines().empty() && std::chrono::steady_clock::now() < giveUp) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      size = draw_->ImageSize(image);
    }
    return size;
  }
  bool Logged(const std::string& part) const {
    for (auto& l : log_.Lines())
      if (l.find(part) != std::string::npos) return true;
    return false;
  }
  PlatformLog log_;
};

TEST_F(SdlPictureTest, APictureIsDrawnOnceDecodedStretchedAndWithRoundCorners) {
  EncodedImage bands(Data("ads/bands.png"));  // 600 x 320: green, red, blue
  // Until the decoder answers it has no size and draws nothing.
  draw_->DrawEncodedImage(bands, {0, 50, 200, 100}, Color::White(), 20);
  EXPECT_EQ(Settled(bands), (Vec2{600, 320}));
  draw_->Clear(Color::Black());
  draw_->DrawEncodedImage(bands, {0, 50, 200, 100}, Color::White(), 20);
  SDL_Color green = At(30, 100), red = At(100, 100), blue = At(170, 100);
  EXPECT_GT(green.g, 190);
  EXPECT_LT(green.r, 60);
  EXPECT_GT(red.r, 210);
  EXPECT_LT(red.g, 60);
  EXPECT_GT(blue.b, 220);
  EXPECT_LT(blue.r, 60);
  EXPECT_EQ(At(1, 51).g, 0);    // cut off by the corner
  EXPECT_EQ(At(100, 40).b, 0);  // above
  EXPECT_TRUE(log_.Lines().empty());
}

struct BadPicture {
  const char* name;
  std::string bytes;
  const char* logged;
};

TEST_F(SdlPictureTest, PicturesThatCannotOrMustNotBeDecodedDrawNothing) {
  std::string bands = Data("ads/bands.png");
  const BadPicture cases[] = {
      {"cut off", Data("ads/bands-cut.png"), "cannot decode picture"},
      {"no PNG", "<html>Not found</html>", "not a PNG file"},
      // Both would decode: the limits keep them from the decoder.
      {"too wide", MadePng(kMaxImageSide + 1, 2), "pixels, more than allowed"},
      {"too many bytes", bands + std::string(kMaxImageFileBytes, '\0'), "bytes, more than"},
  };
  for (const auto& c : cases) {
    log_ = PlatformLog();
    log_.SetEcho(false);
    EncodedImage image(c.bytes);
    EXPECT_EQ(Settled(image), (Vec2{0, 0})) << c.name;
    draw_->Clear(Color::Black());
    draw_->DrawEncodedImage(image, {0, 0, 200, 200}, Color::White(), 0);
    EXPECT_EQ(CountLit({0, 0, 200, 200}), 0) << c.name;
    EXPECT_TRUE(Logged(c.logged)) << c.name << ": " << testing::PrintToString(log_.Lines());
    EXPECT_EQ(log_.Lines().size(), 1u) << c.name << ": reported once";
    draw_->ImageSize(image);
    EXPECT_EQ(log_.Lines().size(), 1u) << c.name << ": reported once";
  }
}

TEST_F(SdlPictureTest, KeepsABoundedNumberOfPicturesAndLetsGoOfThoseNoLongerHeld) {
  std::string bands = Data("ads/bands.png");
  std::vector<EncodedImage> held;
  for (size_t i = 0; i < SdlDraw2D::kMaxPictures + 3; ++i) {
    held.emplace_back(bands);
    EXPECT_EQ(Settled(held.back()), (Vec2{600, 320}));
    EXPECT_LE(draw_->CachedPictureCount(), SdlDraw2D::kMaxPictures);
  }
  // One that went out of the cache is decoded again when asked for.
  EXPECT_EQ(Settled(held.front()), (Vec2{600, 320}));
  held.clear();
  EncodedImage last(bands);
  EXPECT_EQ(Settled(last), (Vec2{600, 320}));
  EXPECT_EQ(draw_->CachedPictureCount(), 1u);
}

}  // namespace
}  // namespace tf
