/*
 * Shows a message card over a dimmed screen and hides it after a full tap. Show puts the card up,
 * and HandleTouch takes it down once the finger that pressed last lifts again.
 */
#include "platform/engine/NoticeOverlay.h"

#include <algorithm>

namespace tf {

void NoticeOverlay::Show(std::string title, std::string text) {
  title_ = std::move(title);
  text_ = std::move(text);
  shown_ = true;
  // Forgets a press made on an earlier message, so its release cannot dismiss this one.
  finger_ = -1;
}

void NoticeOverlay::HandleTouch(int fingerId, Vec2, bool began, bool ended) {
  // A press that began before the card went up does not dismiss it when it lifts.
  if (began) finger_ = fingerId;
  if (ended && fingerId == finger_) {
    shown_ = false;
    finger_ = -1;
  }
}

void NoticeOverlay::Draw(Draw2D& draw) {
  const Vec2 size = draw.Size();
  // The smaller ratio keeps the whole card on screen: a 1080 by 1080 window gives 0.5, so a card
  // of 450 by 310.
  const float u = std::min(size.x / 1080.0f, size.y / 2160.0f);
  draw.FillRect({0, 0, size.x, size.y}, {0, 0, 0, 0.6f});
  const float w = 900 * u, h = 620 * u;
  const Rect card{(size.x - w) / 2, (size.y - h) / 2, w, h};
  draw.FillGradient(card, {0.18f, 0.13f, 0.38f, 1}, {0.09f, 0.07f, 0.22f, 1}, 36 * u);
  draw.StrokeRect(card, {1, 0.85f, 0.35f, 1}, 4 * u, 36 * u);
  const float pad = 60 * u;
  draw.DrawText(title_, {card.x + pad, card.y + pad, w - 2 * pad, 90 * u}, 64 * u,
                {1, 0.85f, 0.35f, 1}, TextAlign::Center, true);
  draw.DrawText(text_, {card.x + pad, card.y + pad + 130 * u, w - 2 * pad, 300 * u}, 44 * u,
                Color::White(), TextAlign::Center, false);
  draw.DrawText("Tap to continue", {card.x + pad, card.y + h - pad - 60 * u, w - 2 * pad, 60 * u},
                40 * u, {0.6f, 0.95f, 1, 1}, TextAlign::Center, false);
}

}  // namespace tf
