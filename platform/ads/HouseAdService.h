#pragma once
#include <functional>
#include <future>
#include <set>
#include <string>

#include "platform/ads/CardAdService.h"
#include "platform/ads/HouseAdCard.h"
#include "platform/core/Math.h"

namespace tf {

class Draw2D;
class GameTime;
class TimerQueue;

// Advertisements of our own for the window: every ad unit serves the house advertisement for
// Tilefall. Initialising and loading answer after short real-time delays (TimerQueue), so that
// callbacks arrive on the main thread between frames as a network's would, and listeners whose
// lifetime token has expired are skipped.
//
// Show of a loaded unit puts the house card up (CardAdService) with a countdown: 5 s for rewarded
// units (an id containing "Rewarded"), 3 s for the others. The unit must be loaded again for the
// next show. Show of a unit that is not loaded, or while another ad is up, fails.
//
// The card's picture is the assets' kImageAsset, read off the main thread once the assets folder
// is known (the engine tells the overlay); without it the card shows its animation instead.
class HouseAdService final : public CardAdService {
 public:
  struct Timing {
    double initializeMs = 300;
    double loadMs = 500;
    double answerMs = 100;  // failures, and the start of a show
    double rewardedSeconds = 5;
    double interstitialSeconds = 3;
  };

  // `screenSize` is the engine's screen, the space of the touches the overlay receives.
  HouseAdService(TimerQueue& timers, const GameTime& time, std::function<Vec2()> screenSize);
  HouseAdService(TimerQueue& timers, const GameTime& time, std::function<Vec2()> screenSize,
                 Timing timing);
  ~HouseAdService() override;

  void Initialize(const std::string& gameId, bool testMode,
                  AdInitializationListener* listener) override;
  bool IsInitialized() const override { return initialized_; }
  void Load(const std::string& adUnitId, AdLoadListener* listener) override;
  void Show(const std::string& adUnitId, AdShowListener* listener) override;

  static constexpr const char* kImageAsset = "ads/house-songs.png";
  void UseAssets(const std::string& assetsDir) override;
  // The picture once it has been read (empty before, and when it is missing or unusable).
  const EncodedImage& Image();
  bool ReadingImage() const { return reading_.valid(); }

  // For tests and scripted input.
  bool IsLoaded(const std::string& adUnitId) const { return loaded_.count(adUnitId) > 0; }

 private:
  void Dress(HouseAdView& view) override;
  void PrepareCard(Draw2D& draw) override;

  Timing timing_;
  bool initialized_ = false;
  bool testMode_ = false;
  std::string gameId_;
  std::set<std::string> loaded_;
  std::future<std::string> reading_;  // the picture's bytes
  EncodedImage image_;
};

}  // namespace tf
