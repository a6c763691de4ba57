/*
 * Lays out and draws a full-screen advertisement card and interprets touches on it. Places are
 * given in a 1080 x 2160 reference space and scaled by one unit into the real screen; drawing and
 * hit testing both take the controls from LayOutHouseAd, so they must be moved there and nowhere
 * else. DrawHouseAd keeps no state and paints back to front from the view it is given, while
 * HouseAdPress remembers the finger holding a control between touch-down and lift. Drawing has y
 * pointing down and touches have y pointing up, so the touch functions convert between the two.
 */
#include "platform/ads/HouseAdCard.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "platform/engine/Draw2D.h"

namespace tf {
namespace {

// The reference screen (1080 x 2160) fitted into the real one, centred.
struct Frame {
  float u, ox, oy;
  Rect R(float x, float y, float w, float h) const {
    return {ox + x * u, oy + y * u, w * u, h * u};
  }
};

Frame FrameFor(Vec2 screen) {
  // The tighter side sets the unit and the other gets equal margins: 1080 x 2400 gives u = 1, ox =
  // 0 and oy = 120.
  float u = std::min(screen.x / 1080.0f, screen.y / 2160.0f);
  // Written as a negation so that NaN falls back to 1 as well as zero and negative sizes.
  if (!(u > 0)) u = 1;
  return {u, (screen.x - 1080 * u) / 2, (screen.y - 2160 * u) / 2};
}

// A bar from a to b, `width` thick (the strokes of the close cross).
void Bar(Draw2D& d, Vec2 a, Vec2 b, float width, Color c) {
  Vec2 dir = b - a;
  float len = dir.Length();
  // Without a length there is no direction, and the next step would divide by zero.
  if (len <= 0) return;
  // Perpendicular to the bar and half its width long, so the corners at plus and minus n lie
  // `width` apart.
  Vec2 n{-dir.y / len * width / 2, dir.x / len * width / 2};
  Vec2 pts[4] = {a + n, b + n, b - n, a - n};
  d.FillPolygon(pts, 4, c);
}

void StageAnimation(Draw2D& d, Rect stage, float u, double clock) {
  d.FillRect({stage.x - 10 * u, stage.y - 10 * u, stage.w + 20 * u, stage.h + 20 * u},
             {1, 1, 1, 0.08f}, 44 * u);
  float laneW = stage.w / 4;
  for (int i = 0; i < 4; ++i)
    d.FillGradient({stage.x + laneW * static_cast<float>(i), stage.y, laneW, stage.h},
                   i % 2 ? Color{0.07f, 0.05f, 0.18f, 1} : Color{0.09f, 0.07f, 0.22f, 1},
                   i % 2 ? Color{0.15f, 0.11f, 0.33f, 1} : Color{0.18f, 0.13f, 0.38f, 1}, 0);
  for (int i = 1; i < 4; ++i)
    d.FillRect({stage.x + laneW * static_cast<float>(i) - u, stage.y, 2 * u, stage.h},
               {0.6f, 0.55f, 1, 0.25f});

  float hitY = stage.y + stage.h * 0.8f;
  d.FillGradient({stage.x, hitY - 60 * u, stage.w, 60 * u}, {0.3f, 0.9f, 1, 0},
                 {0.3f, 0.9f, 1, 0.22f}, 0);
  d.FillGradient({stage.x, hitY, stage.w, 60 * u}, {0.3f, 0.9f, 1, 0.22f}, {0.3f, 0.9f, 1, 0}, 0);
  d.FillRect({stage.x, hitY - 2 * u, stage.w, 4 * u}, {0.55f, 0.95f, 1, 0.85f});

  // Tiles fall in a fixed pattern; the one crossing the line lights up as if tapped.
  static constexpr int kLanes[8] = {1, 3, 0, 2, 3, 1, 2, 0};
  const float tileW = laneW - 18 * u, tileH = 230 * u, spacing = 300 * u, speed = 420 * u;
  // Eight tiles 300 units apart repeat every 2400 units. A tile wraps at 2170 units below the
  // stage top, far beyond the stage's 860, so the jump back to the top is never seen.
  const float cycle = spacing * 8;
  // The remainder is taken in double and only then narrowed, as a float of a long-running clock
  // would lose the small steps that make the motion smooth.
  float shift = static_cast<float>(std::fmod(clock * speed, static_cast<double>(cycle)));
  for (int i = 0; i < 8; ++i) {
    // The tile's top relative to the stage. With shift 0, tile 0 is at -230 units, just hidden
    // above the stage, and tile 1 is at 70.
    float y = std::fmod(shift + spacing * static_cast<float>(i), cycle) - tileH;
    if (y > stage.h || y + tileH < 0) continue;
    float x = stage.x + laneW * static_cast<float>(kLanes[i]) + 9 * u;
    // Tiles are cut to the stage by hand here, since they are drawn as plain rectangles with no
    // clipping set.
    float top = std::max(stage.y, stage.y + y),
          bottom = std::min(stage.y + stage.h, stage.y + y + tileH);
    if (bottom - top < 2) continue;
    Rect r{x, top, tileW, bottom - top};
    // Uses the tile's uncut edges. The line is 688 units down the stage, so a tile is lit while
    // its top is between 458 and 688.
    bool lit = stage.y + y + tileH > hitY && stage.y + y < hitY;
    // A tile partly past the stage's edge may be only a few pixels high, so the corner radius is
    // held to half of what shows.
    float radius = std::min(18 * u, r.h / 2);
    d.FillRect({r.x, r.y + 8 * u, r.w, r.h}, {0, 0, 0, 0.3f}, radius);
    if (lit)
      d.FillGradient(r, {1, 1, 1, 1}, {0.8f, 0.88f, 1, 1}, radius);
    else
      d.FillGradient(r, {0.24f, 0.24f, 0.3f, 1}, {0.05f, 0.05f, 0.09f, 1}, radius);
    d.StrokeRect(r, lit ? Color{0.6f, 0.95f, 1, 1} : Color{0.4f, 0.4f, 0.48f, 0.9f}, 4 * u, radius);
    if (r.h > 40 * u)
      d.FillGradient({r.x + 8 * u, r.y + 8 * u, r.w - 16 * u, std::min(r.h * 0.4f, 90 * u)},
                     {1, 1, 1, 0.22f}, {1, 1, 1, 0.02f}, std::max(0.0f, radius - 8 * u));
  }
}

// The creative's image on a soft shadow, with rounded corners and a faint rim.
void Picture(Draw2D& d, const EncodedImage& image, Rect r, float u) {
  // A quarter of the shorter side at most, so that a small or very narrow picture is not rounded
  // away.
  float radius = std::min(36 * u, std::min(r.w, r.h) / 4);
  d.FillRect({r.x - 10 * u, r.y - 10 * u, r.w + 20 * u, r.h + 20 * u}, {1, 1, 1, 0.08f},
             radius + 10 * u);
  d.FillRect({r.x, r.y + 14 * u, r.w, r.h}, {0, 0, 0, 0.35f}, radius);
  d.DrawEncodedImage(image, r, {1, 1, 1, 1}, radius);
  d.StrokeRect(r, {1, 1, 1, 0.22f}, 3 * u, radius);
}

// Draw2D does not measure text: an average glyph is taken as this share of the size, a little
// wide for Latin text, so that lines fit rather than clip. Bold glyphs are wider still: a line
// measured as regular text would be wrapped again by the renderer and overflow its box.
constexpr float kGlyphWidth = 0.6f;
constexpr float kBoldGlyphWidth = 0.7f;
constexpr float kLineHeight = 1.15f;

// Code points, not bytes: creatives' texts are UTF-8.
std::size_t Glyphs(const std::string& s) {
  // Bytes of the form 10xxxxxx continue a UTF-8 sequence; counting the others counts code points.
  return static_cast<std::size_t>(std::count_if(
      s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::string FirstGlyphs(const std::string& s, std::size_t n) {
  std::size_t i = 0;
  // Stops at the first byte of the glyph after the n-th, so a UTF-8 sequence is never split. With
  // n = 0 the result is empty, and a text of n glyphs or fewer comes back whole.
  for (; i < s.size(); ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 && n-- == 0) break;
  return s.substr(0, i);
}

// Breaks at spaces into lines of at most `perLine` glyphs; overlong words are cut.
std::vector<std::string> Wrap(const std::string& text, std::size_t perLine) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t start = 0;
  // The last word ends at text.size(), which puts start one past it and ends the loop.
  while (start <= text.size()) {
    auto end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    std::string word = text.substr(start, end - start);
    start = end + 1;
    // Leading, trailing and doubled spaces give empty words, which are dropped.
    if (word.empty()) continue;
    if (!line.empty() && Glyphs(line) + 1 + Glyphs(word) <= perLine) {
      line += ' ';
      line += word;
      continue;
    }
    if (!line.empty()) lines.push_back(line);
    // perLine must be at least 1, or the head would be empty and this would never end; Fit sees to
    // that. With perLine 5, "abcdefgh" gives the line "abcde", and "fgh" stays open for the next
    // word to join.
    while (Glyphs(word) > perLine) {
      std::string head = FirstGlyphs(word, perLine);
      lines.push_back(head);
      word.erase(0, head.size());
    }
    line = word;
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

struct FittedText {
  std::vector<std::string> lines;
  float size = 0;
};

// The largest size from `maxSize` down to `minSize` at which the text fits `box`; what does
// not fit at `minSize` is cut short with an ellipsis.
FittedText Fit(const std::string& text, Rect box, float maxSize, float minSize, bool bold) {
  const float glyph = bold ? kBoldGlyphWidth : kGlyphWidth;
  FittedText t;
  // Each try is 8% smaller, held at minSize so that the last try is made at exactly that size and
  // the loop ends. At unit 1, the bold title in its 1000 x 240 box gets one line of 9 glyphs at
  // size 150, and three lines of 23 at size 60.
  for (t.size = maxSize;; t.size = std::max(minSize, t.size * 0.92f)) {
    auto perLine = static_cast<std::size_t>(std::max(1.0f, box.w / (glyph * t.size)));
    auto maxLines = static_cast<std::size_t>(std::max(1.0f, box.h / (kLineHeight * t.size)));
    t.lines = Wrap(text, perLine);
    if (t.lines.size() <= maxLines) return t;
    if (t.size <= minSize) {
      // There are more lines than maxLines here, so this only shortens the list, and maxLines is
      // at least 1, so back() exists.
      t.lines.resize(maxLines);
      std::string& last = t.lines.back();
      // Three glyphs are given up for the dots so that the line keeps to perLine; at three or
      // fewer only the dots remain.
      last = FirstGlyphs(last, perLine > 3 ? perLine - 3 : 0) + "...";
      return t;
    }
  }
}

void DrawFitted(Draw2D& d, const FittedText& t, Rect box, Color c, bool bold, float shadow) {
  float lh = t.size * kLineHeight;
  // Centres the block of lines vertically in the box.
  float top = box.y + (box.h - lh * static_cast<float>(t.lines.size())) / 2;
  for (std::size_t i = 0; i < t.lines.size(); ++i) {
    Rect r{box.x, top + lh * static_cast<float>(i), box.w, lh};
    // The shadow goes down before its line, half as far to the right as below; 0 means no shadow.
    if (shadow > 0)
      d.DrawText(t.lines[i], {r.x + shadow / 2, r.y + shadow, r.w, r.h}, t.size, {0, 0, 0, 0.45f},
                 TextAlign::Center, bold);
    d.DrawText(t.lines[i], r, t.size, c, TextAlign::Center, bold);
  }
}

}  // namespace

HouseAdLayout LayOutHouseAd(Vec2 screen) {
  Frame f = FrameFor(screen);
  HouseAdLayout l;
  l.unit = f.u;
  l.close = f.R(900, 70, 120, 120);
  l.countdown = f.R(320, 82, 440, 96);
  // The stage and the wider picture space share the same top and height, from 470 to 1330 units,
  // so either fits between the title above and the text from 1370 down.
  l.stage = f.R(220, 470, 640, 860);
  l.picture = f.R(60, 470, 960, 860);
  l.action = f.R(240, 1700, 600, 160);
  return l;
}

void DrawHouseAd(Draw2D& d, const HouseAdView& v) {
  Vec2 screen = d.Size();
  Frame f = FrameFor(screen);
  HouseAdLayout l = LayOutHouseAd(screen);
  const float u = f.u;

  d.FillGradient({0, 0, screen.x, screen.y}, {0.16f, 0.07f, 0.34f, 1}, {0.02f, 0.02f, 0.08f, 1}, 0);
  // Soft glows: rings of faint light, the smaller ones on top.
  for (int i = 0; i < 6; ++i) {
    // Falls from 1 to 0.25, so the middle is covered by six circles and the outer rim by one,
    // which makes the glow fade outwards.
    float k = 1 - static_cast<float>(i) * 0.15f;
    d.FillCircle({f.ox + 140 * u, f.oy + 620 * u}, 300 * u * k, {0.55f, 0.3f, 1, 0.018f});
    d.FillCircle({f.ox + 960 * u, f.oy + 1260 * u}, 360 * u * k, {0.2f, 0.8f, 1, 0.016f});
  }

  // Top row: the badge, the countdown, the close control.
  Rect badge = f.R(60, 100, 96, 60);
  d.FillRect(badge, {1, 1, 1, 0.16f}, 14 * u);
  d.DrawText("AD", badge, 34 * u, {1, 1, 1, 0.85f}, TextAlign::Center, true);

  std::string status;
  // Rounds up, so 4.2 seconds shows as 5 and 0 appears only when the time is over. The tiny
  // subtraction keeps rounding noise just above a whole number from showing one second more.
  int left = static_cast<int>(std::ceil(std::max(0.0, v.secondsLeft) - 1e-9));
  if (left > 0)
    status = (v.rewarded ? "Reward in " : "Close in ") + std::to_string(left);
  else if (v.rewarded)
    status = "Reward earned";
  // After the countdown an advertisement without a reward has nothing to say, and the pill is left
  // out.
  if (!status.empty()) {
    d.FillRect(l.countdown, {0, 0, 0, 0.35f}, l.countdown.h / 2);
    d.StrokeRect(l.countdown, {1, 1, 1, 0.18f}, 2 * u, l.countdown.h / 2);
    d.DrawText(status, l.countdown, 44 * u,
               left > 0 ? Color{1, 1, 1, 0.95f} : Color{1, 0.85f, 0.35f, 1}, TextAlign::Center,
               true);
  }
  // Only the drawing depends on this. Touch goes by the closable flag its caller passes, so that
  // flag has to follow the same countdown.
  if (left <= 0) {
    Vec2 c{l.close.x + l.close.w / 2, l.close.y + l.close.h / 2};
    float r = l.close.w / 2;
    d.FillCircle({c.x, c.y + 5 * u}, r, {0, 0, 0, 0.3f});
    d.FillCircle(c, r, v.closeHeld ? Color{0.78f, 0.78f, 0.84f, 1} : Color{1, 1, 1, 0.96f});
    float arm = r * 0.38f;
    Color ink{0.12f, 0.08f, 0.24f, 1};
    Bar(d, {c.x - arm, c.y - arm}, {c.x + arm, c.y + arm}, 10 * u, ink);
    Bar(d, {c.x - arm, c.y + arm}, {c.x + arm, c.y - arm}, 10 * u, ink);
  }

  // One of the two is enough: with a title alone the text area stays blank instead of showing the
  // game's own lines.
  const bool served = !v.title.empty() || !v.text.empty();
  if (served) {
    // The creative's own words, in the space between the top row, the stage and the button.
    Rect title = f.R(40, 210, 1000, 240);
    if (!v.title.empty())
      DrawFitted(d, Fit(v.title, title, 150 * u, 60 * u, true), title, {1, 1, 1, 1}, true, 6 * u);
  } else {
    d.DrawText("TILEFALL", {f.ox + 3 * u, f.oy + 250 * u + 6 * u, 1080 * u, 170 * u}, 150 * u,
               {0, 0, 0, 0.45f}, TextAlign::Center, true);
    d.DrawText("TILEFALL", f.R(0, 250, 1080, 170), 150 * u, {1, 1, 1, 1}, TextAlign::Center, true);
  }

  // While there is no image, or its size is not positive both ways, the falling tiles take its
  // place.
  Vec2 pixels = v.image.Empty() ? Vec2{} : d.ImageSize(v.image);
  if (pixels.x > 0 && pixels.y > 0)
    Picture(d, v.image, FitImage(l.picture, pixels), u);
  else
    StageAnimation(d, l.stage, u, v.clockSeconds);

  if (served) {
    Rect text = f.R(40, 1370, 1000, 300);
    if (!v.text.empty())
      DrawFitted(d, Fit(v.text, text, 66 * u, 36 * u, false), text, {1, 1, 1, 1}, false, 0);
  } else {
    d.DrawText("New songs every week", f.R(40, 1400, 1000, 90), 66 * u, {1, 1, 1, 1},
               TextAlign::Center, true);
    d.DrawText("Tap, hold and swipe to the beat", f.R(40, 1490, 1000, 70), 44 * u,
               {0.8f, 0.82f, 1, 0.85f}, TextAlign::Center, false);
  }

  Rect a = l.action;
  // A held button shrinks to 95% about its centre. Hit testing keeps the full rectangle, so the
  // edge does not slip from under the finger.
  if (v.actionHeld) a = {a.x + a.w * 0.025f, a.y + a.h * 0.025f, a.w * 0.95f, a.h * 0.95f};
  d.FillRect({a.x, a.y + 10 * u, a.w, a.h}, {0, 0, 0, 0.35f}, a.h / 2);
  d.FillGradient(a, {1, 0.86f, 0.38f, 1}, {1, 0.6f, 0.16f, 1}, a.h / 2);
  d.FillGradient({a.x + 6 * u, a.y + 6 * u, a.w - 12 * u, a.h - 12 * u}, {1, 1, 1, 0.38f},
                 {1, 1, 1, 0}, a.h / 2 - 6 * u);
  d.DrawText("Play now", a, 60 * u, {0.25f, 0.1f, 0.02f, 1}, TextAlign::Center, true);

  d.DrawText(v.testMode ? "Test advertisement" : "Free to play", f.R(40, 2010, 1000, 60), 34 * u,
             {1, 1, 1, 0.45f}, TextAlign::Center, false);
}

Rect FitImage(Rect box, Vec2 size) {
  // An empty rectangle in the middle of the box, which also keeps zero sizes out of the divisions
  // below.
  if (!(size.x > 0 && size.y > 0) || box.w <= 0 || box.h <= 0)
    return {box.x + box.w / 2, box.y + box.h / 2, 0, 0};
  // The smaller ratio keeps both sides inside: a 1920 x 1080 image in a 960 x 860 box gets k =
  // 0.5, so it is 960 x 540 and sits 160 below the box's top.
  float k = std::min(box.w / size.x, box.h / size.y);
  float w = size.x * k, h = size.y * k;
  return {box.x + (box.w - w) / 2, box.y + (box.h - h) / 2, w, h};
}

namespace {
// Turns the y axis over: on a 1080 x 2160 screen the close control's centre, 130 from the top,
// becomes (960, 2030).
Vec2 TouchCentre(Rect r, Vec2 screen) {
  return {r.x + r.w / 2, screen.y - (r.y + r.h / 2)};
}
}  // namespace

Vec2 HouseAdCloseControl(Vec2 screen) {
  return TouchCentre(LayOutHouseAd(screen).close, screen);
}

Vec2 HouseAdActionControl(Vec2 screen) {
  return TouchCentre(LayOutHouseAd(screen).action, screen);
}

HouseAdPress::Released HouseAdPress::Touch(Vec2 screen, bool closable, int fingerId, Vec2 position,
                                           bool began, bool ended) {
  HouseAdLayout layout = LayOutHouseAd(screen);
  Vec2 p{position.x, screen.y - position.y};
  // The close control takes a finger's width around it.
  float slack = 24 * layout.unit;
  Rect close{layout.close.x - slack, layout.close.y - slack, layout.close.w + 2 * slack,
             layout.close.h + 2 * slack};
  // Only a free press takes a new finger. As -1 marks it free, finger ids must not be negative.
  if (began && finger_ < 0) {
    // A touch-down before the control is closable is not remembered, so holding a finger there
    // through the end of the countdown does not close the card on lifting.
    if (closable && close.Contains(p)) {
      finger_ = fingerId;
      onClose_ = true;
    } else if (layout.action.Contains(p)) {
      finger_ = fingerId;
      onClose_ = false;
    }
    return Released::Nothing;
  }
  if (!ended || fingerId != finger_) return Released::Nothing;
  // Freed before the position is tested, so lifting away from the control cancels the press and
  // the next finger can start another.
  finger_ = -1;
  if (onClose_) return close.Contains(p) ? Released::Close : Released::Nothing;
  return layout.action.Contains(p) ? Released::Action : Released::Nothing;
}

}  // namespace tf
