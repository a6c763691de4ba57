#include <SDL_ttf.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "WindowTestSupport.h"
#include "platform/ads/HouseAdCard.h"

namespace tf {
namespace {

// The card cannot measure text (Draw2D has no metrics), so it estimates line widths; the lines it
// makes must fit their boxes in the font the window really uses, or the renderer wraps them
// again and they run into the parts above and below.
TEST(HouseAdCardText, EveryLineFitsItsBoxInTheRealFont) {
  ASSERT_EQ(TTF_Init(), 0) << TTF_GetError();
  const struct {
    const char* title;
    const char* text;
  } creatives[] = {
      {"Three bands", "A creative with a picture of its own."},
      {"New songs every week", "Play every song on Easy, Medium and Hard."},
      {"Test ad: Double diamonds this weekend",
       "Every daily reward counts twice until Sunday night, on every difficulty."},
      {"Hold, swipe, repeat", "Über 40 Lieder, jede Woche neue Stücke für alle Schwierigkeiten."},
  };
  for (Vec2 screen : {Vec2{1080, 2160}, Vec2{450, 900}}) {
    for (const auto& c : creatives) {
      test::RecordingDraw draw(screen);
      HouseAdView view;
      view.title = c.title;
      view.text = c.text;
      view.secondsLeft = 5;
      DrawHouseAd(draw, view);
      for (const auto& op : draw.ops) {
        if (op.kind != "text") continue;
        std::string face = op.bold ? "/DejaVuSans-Bold.ttf" : "/DejaVuSans.ttf";
        TTF_Font* font = TTF_OpenFont((std::string(TILEFALL_FONT_DIR) + face).c_str(),
                                      static_cast<int>(std::lround(op.size)));
        ASSERT_NE(font, nullptr) << TTF_GetError();
        int w = 0, h = 0;
        TTF_SizeUTF8(font, op.text.c_str(), &w, &h);
        TTF_CloseFont(font);
        EXPECT_LE(static_cast<float>(w), op.rect.w + 1)
            << '"' << op.text << "\" at " << op.size << " px on " << screen.x << " x " << screen.y;
      }
    }
  }
  TTF_Quit();
}

}  // namespace
}  // namespace tf
