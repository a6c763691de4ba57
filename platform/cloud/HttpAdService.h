#pragma once
#include <functional>
#include <map>
#include <string>

#include "platform/ads/CardAdService.h"
#include "platform/ads/HouseAdCard.h"
#include "platform/core/Json.h"
#include "platform/core/Math.h"

namespace tf {

class Draw2D;
class GameTime;
class HttpClient;
class TimerQueue;

// House advertisements served by tilefall-cloud: Initialize asks the service for the game's ad
// units, Load fetches a creative for a unit, Show puts the full-screen house card up
// (CardAdService, as HouseAdService does) with the creative's countdown, and the service counts
// the start, the click and the completion. Any failure of the service or the network reaches
// the listener's failure callback; listeners whose lifetime token has expired are skipped.
//
// A creative's image ("imageUrl", a path on the service) is fetched after the load has been
// answered, at most kMaxImageFileBytes of it; the card shows it once it is here and the renderer
// has decoded it, and looks as without one until then, or when the image cannot be had.
class HttpAdService final : public CardAdService {
 public:
  static constexpr int kNetworkError = 5;  // no answer from the service
  // Otherwise a refusal carries the service's own error code and message.

  HttpAdService(HttpClient& http, std::string baseUrl, TimerQueue& timers, const GameTime& time,
                std::function<Vec2()> screenSize);
  ~HttpAdService() override;

  void Initialize(const std::string& gameId, bool testMode,
                  AdInitializationListener* listener) override;
  bool IsInitialized() const override { return initialized_; }
  void Load(const std::string& adUnitId, AdLoadListener* listener) override;
  void Show(const std::string& adUnitId, AdShowListener* listener) override;

  // For tests and scripted input.
  bool IsLoaded(const std::string& adUnitId) const { return loaded_.count(adUnitId) > 0; }
  // The fetched image of the unit's loaded creative (empty when it has none or it is not here).
  EncodedImage LoadedImage(const std::string& adUnitId) const;

 private:
  struct Creative {
    std::string id;
    std::string title, text;  // shown on the card
    std::string imageUrl;     // of the service
    bool rewarded = false;
    double seconds = 0;
  };
  void Post(const std::string& path, const Json& body,
            std::function<void(bool transportFailed, int code, std::string message, Json)> done);
  void Noted(CardEvent event) override;  // counted by the service
  void FetchImage(const std::string& imageUrl);
  EncodedImage ImageOf(const Creative& creative) const;
  void Dress(HouseAdView& view) override;
  void PrepareCard(Draw2D& draw) override;

  HttpClient& http_;
  std::string baseUrl_;
  bool initialized_ = false;
  bool testMode_ = false;
  std::string gameId_;
  std::map<std::string, std::string> units_;  // ad unit id -> format
  std::map<std::string, Creative> loaded_;
  Creative shown_;                              // while IsShowing()
  std::map<std::string, EncodedImage> images_;  // by imageUrl: fetched, or being fetched (empty)
};

}  // namespace tf
