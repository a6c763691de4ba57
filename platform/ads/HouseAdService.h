#pragma once
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "platform/ads/HouseAdCard.h"
#include "platform/core/Math.h"
#include "platform/services/AdService.h"

namespace tf {

class Draw2D;
class GameTime;
class TimerQueue;
class Overlay;

// Advertisements of our own for the window: every ad unit serves the house advertisement for
// Tilefall. Initialising and loading answer after short real-time delays (TimerQueue), so that
// callbacks arrive on the main thread between frames as a network's would, and listeners whose
// lifetime token has expired are skipped.
//
// Show of a loaded unit puts a full-screen overlay up (register AdOverlay() with
// Engine::AddOverlay) with a countdown: 5 s for rewarded units (an id containing "Rewarded"),
// 3 s for the others. Then a close control appears; closing it is the only way out, and it
// completes the show (Completed). The unit must be loaded again for the next show. Show of a
// unit that is not loaded, or while another ad is up, fails.
//
// The card's picture is the assets' kImageAsset, read off the main thread once the assets folder
// is known (the engine tells the overlay); without it the card shows its animation instead.
class HouseAdService final : public AdService {
 public:
  struct Timing {
    double initializeMs = 300;
    double loadMs = 500;
    double answerMs = 100;  // failures, and the start of a show
    double rewardedSeconds = 5;
    double interstitialSeconds = 3;
  };
  // Failure codes, as an ad network would report them.
  static constexpr int kNotInitialized = 1;
  static constexpr int kInvalidArgument = 2;
  static constexpr int kNotReady = 3;
  static constexpr int kAlreadyShowing = 4;

  // `screenSize` is the engine's screen, the space of the touches the overlay receives.
  HouseAdService(TimerQueue& timers, const GameTime& time, std::function<Vec2()> screenSize);
  HouseAdService(TimerQueue& timers, const GameTime& time, std::function<Vec2()> screenSize,
                 Timing timing);
  ~HouseAdService() override;
  HouseAdService(const HouseAdService&) = delete;
  HouseAdService& operator=(const HouseAdService&) = delete;

  void Initialize(const std::string& gameId, bool testMode,
                  AdInitializationListener* listener) override;
  bool IsInitialized() const override { return initialized_; }
  bool IsSupported() const override { return true; }
  bool IsShowing() const override { return show_.has_value(); }
  void Load(const std::string& adUnitId, AdLoadListener* listener) override;
  void Show(const std::string& adUnitId, AdShowListener* listener) override;

  Overlay& AdOverlay();
  static constexpr const char* kImageAsset = "ads/house-songs.png";
  void UseAssets(const std::string& assetsDir);
  // The picture once it has been read (empty before, and when it is missing or unusable).
  const EncodedImage& Image();
  bool ReadingImage() const { return reading_.valid(); }

  // The ad on screen, for tests and scripted input.
  bool IsLoaded(const std::string& adUnitId) const { return loaded_.count(adUnitId) > 0; }
  double SecondsLeft() const;  // of the countdown
  bool Closable() const { return show_ && SecondsLeft() <= 0; }
  // Centres of the controls in touch coordinates (engine screen pixels, origin bottom left).
  Vec2 CloseControl() const;
  Vec2 ActionControl() const;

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
  void Prepare(Draw2D& draw);
  void Close();
  static std::weak_ptr<int> Lifetime(const AdListenerLifetime* listener);

  TimerQueue& timers_;
  const GameTime& time_;
  std::function<Vec2()> screenSize_;
  Timing timing_;
  std::unique_ptr<Screen> screen_;
  bool initialized_ = false;
  bool testMode_ = false;
  std::string gameId_;
  std::set<std::string> loaded_;
  std::optional<Showing> show_;
  std::future<std::string> reading_;  // the picture's bytes
  EncodedImage image_;
  // Timers hold this; callbacks after the service is gone do nothing.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace tf
