#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ads/HouseAdCard.h"
#include "platform/core/Math.h"
#include "platform/services/AdService.h"

namespace tf {

class Draw2D;
class GameTime;
class TimerQueue;
class Overlay;

// An advertising service whose ads go up as the full-screen house card: the ad on screen, its
// countdown and two controls, the overlay that takes every touch while it is up (register
// AdOverlay() with Engine::AddOverlay), and the hand-off to the show's listener. Closing is the
// only way out, once the countdown is over; it completes the show (Completed). What goes on the
// card, and where it comes from, is the service's own.
class CardAdService : public AdService {
 public:
  // Failure codes, as an ad network would report them.
  static constexpr int kNotInitialized = 1;
  static constexpr int kInvalidArgument = 2;
  static constexpr int kNotReady = 3;
  static constexpr int kAlreadyShowing = 4;

  ~CardAdService() override;
  CardAdService(const CardAdService&) = delete;
  CardAdService& operator=(const CardAdService&) = delete;

  bool IsSupported() const override { return true; }
  // From the show until the listener has heard of its close.
  bool IsShowing() const override { return show_.has_value(); }

  Overlay& AdOverlay();

  // The ad on screen, for tests and scripted input.
  double SecondsLeft() const;  // of the countdown
  bool Closable() const { return show_ && SecondsLeft() <= 0; }
  // Centres of the controls in touch coordinates (engine screen pixels, origin bottom left).
  Vec2 CloseControl() const;
  Vec2 ActionControl() const;

 protected:
  // `screenSize` is the engine's screen, the space of the touches the overlay receives.
  CardAdService(TimerQueue& timers, const GameTime& time, std::function<Vec2()> screenSize);

  // What the service hears of besides the listener, each just before the listener is told.
  enum class CardEvent { Start, Click, Complete };
  virtual void Noted(CardEvent) {}
  // The creative's part of the card (title, text, picture) and the test mode.
  virtual void Dress(HouseAdView& view) = 0;
  // Every frame the card is not drawn (see Overlay::Prepare).
  virtual void PrepareCard(Draw2D&) {}
  virtual void UseAssets(const std::string&) {}

  // Puts the card up for `unit` with a countdown of `seconds`; the listener hears of the start
  // with the next due timers.
  void PutUp(const std::string& unit, AdShowListener* listener, double seconds, bool rewarded);
  const std::string& ShownUnit() const { return show_->unit; }

  // Real-time delays, and calls on the main thread after the current call, never inside it.
  void After(double ms, std::function<void()> fn);
  void Later(std::function<void()> fn) { After(0, std::move(fn)); }
  // Timers and answers hold this; those due after the service is gone do nothing.
  std::weak_ptr<int> Alive() const { return alive_; }
  static std::weak_ptr<int> Lifetime(const AdListenerLifetime* listener);

 private:
  class Screen;
  struct Showing {
    std::string unit;
    AdShowListener* listener;
    std::weak_ptr<int> alive;
    double startMs;
    double seconds;
    bool rewarded;
    HouseAdPress press{};
    bool closing = false;
  };
  void Touch(int fingerId, Vec2 position, bool began, bool ended);
  void Draw(Draw2D& draw);
  void Close();

  TimerQueue& timers_;
  const GameTime& time_;
  std::function<Vec2()> screenSize_;
  std::unique_ptr<Screen> screen_;
  std::optional<Showing> show_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace tf
