#pragma once
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/ads/HouseAdCard.h"
#include "platform/core/Json.h"
#include "platform/core/Math.h"
#include "platform/services/AdService.h"

namespace tf {

class Draw2D;
class GameTime;
class HttpClient;
class Overlay;
class TimerQueue;

// House advertisements served by tilefall-cloud: Initialize asks the service for the game's ad
// units, Load fetches a creative for a unit, Show puts the full-screen house card up (the same
// overlay and controls as HouseAdService) with the creative's countdown, and the service counts
// the start, the click and the completion. Any failure of the service or the network reaches
// the listener's failure callback; listeners whose lifetime token has expired are skipped.
//
// A creative's image ("imageUrl", a path on the service) is fetched after the load has been
// answered, at most kMaxImageFileBytes of it; the card shows it once it is here and the renderer
// has decoded it, and looks as without one until then, or when the image cannot be had.
class HttpAdService final : public AdService {
 public:
  static constexpr int kNotInitialized = 1;
  static constexpr int kInvalidArgument = 2;
  static constexpr int kNotReady = 3;
  static constexpr int kAlreadyShowing = 4;
  static constexpr int kNetworkError = 5;  // no answer from the service
  // Otherwise a refusal carries the service's own error code and message.

  HttpAdService(HttpClient& http, std::string baseUrl, TimerQueue& timers, const GameTime& time,
                std::function<Vec2()> screenSize);
  ~HttpAdService() override;
  HttpAdService(const HttpAdService&) = delete;
  HttpAdService& operator=(const HttpAdService&) = delete;

  void Initialize(const std::string& gameId, bool testMode,
                  AdInitializationListener* listener) override;
  bool IsInitialized() const override { return initialized_; }
  bool IsSupported() const override { return true; }
  bool IsShowing() const override { return show_.has_value(); }
  void Load(const std::string& adUnitId, AdLoadListener* listener) override;
  void Show(const std::string& adUnitId, AdShowListener* listener) override;

  Overlay& AdOverlay();

  // The ad on screen, for tests and scripted input.
  bool IsLoaded(const std::string& adUnitId) const { return loaded_.count(adUnitId) > 0; }
  double SecondsLeft() const;
  bool Closable() const { return show_ && SecondsLeft() <= 0; }
  Vec2 CloseControl() const;
  Vec2 ActionControl() const;
  // The fetched image of the unit's loaded creative (empty when it has none or it is not here).
  EncodedImage LoadedImage(const std::string& adUnitId) const;

 private:
  class Screen;
  struct Creative {
    std::string id;
    std::string title, text;  // shown on the card
    std::string imageUrl;     // of the service
    bool rewarded = false;
    double seconds = 0;
  };
  struct Showing {
    std::string unit;
    Creative creative;
    AdShowListener* listener;
    std::weak_ptr<int> alive;
    double startMs;
    HouseAdPress press{};
    bool closing = false;
  };
  void Post(const std::string& path, const Json& body,
            std::function<void(bool transportFailed, int code, std::string message, Json)> done);
  void Count(const Showing& show, const char* event);
  void FetchImage(const std::string& imageUrl);
  EncodedImage ImageOf(const Creative& creative) const;
  void Prepare(Draw2D& draw);
  // Calls `fn` on the main thread after the current call, never inside it.
  void Later(std::function<void()> fn);
  void Touch(int fingerId, Vec2 position, bool began, bool ended);
  void Draw(Draw2D& draw);
  void Close();
  static std::weak_ptr<int> Lifetime(const AdListenerLifetime* listener);

  HttpClient& http_;
  std::string baseUrl_;
  TimerQueue& timers_;
  const GameTime& time_;
  std::function<Vec2()> screenSize_;
  std::unique_ptr<Screen> screen_;
  bool initialized_ = false;
  bool testMode_ = false;
  std::string gameId_;
  std::map<std::string, std::string> units_;  // ad unit id -> format
  std::map<std::string, Creative> loaded_;
  std::optional<Showing> show_;
  std::map<std::string, EncodedImage> images_;  // by imageUrl: fetched, or being fetched (empty)
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace tf
