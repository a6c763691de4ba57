/*
 * Serves ads from the cloud service: Initialize fetches the ad units, Load fetches a creative, and
 * Show moves that creative from loaded_ to shown_ and puts up the card. Requests for JSON go
 * through Post, which turns a response into a code, 0 for success, and an answer. Images arrive
 * separately into images_, keyed by URL, and the card looks them up as it draws. Load needs an
 * earlier successful Initialize, and a load serves one show.
 */
#include "platform/cloud/HttpAdService.h"

#include <algorithm>

#include "platform/ads/HouseAdCard.h"
#include "platform/cloud/HttpClient.h"
#include "platform/engine/Draw2D.h"

namespace tf {
namespace {
constexpr double kRewardedSeconds = 5;
constexpr double kInterstitialSeconds = 3;
// Not a hard limit: images in use and entries still being fetched stay beyond it.
constexpr std::size_t kKeptImages = 4;  // images of creatives no longer loaded, kept for the next
}  // namespace

// Trailing slashes go because the paths added later begin with one: "host//" becomes "host".
HttpAdService::HttpAdService(HttpClient& http, std::string baseUrl, TimerQueue& timers,
                             const GameTime& time, std::function<Vec2()> screenSize)
    : CardAdService(timers, time, std::move(screenSize)),
      http_(http),
      baseUrl_(std::move(baseUrl)) {
  while (!baseUrl_.empty() && baseUrl_.back() == '/') baseUrl_.pop_back();
}

HttpAdService::~HttpAdService() = default;

// Leaves done uncalled once the service is gone, so the callbacks given to it may use the service
// without a check of their own. Listeners still need theirs.
void HttpAdService::Post(
    const std::string& path, const Json& body,
    std::function<void(bool transportFailed, int code, std::string message, Json)> done) {
  HttpRequest r;
  r.method = "POST";
  r.url = baseUrl_ + path;
  r.body = body.dump();
  std::weak_ptr<int> self = Alive();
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
         // An answer of the wrong shape becomes an error here, while a failure reported by Post
         // keeps its own code and message.
         if (code == 0 && (!answer.is_object() || !answer.contains("adUnits") ||
                           !answer["adUnits"].is_array())) {
           code = kNetworkError;
           message = "malformed answer";
         }
         if (code != 0) {
           if (alive.lock()) listener->OnInitializationFailed(code, message);
           return;
         }
         // Replaced only after a valid answer, so a failed repeat leaves the earlier units,
         // gameId_ and initialized_ in place.
         units_.clear();
         // Entries without a string adUnitId are skipped and do not fail the initialisation.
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
         double fallback = creative.rewarded ? kRewardedSeconds : kInterstitialSeconds;
         // A number is used but not below 0: -2 becomes 0 and the card can be closed at once. A
         // missing value or a string such as "7" gives the fallback, 5 for a rewarded creative and
         // 3 otherwise.
         creative.seconds = c.contains("seconds") && c["seconds"].is_number()
                                ? std::max(0.0, c["seconds"].get<double>())
                                : fallback;
         // Stored before the listener is told, so that it can call Show from OnAdLoaded. Loading a
         // unit again replaces its creative.
         loaded_[adUnitId] = creative;
         // The ad is ready without its image: the card does without until it is here.
         FetchImage(creative.imageUrl);
         if (alive.lock()) listener->OnAdLoaded(adUnitId);
       });
}

// "/a.png" passes, but "a.png" and "//host/a.png" do not.
void HttpAdService::FetchImage(const std::string& url) {
  // Only paths on the service itself, each fetched once while it is kept.
  if (url.empty() || url.front() != '/' || url.rfind("//", 0) == 0 || images_.count(url)) return;
  // The empty entry makes count() stop a second request, and ImageOf() returns an empty image
  // meanwhile.
  images_[url];  // being fetched
  HttpRequest r;
  r.url = baseUrl_ + url;
  std::weak_ptr<int> self = Alive();
  http_.SendCapped(std::move(r), kMaxImageFileBytes, [this, self, url](HttpResponse response) {
    if (!self.lock()) return;
    if (response.transportFailed || response.status != 200 ||
        !ImageRefusal(response.body).empty()) {
      images_.erase(url);  // a later load tries again
      return;
    }
    images_[url] = EncodedImage(std::move(response.body));
    auto inUse = [&](const std::string& u) {
      // shown_ keeps its creative after the show has ended, so it counts only while IsShowing().
      if (IsShowing() && shown_.imageUrl == u) return true;
      for (auto& [unit, c] : loaded_)
        if (c.imageUrl == u) return true;
      return false;
    };
    // Erases unused images until four entries are left or the end is reached. Of six entries with
    // three unused, two go; of five all in use, none goes. Empty entries are passed over because
    // their requests are still under way. erase() returns the next position, so only the other
    // branch advances.
    for (auto it = images_.begin(); images_.size() > kKeptImages && it != images_.end();) {
      if (!it->second.Empty() && !inUse(it->first))
        it = images_.erase(it);
      else
        ++it;
    }
  });
}

EncodedImage HttpAdService::ImageOf(const Creative& creative) const {
  // A lookup must not add an entry: an empty one would look like a fetch under way and block the
  // real one.
  auto it = images_.find(creative.imageUrl);
  return it == images_.end() ? EncodedImage() : it->second;
}

EncodedImage HttpAdService::LoadedImage(const std::string& adUnitId) const {
  auto it = loaded_.find(adUnitId);
  return it == loaded_.end() ? EncodedImage() : ImageOf(it->second);
}

void HttpAdService::PrepareCard(Draw2D& draw) {
  // Decoding starts while the ad waits to be shown, so that it goes up with its image.
  for (auto& [unit, creative] : loaded_)
    if (EncodedImage image = ImageOf(creative); !image.Empty()) draw.ImageSize(image);
}

// Needs show_ to be set, for ShownUnit(), and shown_ to hold the creative of the same show.
void HttpAdService::Noted(CardEvent event) {
  const char* name = "complete";
  if (event == CardEvent::Start) name = "start";
  if (event == CardEvent::Click) name = "click";
  // Counting is best effort: a lost event must not disturb the player.
  Post("/v1/ads/events",
       {{"gameId", gameId_},
        {"adUnitId", ShownUnit()},
        {"creativeId", shown_.id},
        {"event", name},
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
  if (IsShowing()) return fail(kAlreadyShowing, "another advertisement is showing");
  auto it = loaded_.find(adUnitId);
  if (it == loaded_.end()) return fail(kNotReady, "the ad unit is not loaded");
  // Copied before the erase that ends the entry, and before PutUp, which sends the start event
  // with shown_.id.
  shown_ = it->second;
  loaded_.erase(it);
  PutUp(adUnitId, listener, shown_.seconds, shown_.rewarded);
}

void HttpAdService::Dress(HouseAdView& view) {
  view.title = shown_.title;
  view.text = shown_.text;
  // Looked up on each draw, so an image that arrives during the show still gets onto the card.
  view.image = ImageOf(shown_);
  view.testMode = testMode_;
}

}  // namespace tf
