/*
 * Runs one ad at a time, from PutUp through touches and drawing to Close, with its state in show_.
 * The nested overlay only passes its calls on to the service. Listener calls go through zero-delay
 * timers that hold lifetime tokens, so they run after the current call and skip a listener that is
 * gone. After() itself checks nothing, so a callback that uses the service must test the Alive()
 * token first.
 */
#include "platform/ads/CardAdService.h"

#include <algorithm>

#include "platform/engine/Draw2D.h"
#include "platform/time/GameTime.h"
#include "platform/time/TimerQueue.h"

namespace tf {

class CardAdService::Screen final : public Overlay {
 public:
  explicit Screen(CardAdService& service) : s_(service) {}
  bool Active() const override { return s_.show_ && !s_.show_->closing; }
  void HandleTouch(int fingerId, Vec2 position, bool began, bool ended) override {
    s_.Touch(fingerId, position, began, ended);
  }
  void Draw(Draw2D& draw) override { s_.Draw(draw); }
  void Prepare(Draw2D& draw) override { s_.PrepareCard(draw); }
  void UseAssets(const std::string& assetsDir) override { s_.UseAssets(assetsDir); }

 private:
  CardAdService& s_;
};

CardAdService::CardAdService(TimerQueue& timers, const GameTime& time,
                             std::function<Vec2()> screenSize)
    : timers_(timers),
      time_(time),
      screenSize_(std::move(screenSize)),
      screen_(std::make_unique<Screen>(*this)) {}

// Defined here because destroying screen_ needs the complete Screen, which the header only
// declares.
CardAdService::~CardAdService() = default;

Overlay& CardAdService::AdOverlay() {
  return *screen_;
}

void CardAdService::After(double ms, std::function<void()> fn) {
  timers_.After(ms, std::move(fn));
}

std::weak_ptr<int> CardAdService::Lifetime(const AdListenerLifetime* listener) {
  // A null listener gets an empty token, whose lock() fails, so callbacks skip it like an expired
  // one.
  return listener ? listener->ListenerLifetime() : std::weak_ptr<int>();
}

void CardAdService::PutUp(const std::string& unit, AdShowListener* listener, double seconds,
                          bool rewarded) {
  auto alive = Lifetime(listener);
  // Set before Noted(), since an override may read ShownUnit(), which needs show_ to hold a value.
  show_ = Showing{unit, listener, alive, time_.RealTimeMs(), seconds, rewarded};
  Noted(CardEvent::Start);
  // The overlay is up from now; the listener hears of it with the next due timers.
  Later([listener, alive, unit] {
    if (alive.lock()) listener->OnShowStart(unit);
  });
}

double CardAdService::SecondsLeft() const {
  if (!show_) return 0;
  // With 5 seconds and a start at 10000 ms, 12000 ms gives 3; 16000 ms gives -1, raised to 0, and
  // Closable() is true.
  return std::max(0.0, show_->seconds - (time_.RealTimeMs() - show_->startMs) / 1000.0);
}

Vec2 CardAdService::CloseControl() const {
  return HouseAdCloseControl(screenSize_());
}

Vec2 CardAdService::ActionControl() const {
  return HouseAdActionControl(screenSize_());
}

void CardAdService::Touch(int fingerId, Vec2 position, bool began, bool ended) {
  if (!show_ || show_->closing) return;
  switch (show_->press.Touch(screenSize_(), Closable(), fingerId, position, began, ended)) {
    case HouseAdPress::Released::Close:
      Close();
      break;
    case HouseAdPress::Released::Action: {
      Noted(CardEvent::Click);
      // Copies, so that the callback needs neither show_ nor the service. A click leaves the card
      // up.
      auto listener = show_->listener;
      auto alive = show_->alive;
      auto unit = show_->unit;
      Later([listener, alive, unit] {
        if (alive.lock()) listener->OnShowClick(unit);
      });
      break;
    }
    case HouseAdPress::Released::Nothing:
      break;
  }
}

void CardAdService::Close() {
  // The overlay goes at once; IsShowing() stays true until the listener has heard.
  show_->closing = true;
  Noted(CardEvent::Complete);
  std::weak_ptr<int> self = alive_;
  Later([this, self] {
    if (!self.lock() || !show_) return;
    // Copied and cleared before the listener is called, so that it can start the next show from
    // OnShowComplete without kAlreadyShowing.
    Showing done = *show_;
    show_.reset();
    if (done.alive.lock()) done.listener->OnShowComplete(done.unit, AdCompletionState::Completed);
  });
}

void CardAdService::Draw(Draw2D& draw) {
  if (!show_) return;
  HouseAdView view;
  view.rewarded = show_->rewarded;
  view.secondsLeft = SecondsLeft();
  view.clockSeconds = time_.RealTimeMs() / 1000.0;
  view.closeHeld = show_->press.CloseHeld();
  view.actionHeld = show_->press.ActionHeld();
  Dress(view);
  DrawHouseAd(draw, view);
}

}  // namespace tf
