#pragma once
#include <string>

#include "platform/core/Math.h"
#include "platform/render/EncodedImage.h"

namespace tf {

class Draw2D;

// The full-screen house advertisement: a title, a small animation of falling tiles, a call to
// action, and the countdown after which a close control appears. Without a title and text of
// its own (a served creative's) the card advertises the game itself. The creative's image, once
// the renderer can draw it, takes the animation's place, as large as fits with its shape kept.
struct HouseAdView {
  std::string title;
  std::string text;
  EncodedImage image;
  bool rewarded = false;
  double secondsLeft = 0;   // of the countdown; the close control shows at 0
  double clockSeconds = 0;  // real time, for the animation
  bool testMode = false;
  bool actionHeld = false;
  bool closeHeld = false;
};

// Where the parts are, in pixels of a screen of the given size (origin top left, y down).
struct HouseAdLayout {
  float unit = 1;  // one pixel of the 1080 x 2160 reference screen
  Rect close;      // the close control (a circle in this square)
  Rect action;     // "Play now"
  Rect countdown;
  Rect stage;    // the animation
  Rect picture;  // the space the creative's image is fitted into
};
HouseAdLayout LayOutHouseAd(Vec2 screen);

// Presses on the card's two controls: a control acts when the finger that pressed it is lifted
// over it. Positions are touch coordinates (screen pixels, origin bottom left, y up).
class HouseAdPress {
 public:
  enum class Released { Nothing, Close, Action };
  Released Touch(Vec2 screen, bool closable, int fingerId, Vec2 position, bool began, bool ended);
  bool CloseHeld() const { return finger_ >= 0 && onClose_; }
  bool ActionHeld() const { return finger_ >= 0 && !onClose_; }

 private:
  int finger_ = -1;  // the finger pressing a control, and which one
  bool onClose_ = false;
};

// The centres of the controls in touch coordinates, for tests and scripted input.
Vec2 HouseAdCloseControl(Vec2 screen);
Vec2 HouseAdActionControl(Vec2 screen);

void DrawHouseAd(Draw2D& draw, const HouseAdView& view);

// The largest rectangle of the image's shape inside `box`, centred in it.
Rect FitImage(Rect box, Vec2 imageSize);

}  // namespace tf
