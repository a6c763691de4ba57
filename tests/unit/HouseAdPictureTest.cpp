// The advertisement card's picture: the image limits, where the card puts a picture, and the
// offline service's picture from the assets.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "EngineHarness.h"
#include "platform/ads/HouseAdCard.h"
#include "platform/ads/HouseAdService.h"
#include "platform/engine/Draw2D.h"
#include "platform/render/EncodedImage.h"
#include "platform/time/GameTime.h"
#include "platform/time/TimerQueue.h"
#include "tests/support/BlankDraw2D.h"

namespace tf {
namespace {

// The start of a PNG file declaring w x h pixels, then `rest` bytes of filler. Only the header
// is ever looked at before decoding.
std::string Png(std::uint32_t w, std::uint32_t h, std::size_t rest = 32) {
  std::string b = "\x89PNG\r\n\x1a\n";
  // The explicit length keeps the zero bytes, at which a plain C string would end. The chunk
  // length is 13: four bytes of width, four of height and the five added below.
  b += std::string("\0\0\0\x0d", 4) + "IHDR";
  // PNG stores the sides with the highest byte first: 600 becomes 00 00 02 58.
  for (std::uint32_t v : {w, h})
    for (int shift = 24; shift >= 0; shift -= 8) b += static_cast<char>((v >> shift) & 0xFF);
  // "crc!" only fills the four bytes of the checksum. The header ends here, at 33 bytes.
  b += std::string("\x08\x06\0\0\0", 5) + "crc!";
  return b + std::string(rest, '\0');
}

struct RefusalCase {
  const char* name;
  std::string bytes;
  bool refused;
};

// Limits are tested on both sides: 2048 x 2048 is 4194304 pixels and passes, one more column adds
// 2048 and is refused. The sides of the "bomb" multiply to 1 if the product wraps at 32 bits. In
// "too many bytes" the filler alone equals the limit, so the header puts the file 33 bytes over.
// The cut at 20 bytes falls right after the width.
TEST(ImageLimits, RefuseWhatIsNoPngOrTooLargeBeforeItIsDecoded) {
  const RefusalCase cases[] = {
      {"a small PNG", Png(600, 320), false},
      {"at the side limit", Png(kMaxImageSide, 16), false},
      {"at the pixel limit", Png(2048, 2048), false},
      {"empty", "", true},
      {"text", "<html>not found</html>", true},
      {"cut inside the header", Png(600, 320).substr(0, 20), true},
      {"JPEG", "\xff\xd8\xff\xe0" + std::string(40, '\0'), true},
      {"another first chunk",
       [] {
         std::string b = Png(600, 320);
         // Offset 12 is the chunk's type: 8 bytes of signature and 4 of length come before it.
         b.replace(12, 4, "tEXt");
         return b;
       }(),
       true},
      {"no pixels", Png(0, 320), true},
      {"too wide", Png(kMaxImageSide + 1, 1), true},
      {"too many pixels", Png(2049, 2048), true},
      {"a decompression bomb", Png(0x7FFFFFFF, 0x7FFFFFFF), true},
      {"too many bytes", Png(600, 320, kMaxImageFileBytes), true},
  };
  for (const auto& c : cases) {
    // ImageRefusal answers with a reason; an empty one means the image is accepted.
    bool refused = !ImageRefusal(c.bytes).empty();
    EXPECT_EQ(refused, c.refused) << c.name;
  }
  auto size = ReadPngSize(Png(600, 320));
  // Stops the test here if no size was read, since the next lines dereference it.
  ASSERT_TRUE(size);
  EXPECT_EQ(size->width, 600);
  EXPECT_EQ(size->height, 320);
}

TEST(ImageLimits, CopiesOfAnImageShareItsIdentityUntilTheLastGoes) {
  EncodedImage a(Png(4, 4));
  EncodedImage b = a;
  // The same bytes again, but built separately: the identity belongs to the construction, not to
  // the content.
  EncodedImage c(Png(4, 4));
  EXPECT_EQ(a.Id(), b.Id());
  EXPECT_NE(a.Id(), c.Id());
  // The watch does not keep the image alive. It outlasts the clearing of `a`, because `b` still
  // holds the image, and expires with `b`.
  auto watch = a.Watch();
  a = EncodedImage();
  EXPECT_FALSE(watch.expired());
  b = EncodedImage();
  EXPECT_TRUE(watch.expired());
  EXPECT_TRUE(a.Empty());
  EXPECT_EQ(a.Bytes(), "");
}

struct FitCase {
  const char* name;
  Vec2 image;
  Rect expected;
};

// The smaller of the two side ratios decides. 1200 x 600 in 960 x 860 gives 0.8 and 1.43, so the
// picture becomes 960 x 480 and its top moves to 470 + (860 - 480) / 2 = 660. An image without a
// size ends as an empty rectangle at the box's centre, 540, 900.
TEST(HouseAdCard, FitsAPictureAsLargeAsItsShapeAllowsAndCentresIt) {
  const Rect box{60, 470, 960, 860};
  const FitCase cases[] = {
      {"its own shape fills it", {960, 860}, {60, 470, 960, 860}},
      {"wide: full width", {1200, 600}, {60, 660, 960, 480}},
      {"tall: full height", {430, 860}, {325, 470, 430, 860}},
      {"tiny: scaled up", {48, 43}, {60, 470, 960, 860}},
      {"no size: nothing", {0, 0}, {540, 900, 0, 0}},
  };
  for (const auto& c : cases) {
    Rect r = FitImage(box, c.image);
    EXPECT_NEAR(r.x, c.expected.x, 0.01) << c.name;
    EXPECT_NEAR(r.y, c.expected.y, 0.01) << c.name;
    EXPECT_NEAR(r.w, c.expected.w, 0.01) << c.name;
    EXPECT_NEAR(r.h, c.expected.h, 0.01) << c.name;
  }
}

// Reports one size for every image, and keeps what the card draws.
class PictureDraw final : public test::BlankDraw2D {
 public:
  explicit PictureDraw(Vec2 imageSize) : imageSize_(imageSize) {}
  void FillRect(Rect, Color c, float) override { fills.push_back(c); }
  // A size of {0, 0} plays the renderer that cannot draw the image yet. Requests are kept apart
  // from draws, so a test can see that the card asked and then did not draw.
  Vec2 ImageSize(const EncodedImage& image) override {
    asked.push_back(image.Id());
    return imageSize_;
  }
  void DrawEncodedImage(const EncodedImage& image, Rect r, Color, float) override {
    drawn.push_back(image.Id());
    where.push_back(r);
  }
  void DrawText(const std::string& text, Rect, float, Color, TextAlign, bool) override {
    texts.push_back(text);
  }
  // The animation's line where tiles are hit.
  bool Animated() const {
    // Compares the exact colour, so it must follow any change of that colour in the card. The
    // tests that expect the animation fail if the two drift apart, while those that expect none
    // would still pass.
    for (auto& c : fills)
      if (c == Color{0.55f, 0.95f, 1, 0.85f}) return true;
    return false;
  }
  bool Has(const std::string& text) const {
    for (auto& t : texts)
      if (t == text) return true;
    return false;
  }

  std::vector<std::uint64_t> asked, drawn;
  std::vector<Rect> where;
  std::vector<Color> fills;
  std::vector<std::string> texts;

 private:
  Vec2 imageSize_;
};

TEST(HouseAdCard, ThePictureTakesTheAnimationsPlaceOnceTheRendererCanDrawIt) {
  HouseAdView view;
  view.title = "Three bands";
  view.text = "Tap to play.";
  view.image = EncodedImage(Png(1200, 600));

  PictureDraw ready({1200, 600});
  DrawHouseAd(ready, view);
  // Exactly one draw, which also makes the where[0] lookups below valid.
  ASSERT_EQ(ready.drawn, std::vector<std::uint64_t>{view.image.Id()});
  // 1080 x 2160 is the default size of BlankDraw2D, which PictureDraw keeps, so this layout
  // matches the one the card used.
  Rect expected = FitImage(LayOutHouseAd({1080, 2160}).picture, {1200, 600});
  EXPECT_FLOAT_EQ(ready.where[0].y, expected.y);
  EXPECT_FLOAT_EQ(ready.where[0].w, expected.w);
  EXPECT_FALSE(ready.Animated());
  EXPECT_TRUE(ready.Has("Three bands"));

  // Not decoded yet, or undecodable: the card as without a picture.
  PictureDraw notYet({0, 0});
  DrawHouseAd(notYet, view);
  EXPECT_EQ(notYet.asked, std::vector<std::uint64_t>{view.image.Id()});
  EXPECT_TRUE(notYet.drawn.empty());
  EXPECT_TRUE(notYet.Animated());
  EXPECT_TRUE(notYet.Has("Three bands"));
  EXPECT_TRUE(notYet.Has("Tap to play."));

  view.image = EncodedImage();
  PictureDraw none({1200, 600});
  DrawHouseAd(none, view);
  // This renderer would report a usable size, but with an empty image the card does not even ask.
  EXPECT_TRUE(none.asked.empty());
  EXPECT_TRUE(none.Animated());
}

class OfflinePicture : public testing::Test {
 protected:
  void Pass(double seconds) {
    // Adding 0.5 rounds to the nearest frame, so a product just under a whole number does not lose
    // one. One second is 60 steps.
    for (int i = 0; i < static_cast<int>(seconds * 60 + 0.5); ++i) {
      time_.Advance(1.0 / 60);
      timers_.RunDue();
    }
  }
  // The assets folder with `bytes` as the card's picture (none for a missing one).
  void Assets(const std::string* bytes) {
    // The folder and file have to be in place before UseAssets, after which the tests wait for the
    // read to end.
    std::filesystem::create_directories(assets_.Path() / "ads");
    if (bytes) assets_.Write(HouseAdService::kImageAsset, *bytes);
    ads_.AdOverlay().UseAssets(assets_.Path().string());
  }
  // What the service has once the file has been read.
  EncodedImage Read() {
    // Waits on the real clock, because stepping time_ does not drive the file read. The loop ends
    // when a picture arrives, when reading stops without one, or after ten seconds, so a stuck
    // read fails the test and does not hang it.
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (ads_.Image().Empty() && ads_.ReadingImage() && std::chrono::steady_clock::now() < giveUp)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(ads_.ReadingImage()) << "the picture was never read";
    return ads_.Image();
  }

  // Members are destroyed in reverse order: the service goes first, then the timers and time it
  // refers to, and the folder last.
  test::TempDir assets_;
  GameTime time_;
  TimerQueue timers_{time_};
  HouseAdService ads_{timers_, time_, [] { return Vec2{540, 1080}; }};
};

TEST_F(OfflinePicture, TheCardShowsThePictureOfTheAssetsAndPreparesItBeforeTheShow) {
  const std::string png = Png(960, 860);
  Assets(&png);
  EncodedImage image = Read();
  ASSERT_FALSE(image.Empty());
  EXPECT_EQ(image.Bytes(), png);

  PictureDraw draw({960, 860});
  ads_.AdOverlay().Prepare(draw);
  EXPECT_TRUE(draw.asked.empty());  // nothing is loaded: nothing to get ready

  ads_.Initialize("5230917", false, nullptr);
  Pass(1);
  ads_.Load("Rewarded_Android", nullptr);
  Pass(1);
  ads_.AdOverlay().Prepare(draw);
  // One entry in total: the earlier Prepare added none, and this one asks for the picture before
  // any Show.
  EXPECT_EQ(draw.asked, std::vector<std::uint64_t>{image.Id()});

  ads_.Show("Rewarded_Android", nullptr);
  // No time passes between Show and Draw, so the card must be drawable at once.
  ads_.AdOverlay().Draw(draw);
  EXPECT_EQ(draw.drawn, std::vector<std::uint64_t>{image.Id()});
  EXPECT_TRUE(draw.Has("TILEFALL"));
}

TEST_F(OfflinePicture, AMissingOrUnusablePictureLeavesTheCardWithoutOne) {
  // The header is that of a good picture; only the byte count is over the limit.
  const std::string large = Png(960, 860, kMaxImageFileBytes);
  const std::string notPng = "GIF89a" + std::string(100, '\0');
  const std::string* files[] = {nullptr, &large, &notPng};
  for (const std::string* file : files) {
    // Clears the previous round's file. Without this the nullptr case would depend on being first
    // in the list.
    std::filesystem::remove_all(assets_.Path() / "ads");
    Assets(file);
    EXPECT_TRUE(Read().Empty()) << (file ? file->size() : 0);
  }
  ads_.Initialize("5230917", false, nullptr);
  Pass(1);
  ads_.Load("Interstitial_Android", nullptr);
  Pass(1);
  ads_.Show("Interstitial_Android", nullptr);
  PictureDraw draw({960, 860});
  ads_.AdOverlay().Draw(draw);
  EXPECT_TRUE(draw.asked.empty());
  EXPECT_TRUE(draw.Animated());
  // The ad still runs without a picture: the countdown stands at its full three seconds, as no
  // time has passed since Show.
  EXPECT_TRUE(draw.Has("Close in 3"));
}

}  // namespace
}  // namespace tf
