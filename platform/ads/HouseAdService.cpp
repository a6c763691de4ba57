/*
 * Acts as an ad network without one: Initialize, Load and Show check their input and answer
 * through timers with the delays in timing_. Load puts a unit into loaded_ and Show takes it out
 * again, then hands the card to the base class. The picture takes a separate path: UseAssets
 * starts a background read, and Image(), called while a card is prepared or drawn, collects the
 * bytes.
 */
#include "platform/ads/HouseAdService.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "platform/engine/Draw2D.h"
#include "platform/task/BackgroundWork.h"

namespace tf {

HouseAdService::HouseAdService(TimerQueue& timers, const GameTime& time,
                               std::function<Vec2()> screenSize)
    : HouseAdService(timers, time, std::move(screenSize), Timing{}) {}

HouseAdService::HouseAdService(TimerQueue& timers, const GameTime& time,
                               std::function<Vec2()> screenSize, Timing timing)
    : CardAdService(timers, time, std::move(screenSize)), timing_(timing) {}

HouseAdService::~HouseAdService() = default;

namespace {
// At most the image limit, or nothing.
std::string ReadPicture(const std::filesystem::path& file) {
  // The error_code form reports a missing file without throwing, and the size is checked before
  // memory is taken for the bytes.
  std::error_code ec;
  auto size = std::filesystem::file_size(file, ec);
  if (ec || size > kMaxImageFileBytes) return {};
  std::ifstream in(file, std::ios::binary);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  if (!in.read(bytes.data(), static_cast<std::streamsize>(size))) return {};
  return bytes;
}
}  // namespace

void HouseAdService::UseAssets(const std::string& assetsDir) {
  // The picture of an earlier folder is dropped at once, so Image() stays empty until a new read
  // succeeds.
  image_ = EncodedImage();
  try {
    reading_ = RunInBackground(ReadPicture, std::filesystem::path(assetsDir) / kImageAsset);
  } catch (const std::system_error&) {
    reading_ = {};  // no thread to read it on: the card does without
  }
}

const EncodedImage& HouseAdService::Image() {
  if (BackgroundDone(reading_)) {
    // get() empties the future, so the bytes are taken once and ReadingImage() turns false.
    // Refused bytes leave image_ as it was.
    std::string bytes = reading_.get();
    if (ImageRefusal(bytes).empty()) image_ = EncodedImage(std::move(bytes));
  }
  return image_;
}

void HouseAdService::Initialize(const std::string& gameId, bool testMode,
                                AdInitializationListener* listener) {
  auto alive = Lifetime(listener);
  std::weak_ptr<int> self = Alive();
  testMode_ = testMode;
  if (gameId.empty()) {
    After(timing_.answerMs, [listener, alive] {
      if (alive.lock()) listener->OnInitializationFailed(kInvalidArgument, "no game id");
    });
    return;
  }
  gameId_ = gameId;
  // With the default timing a repeated initialisation answers after 100 ms instead of 300.
  double delay = initialized_ ? timing_.answerMs : timing_.initializeMs;
  After(delay, [this, self, listener, alive] {
    // Tested before a member is touched. The listener has its own token, so the service becomes
    // initialised even if the listener has gone.
    if (!self.lock()) return;
    initialized_ = true;
    if (alive.lock()) listener->OnInitializationComplete();
  });
}

void HouseAdService::Load(const std::string& adUnitId, AdLoadListener* listener) {
  auto alive = Lifetime(listener);
  std::weak_ptr<int> self = Alive();
  auto fail = [&](int code, std::string message) {
    After(timing_.answerMs, [listener, alive, adUnitId, code, message] {
      if (alive.lock()) listener->OnAdFailedToLoad(adUnitId, code, message);
    });
  };
  if (!initialized_) return fail(kNotInitialized, "the advertising service is not initialised");
  if (adUnitId.empty()) return fail(kInvalidArgument, "no ad unit id");
  After(timing_.loadMs, [this, self, listener, alive, adUnitId] {
    if (!self.lock()) return;
    loaded_.insert(adUnitId);
    if (alive.lock()) listener->OnAdLoaded(adUnitId);
  });
}

void HouseAdService::Show(const std::string& adUnitId, AdShowListener* listener) {
  auto alive = Lifetime(listener);
  auto fail = [&](int code, std::string message) {
    After(timing_.answerMs, [listener, alive, adUnitId, code, message] {
      if (alive.lock()) listener->OnShowFailure(adUnitId, code, message);
    });
  };
  if (IsShowing()) return fail(kAlreadyShowing, "another advertisement is showing");
  // This also covers a service that was never initialised, since Load fills loaded_ only after
  // initialisation.
  if (!loaded_.count(adUnitId)) return fail(kNotReady, "the ad unit is not loaded");
  loaded_.erase(adUnitId);
  // Case matters: by default "Rewarded_1" gets 5 seconds and "rewarded_1" gets 3.
  bool rewarded = adUnitId.find("Rewarded") != std::string::npos;
  PutUp(adUnitId, listener, rewarded ? timing_.rewardedSeconds : timing_.interstitialSeconds,
        rewarded);
}

void HouseAdService::Dress(HouseAdView& view) {
  view.testMode = testMode_;
  view.image = Image();
}

// Image() has to run before image_ is used, as it moves a finished read into it.
void HouseAdService::PrepareCard(Draw2D& draw) {
  // Decoding starts while the ad waits to be shown, so that it goes up with its picture.
  if (!loaded_.empty() && !Image().Empty()) draw.ImageSize(image_);
}

}  // namespace tf
