/*
 * Answers ad requests with outcomes fixed at the moment of the call, then delivers most of them
 * from a timer callback that updates the state before it notifies the listener. The steps build on
 * each other: initialisation must have completed before a load can succeed, and a load before a
 * show. Callbacks hold a lifetime handle and stay silent once the listener is gone.
 */
#include "sim/fakes/FakeAdService.h"

namespace tf::sim {

void FakeAdService::Initialize(const std::string& gameId, bool testMode,
                               AdInitializationListener* listener) {
  ++initCalls_;
  gameId_ = gameId;
  testMode_ = testMode;
  if (init_ == Outcome::Never) return;
  auto alive = listener->ListenerLifetime();
  Outcome o = init_;
  timers_.After(delayMs_, [this, listener, alive, o] {
    if (o == Outcome::Ok) initialized_ = true;
    if (!alive.lock()) return;
    if (o == Outcome::Ok) listener->OnInitializationComplete();
    else listener->OnInitializationFailed(1, "initialisation failed");
  });
}

void FakeAdService::Load(const std::string& adUnitId, AdLoadListener* listener) {
  ++loadCalls_;
  if (load_ == Outcome::Never) return;
  auto alive = listener->ListenerLifetime();
  // Decided now, not when the timer fires: a load requested before initialisation completes fails
  // even if it completes during the delay.
  Outcome o = initialized_ ? load_ : Outcome::Fail;
  timers_.After(delayMs_, [this, adUnitId, listener, alive, o] {
    if (o == Outcome::Ok) loaded_.insert(adUnitId);
    if (!alive.lock()) return;
    if (o == Outcome::Ok) listener->OnAdLoaded(adUnitId);
    else listener->OnAdFailedToLoad(adUnitId, 2, "no fill");
  });
}

void FakeAdService::Show(const std::string& adUnitId, AdShowListener* listener) {
  ++showCalls_;
  auto alive = listener->ListenerLifetime();
  if (!loaded_.count(adUnitId) || show_ == Outcome::Fail) {
    timers_.After(delayMs_, [listener, alive, adUnitId] {
      if (alive.lock()) listener->OnShowFailure(adUnitId, 3, "not ready");
    });
    return;
  }
  if (show_ == Outcome::Never) return;
  // One load serves one show, so showing the same id again fails until it is reloaded.
  loaded_.erase(adUnitId);
  showing_ = true;
  if (alive.lock()) listener->OnShowStart(adUnitId);
  auto state = completion_;
  timers_.After(showMs_, [this, listener, alive, adUnitId, state] {
    showing_ = false;
    if (alive.lock()) listener->OnShowComplete(adUnitId, state);
  });
}

}  // namespace tf::sim
