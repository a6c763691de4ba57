/*
 * Declares an ad service that keeps its scripted settings, its progress and its call counters in
 * one object. Settings are read when a request is made, so changing one leaves requests already
 * under way as they were. Tests set the outcomes first, make the calls, let the timers run and
 * then read the counters.
 */
#pragma once
#include <set>
#include <string>

#include "platform/services/AdService.h"
#include "platform/time/TimerQueue.h"

namespace tf::sim {

// Advertising service whose answers a scenario chooses: each step (initialise, load, show)
// succeeds, fails, or never answers, after a delay.
class FakeAdService final : public AdService {
 public:
  enum class Outcome { Ok, Fail, Never };
  explicit FakeAdService(TimerQueue& timers) : timers_(timers) {}

  void Initialize(const std::string& gameId, bool testMode,
                  AdInitializationListener* listener) override;
  bool IsInitialized() const override { return initialized_; }
  bool IsSupported() const override { return supported_; }
  bool IsShowing() const override { return showing_; }
  void Load(const std::string& adUnitId, AdLoadListener* listener) override;
  void Show(const std::string& adUnitId, AdShowListener* listener) override;

  // Controls.
  void SetInit(Outcome o) { init_ = o; }
  void SetLoad(Outcome o) { load_ = o; }
  void SetShow(Outcome o) { show_ = o; }
  void SetSupported(bool s) { supported_ = s; }
  void SetDelayMs(double ms) { delayMs_ = ms; }
  void SetShowMs(double ms) { showMs_ = ms; }
  void SetCompletion(AdCompletionState s) { completion_ = s; }
  int InitializeCalls() const { return initCalls_; }
  int LoadCalls() const { return loadCalls_; }
  int ShowCalls() const { return showCalls_; }
  std::string LastGameId() const { return gameId_; }
  bool LastTestMode() const { return testMode_; }

 private:
  // Held by reference, so the queue must outlive this object; pending callbacks also use this
  // object's members.
  TimerQueue& timers_;
  Outcome init_ = Outcome::Ok, load_ = Outcome::Ok, show_ = Outcome::Ok;
  bool supported_ = true;
  bool initialized_ = false;
  bool showing_ = false;
  double delayMs_ = 100;
  double showMs_ = 1000;
  AdCompletionState completion_ = AdCompletionState::Completed;
  // Ids loaded but not yet shown; loading the same id twice still gives one show.
  std::set<std::string> loaded_;
  // Counted on entry, so calls that fail or never get an answer are included.
  int initCalls_ = 0, loadCalls_ = 0, showCalls_ = 0;
  std::string gameId_;
  bool testMode_ = false;
};

}  // namespace tf::sim
