#pragma once
#include <string>

#include "platform/engine/Draw2D.h"

namespace tf {

// A message of the program itself (not of a scene) over the game, such as a save that failed:
// a card with a title and a text that goes away when the player taps. While it is up it takes
// every touch, so the tap that dismisses it reaches nothing else.
class NoticeOverlay final : public Overlay {
 public:
  void Show(std::string title, std::string text);
  bool Active() const override { return shown_; }
  void HandleTouch(int fingerId, Vec2 position, bool began, bool ended) override;
  void Draw(Draw2D& draw) override;
  const std::string& Title() const { return title_; }
  const std::string& Text() const { return text_; }

 private:
  std::string title_, text_;
  bool shown_ = false;
  int finger_ = -1;  // the finger whose press began on the card
};

}  // namespace tf
