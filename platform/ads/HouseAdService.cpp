/*
 * Runs an advertising service's sequence of initialise, load and show locally, with its delays
 * taken from a Timing. Every listener call is made from a timer callback, which first checks
 * through a weak pointer that the listener is still alive; callbacks that change the service check
 * the service the same way. An ad unit can be loaded once initialisation has completed, and Show
 * uses that load up, so showing it again takes another Load. The one current showing lives in
 * show_ from Show until the timer set by Close resets it.
 */
#include "platform/ads/HouseAdService.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "platform/ads/HouseAdCard.h"
#include "platform/engine/Draw2D.h"
#include "platform/time/GameTime.h"
#include "platform/time/TimerQueue.h"

namespace tf {

// Forwards the overlay calls to the service that owns it. It turns inactive as soon as closing is
// set, while show_ lasts a little longer.
class HouseAdService::Screen final : public Overlay {
 public:
  explicit Screen(HouseAdService& service) : s_(service) {}
  bool Active() const override { return s_.show_ && !s_.show_->closing; }
  void HandleTouch(int fingerId, Vec2 position, bool began, bool ended) override {
    s_.Touch(fingerId, position, began, ended);
  }
  void Draw(Draw2D& draw) override { s_.Draw(draw); }
  void Prepare(Draw2D& draw) override { s_.Prepare(draw); }
  void UseAssets(const std::string& assetsDir) override { s_.UseAssets(assetsDir); }

 private:
  HouseAdService& s_;
};

HouseAdService::HouseAdService(TimerQueue& timers, const GameTime& time,
                               std::function<Vec2()> screenSize)
    : HouseAdService(timers, time, std::move(screenSize), Timing{}) {}

HouseAdService::HouseAdService(TimerQueue& timers, const GameTime& time,
                               std::function<Vec2()> screenSize, Timing timing)
    : timers_(timers),
      time_(time),
      screenSize_(std::move(screenSize)),
      timing_(timing),
      screen_(std::make_unique<Screen>(*this)) {}

HouseAdService::~HouseAdService() = default;

Overlay& HouseAdService::AdOverlay() {
  return *screen_;
}

namespace {
// At most the image limit, or nothing.
std::string ReadPicture(const std::filesystem::path& file) {
  // With an error code a missing file gives an empty result instead of an exception, and the size
  // is checked before memory is taken for it.
  std::error_code ec;
  auto size = std::filesystem::file_size(file, ec);
  if (ec || size > kMaxImageFileBytes) return {};
  std::ifstream in(file, std::ios::binary);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  // A file that yields fewer bytes than its stated size counts as unreadable.
  if (!in.read(bytes.data(), static_cast<std::streamsize>(size))) return {};
  return bytes;
}
}  // namespace

void HouseAdService::UseAssets(const std::string& assetsDir) {
  // Dropped at once, so a picture from the earlier assets is not shown while the new one is read.
  image_ = EncodedImage();
  try {
    // If an earlier read is still running, this assignment waits for it, as releasing a future
    // from std::async does.
    reading_ =
        std::async(std::launch::async, ReadPicture, std::filesystem::path(assetsDir) / kImageAsset);
  } catch (const std::system_error&) {
    reading_ = {};  // no thread to read it on: the card does without
  }
}

const EncodedImage& HouseAdService::Image() {
  // A wait of zero only asks whether the read is done, so drawing is not held up. get() leaves the
  // future invalid, so the bytes are taken once and later calls return image_ as it is.
  if (reading_.valid() && reading_.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
    std::string bytes = reading_.get();
    if (ImageRefusal(bytes).empty()) image_ = EncodedImage(std::move(bytes));
  }
  return image_;
}

// A null listener gives an empty pointer whose lock() fails, so the callbacks need no null check
// of their own.
std::weak_ptr<int> HouseAdService::Lifetime(const AdListenerLifetime* listener) {
  return listener ? listener->ListenerLifetime() : std::weak_ptr<int>();
}

void HouseAdService::Initialize(const std::string& gameId, bool testMode,
                                AdInitializationListener* listener) {
  auto alive = Lifetime(listener);
  std::weak_ptr<int> self = alive_;
  testMode_ = testMode;
  if (gameId.empty()) {
    timers_.After(timing_.answerMs, [listener, alive] {
      if (alive.lock()) listener->OnInitializationFailed(kInvalidArgument, "no game id");
    });
    return;
  }
  gameId_ = gameId;
  double delay = initialized_ ? timing_.answerMs : timing_.initializeMs;
  // initialized_ changes only when this fires, so a Load made before then is refused. The service
  // is checked before any member is touched.
  timers_.After(delay, [this, self, listener, alive] {
    if (!self.lock()) return;
    initialized_ = true;
    if (alive.lock()) listener->OnInitializationComplete();
  });
}

void HouseAdService::Load(const std::string& adUnitId, AdLoadListener* listener) {
  auto alive = Lifetime(listener);
  std::weak_ptr<int> self = alive_;
  // Captures by reference because it runs only within this call; the timer's callback outlives the
  // call and copies what it needs.
  auto fail = [&](int code, std::string message) {
    timers_.After(timing_.answerMs, [listener, alive, adUnitId, code, message] {
      if (alive.lock()) listener->OnAdFailedToLoad(adUnitId, code, message);
    });
  };
  if (!initialized_) return fail(kNotInitialized, "the advertising service is not initialised");
  if (adUnitId.empty()) return fail(kInvalidArgument, "no ad unit id");
  timers_.After(timing_.loadMs, [this, self, listener, alive, adUnitId] {
    if (!self.lock()) return;
    // Recorded before the listener hears of it, so that OnAdLoaded can call Show directly.
    loaded_.insert(adUnitId);
    if (alive.lock()) listener->OnAdLoaded(adUnitId);
  });
}

void HouseAdService::Show(const std::string& adUnitId, AdShowListener* listener) {
  auto alive = Lifetime(listener);
  auto fail = [&](int code, std::string message) {
    timers_.After(timing_.answerMs, [listener, alive, adUnitId, code, message] {
      if (alive.lock()) listener->OnShowFailure(adUnitId, code, message);
    });
  };
  if (show_) return fail(kAlreadyShowing, "another advertisement is showing");
  if (!loaded_.count(adUnitId)) return fail(kNotReady, "the ad unit is not loaded");
  loaded_.erase(adUnitId);
  // The unit's name decides, case included: "Rewarded_1" counts down rewardedSeconds, "rewarded_1"
  // interstitialSeconds.
  bool rewarded = adUnitId.find("Rewarded") != std::string::npos;
  show_ = Showing{adUnitId,
                  listener,
                  alive,
                  time_.RealTimeMs(),
                  rewarded ? timing_.rewardedSeconds : timing_.interstitialSeconds,
                  rewarded};
  // The overlay is up from now; the listener hears of it with the next due timers.
  timers_.After(0, [listener, alive, adUnitId] {
    if (alive.lock()) listener->OnShowStart(adUnitId);
  });
}

double HouseAdService::SecondsLeft() const {
  if (!show_) return 0;
  // With 5 seconds, a start at 1000 ms and the clock at 3500 ms, 2.5 are left; past the end it
  // stays at 0.
  return std::max(0.0, show_->seconds - (time_.RealTimeMs() - show_->startMs) / 1000.0);
}

Vec2 HouseAdService::CloseControl() const {
  return HouseAdCloseControl(screenSize_());
}

Vec2 HouseAdService::ActionControl() const {
  return HouseAdActionControl(screenSize_());
}

void HouseAdService::Touch(int fingerId, Vec2 position, bool began, bool ended) {
  if (!show_ || show_->closing) return;
  switch (show_->press.Touch(screenSize_(), Closable(), fingerId, position, began, ended)) {
    case HouseAdPress::Released::Close:
      Close();
      break;
    case HouseAdPress::Released::Action: {
      // Copied out, as the showing may be over when the timer fires. A click does not end the
      // showing.
      auto listener = show_->listener;
      auto alive = show_->alive;
      auto unit = show_->unit;
      timers_.After(0, [listener, alive, unit] {
        if (alive.lock()) listener->OnShowClick(unit);
      });
      break;
    }
    case HouseAdPress::Released::Nothing:
      break;
  }
}

// With closing set, Touch ignores further input, so a showing is closed once, and Show keeps
// refusing until the timer below has run.
void HouseAdService::Close() {
  // The overlay goes at once; IsShowing() stays true until the listener has heard.
  show_->closing = true;
  std::weak_ptr<int> self = alive_;
  timers_.After(0, [this, self] {
    if (!self.lock() || !show_) return;
    // Copied and reset before the listener is told, so that OnShowComplete can start the next
    // showing without being refused.
    Showing done = *show_;
    show_.reset();
    if (done.alive.lock()) done.listener->OnShowComplete(done.unit, AdCompletionState::Completed);
  });
}

void HouseAdService::Draw(Draw2D& draw) {
  if (!show_) return;
  // The title and text are left empty, so the card uses the game's own words.
  HouseAdView view;
  view.rewarded = show_->rewarded;
  view.secondsLeft = SecondsLeft();
  view.clockSeconds = time_.RealTimeMs() / 1000.0;
  view.testMode = testMode_;
  view.closeHeld = show_->press.CloseHeld();
  view.actionHeld = show_->press.ActionHeld();
  view.image = Image();
  DrawHouseAd(draw, view);
}

// The returned size is not used; the call is made for the decoding, and only once a unit is
// loaded.
void HouseAdService::Prepare(Draw2D& draw) {
  // Decoding starts while the ad waits to be shown, so that it goes up with its picture.
  if (!loaded_.empty() && !Image().Empty()) draw.ImageSize(image_);
}

}  // namespace tf
