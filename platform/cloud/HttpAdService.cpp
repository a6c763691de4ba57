/*
 * Runs advertisements whose units and creatives come from a web service. Initialize() must succeed
 * before Load() sends anything; Load() files a creative under its unit, and Show() moves it from
 * loaded_ into show_, which drives the overlay until Close() ends it. Requests go through Post(),
 * which drops answers once the service is gone, while failures found locally go through Later(),
 * so a listener is never called from inside its own request. Images travel separately and are
 * looked up by URL at each draw.
 */
#include "platform/cloud/HttpAdService.h"

#include <algorithm>

#include "platform/ads/HouseAdCard.h"
#include "platform/cloud/HttpClient.h"
#include "platform/engine/Draw2D.h"
#include "platform/time/GameTime.h"
#include "platform/time/TimerQueue.h"

namespace tf {
namespace {
constexpr double kRewardedSeconds = 5;
constexpr double kInterstitialSeconds = 3;
constexpr std::size_t kKeptImages = 4;  // images of creatives no longer loaded, kept for the next
}  // namespace

// Adapter that lets the engine drive the service's private touch and draw methods. It turns
// inactive as soon as closing is set, although show_ still holds the ad until the listener has
// been told.
class HttpAdService::Screen final : public Overlay {
 public:
  explicit Screen(HttpAdService& service) : s_(service) {}
  bool Active() const override { return s_.show_ && !s_.show_->closing; }
  void HandleTouch(int fingerId, Vec2 position, bool began, bool ended) override {
    s_.Touch(fingerId, position, began, ended);
  }
  void Draw(Draw2D& draw) override { s_.Draw(draw); }
  void Prepare(Draw2D& draw) override { s_.Prepare(draw); }

 private:
  HttpAdService& s_;
};

// Screen receives *this before construction has finished, so its constructor may only store the
// reference. Trailing slashes are cut from the base because every path appended to it begins with
// one.
HttpAdService::HttpAdService(HttpClient& http, std::string baseUrl, TimerQueue& timers,
                             const GameTime& time, std::function<Vec2()> screenSize)
    : http_(http),
      baseUrl_(std::move(baseUrl)),
      timers_(timers),
      time_(time),
      screenSize_(std::move(screenSize)),
      screen_(std::make_unique<Screen>(*this)) {
  while (!baseUrl_.empty() && baseUrl_.back() == '/') baseUrl_.pop_back();
}

// Defined here because destroying screen_ needs the complete Screen type.
HttpAdService::~HttpAdService() = default;

Overlay& HttpAdService::AdOverlay() {
  return *screen_;
}

// A null listener yields an empty token. Its lock() fails, so the same check that skips expired
// listeners also keeps a null one from being called.
std::weak_ptr<int> HttpAdService::Lifetime(const AdListenerLifetime* listener) {
  return listener ? listener->ListenerLifetime() : std::weak_ptr<int>();
}

// Adds no lifetime check of its own: a function that touches the service must hold alive_ weakly
// and test it, as Close() does. The others capture just the listener, its token and plain values.
void HttpAdService::Later(std::function<void()> fn) {
  timers_.After(0, std::move(fn));
}

// Reduces each outcome to a code for `done`: 0 with the parsed body, kNetworkError when the
// transport failed, or else the error from ParseServiceAnswer(). If the service was destroyed
// meanwhile, `done` is not called, which is why callers may capture `this` in it.
void HttpAdService::Post(
    const std::string& path, const Json& body,
    std::function<void(bool transportFailed, int code, std::string message, Json)> done) {
  HttpRequest r;
  r.method = "POST";
  r.url = baseUrl_ + path;
  r.body = body.dump();
  std::weak_ptr<int> self = alive_;
  http_.Send(std::move(r), [self, done = std::move(done)](HttpResponse response) {
    if (!self.lock()) return;
    if (response.transportFailed) return done(true, kNetworkError, "Network error", Json());
    Result<Json> answer = ParseServiceAnswer(response);
    if (!answer) return done(false, answer.Error().code, answer.Error().message, Json());
    done(false, 0, "", answer.Value());
  });
}

void HttpAdService::Initialize(const std::string& gameId, bool testMode,
                               AdInitializationListener* listener) {
  auto alive = Lifetime(listener);
  testMode_ = testMode;
  if (gameId.empty()) {
    Later([listener, alive] {
      if (alive.lock()) listener->OnInitializationFailed(kInvalidArgument, "no game id");
    });
    return;
  }
  Post("/v1/ads/initialize", {{"gameId", gameId}, {"testMode", testMode}},
       [this, listener, alive, gameId](bool, int code, std::string message, Json answer) {
         // A successful answer of the wrong shape is turned into a failure here, so the code below
         // can index adUnits freely.
         if (code == 0 && (!answer.is_object() || !answer.contains("adUnits") ||
                           !answer["adUnits"].is_array())) {
           code = kNetworkError;
           message = "malformed answer";
         }
         if (code != 0) {
           if (alive.lock()) listener->OnInitializationFailed(code, message);
           return;
         }
         // Replaced only after a usable answer; a failed repeat of Initialize() leaves the earlier
         // units, game id and initialized_ in place.
         units_.clear();
         for (auto& u : answer["adUnits"])
           if (u.is_object() && u.contains("adUnitId") && u["adUnitId"].is_string())
             units_[u["adUnitId"].get<std::string>()] = u.value("format", "");
         gameId_ = gameId;
         initialized_ = true;
         if (alive.lock()) listener->OnInitializationComplete();
       });
}

void HttpAdService::Load(const std::string& adUnitId, AdLoadListener* listener) {
  auto alive = Lifetime(listener);
  // The outer lambda may capture by reference because it runs before Load() returns; the delayed
  // one outlives the call and needs copies.
  auto fail = [&](int code, std::string message) {
    Later([listener, alive, adUnitId, code, message] {
      if (alive.lock()) listener->OnAdFailedToLoad(adUnitId, code, message);
    });
  };
  if (!initialized_) return fail(kNotInitialized, "the advertising service is not initialised");
  if (adUnitId.empty()) return fail(kInvalidArgument, "no ad unit id");
  Post("/v1/ads/load", {{"gameId", gameId_}, {"adUnitId", adUnitId}, {"testMode", testMode_}},
       [this, listener, alive, adUnitId](bool, int code, std::string message, Json answer) {
         if (code == 0 && (!answer.is_object() || !answer.contains("creative") ||
                           !answer["creative"].is_object())) {
           code = kNetworkError;
           message = "malformed answer";
         }
         if (code != 0) {
           if (alive.lock()) listener->OnAdFailedToLoad(adUnitId, code, message);
           return;
         }
         const Json& c = answer["creative"];
         // A field of another type counts as missing rather than failing the load.
         auto text = [&](const char* key) {
           return c.contains(key) && c[key].is_string() ? c[key].get<std::string>() : std::string();
         };
         Creative creative;
         creative.id = text("id");
         creative.title = text("title");
         creative.text = text("text");
         creative.imageUrl = text("imageUrl");
         creative.rewarded = answer.value("format", "") == "rewarded";
         // A missing or non-numeric duration takes the default for the format, so a rewarded
         // creative without one gets 5 s. A negative one is raised to 0, which makes the ad
         // closable at once.
         double fallback = creative.rewarded ? kRewardedSeconds : kInterstitialSeconds;
         creative.seconds = c.contains("seconds") && c["seconds"].is_number()
                                ? std::max(0.0, c["seconds"].get<double>())
                                : fallback;
         // Loading a unit again replaces the creative it held.
         loaded_[adUnitId] = creative;
         // The ad is ready without its image: the card does without until it is here.
         FetchImage(creative.imageUrl);
         if (alive.lock()) listener->OnAdLoaded(adUnitId);
       });
}

void HttpAdService::FetchImage(const std::string& url) {
  // Only paths on the service itself, each fetched once while it is kept.
  if (url.empty() || url.front() != '/' || url.rfind("//", 0) == 0 || images_.count(url)) return;
  // The empty entry marks the request as under way: a second load with the same URL stops at the
  // count() test above, and ImageOf() reports no image yet.
  images_[url];  // being fetched
  HttpRequest r;
  r.url = baseUrl_ + url;
  std::weak_ptr<int> self = alive_;
  http_.SendCapped(std::move(r), kMaxImageFileBytes, [this, self, url](HttpResponse response) {
    if (!self.lock()) return;
    if (response.transportFailed || response.status != 200 ||
        !ImageRefusal(response.body).empty()) {
      images_.erase(url);  // a later load tries again
      return;
    }
    images_[url] = EncodedImage(std::move(response.body));
    // The ad on screen has to be checked separately, since Show() has already taken its creative
    // out of loaded_.
    auto inUse = [&](const std::string& u) {
      if (show_ && show_->creative.imageUrl == u) return true;
      for (auto& [unit, c] : loaded_)
        if (c.imageUrl == u) return true;
      return false;
    };
    // Evicts in URL order, not by age, and stops at four entries. With six entries of which one is
    // fetched and unused, that one goes and five remain: images in use and requests still under
    // way are kept even above the limit.
    for (auto it = images_.begin(); images_.size() > kKeptImages && it != images_.end();) {
      if (!it->second.Empty() && !inUse(it->first))
        it = images_.erase(it);
      else
        ++it;
    }
  });
}

EncodedImage HttpAdService::ImageOf(const Creative& creative) const {
  auto it = images_.find(creative.imageUrl);
  return it == images_.end() ? EncodedImage() : it->second;
}

EncodedImage HttpAdService::LoadedImage(const std::string& adUnitId) const {
  auto it = loaded_.find(adUnitId);
  return it == loaded_.end() ? EncodedImage() : ImageOf(it->second);
}

void HttpAdService::Prepare(Draw2D& draw) {
  // Decoding starts while the ad waits to be shown, so that it goes up with its image.
  for (auto& [unit, creative] : loaded_)
    if (EncodedImage image = ImageOf(creative); !image.Empty()) draw.ImageSize(image);
}

// The body is built before this returns, so `show` need not outlive the call.
void HttpAdService::Count(const Showing& show, const char* event) {
  // Counting is best effort: a lost event must not disturb the player.
  Post("/v1/ads/events",
       {{"gameId", gameId_},
        {"adUnitId", show.unit},
        {"creativeId", show.creative.id},
        {"event", event},
        {"testMode", testMode_}},
       [](bool, int, std::string, Json) {});
}

void HttpAdService::Show(const std::string& adUnitId, AdShowListener* listener) {
  auto alive = Lifetime(listener);
  auto fail = [&](int code, std::string message) {
    Later([listener, alive, adUnitId, code, message] {
      if (alive.lock()) listener->OnShowFailure(adUnitId, code, message);
    });
  };
  if (show_) return fail(kAlreadyShowing, "another advertisement is showing");
  auto it = loaded_.find(adUnitId);
  if (it == loaded_.end()) return fail(kNotReady, "the ad unit is not loaded");
  // Copied before the erase, which would destroy the creative that `it` points to. Taking it out
  // of loaded_ is what makes each load good for one show.
  Creative creative = it->second;
  loaded_.erase(it);
  // The countdown starts here, not when OnShowStart() is delivered.
  show_ = Showing{adUnitId, creative, listener, alive, time_.RealTimeMs()};
  Count(*show_, "start");
  Later([listener, alive, adUnitId] {
    if (alive.lock()) listener->OnShowStart(adUnitId);
  });
}

double HttpAdService::SecondsLeft() const {
  if (!show_) return 0;
  // Uses real time: with a 5 s creative, 2000 ms after the start gives 5 - 2 = 3, and from 5000 ms
  // on the result stays 0.
  return std::max(0.0, show_->creative.seconds - (time_.RealTimeMs() - show_->startMs) / 1000.0);
}

Vec2 HttpAdService::CloseControl() const {
  return HouseAdCloseControl(screenSize_());
}

Vec2 HttpAdService::ActionControl() const {
  return HouseAdActionControl(screenSize_());
}

void HttpAdService::Touch(int fingerId, Vec2 position, bool began, bool ended) {
  if (!show_ || show_->closing) return;
  // The press tracks the finger between calls and reports a control on release. Closable() is
  // passed in afresh each time, so the countdown is judged at the moment of the touch.
  switch (show_->press.Touch(screenSize_(), Closable(), fingerId, position, began, ended)) {
    case HouseAdPress::Released::Close:
      Close();
      break;
    case HouseAdPress::Released::Action: {
      Count(*show_, "click");
      // Copied out because the ad may be gone from show_ by the time the delayed call runs. A
      // click leaves the ad up.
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

void HttpAdService::Close() {
  // The overlay goes at once; IsShowing() stays true until the listener has heard.
  show_->closing = true;
  Count(*show_, "complete");
  std::weak_ptr<int> self = alive_;
  Later([this, self] {
    if (!self.lock() || !show_) return;
    // show_ is emptied before the listener is called, so that OnShowComplete() may itself call
    // Show() for another loaded unit without getting kAlreadyShowing.
    Showing done = *show_;
    show_.reset();
    if (done.alive.lock()) done.listener->OnShowComplete(done.unit, AdCompletionState::Completed);
  });
}

void HttpAdService::Draw(Draw2D& draw) {
  if (!show_) return;
  HouseAdView view;
  view.title = show_->creative.title;
  view.text = show_->creative.text;
  // Looked up on each draw, so an image that arrives during the show appears without further
  // signalling.
  view.image = ImageOf(show_->creative);
  view.rewarded = show_->creative.rewarded;
  view.secondsLeft = SecondsLeft();
  view.clockSeconds = time_.RealTimeMs() / 1000.0;
  view.testMode = testMode_;
  view.closeHeld = show_->press.CloseHeld();
  view.actionHeld = show_->press.ActionHeld();
  DrawHouseAd(draw, view);
}

}  // namespace tf
