/*
 * Drives the ad service through initialising, loading and showing on a simulated clock, and
 * compares the callbacks it sends with an expected list. The fixture steps the time and the timer
 * queue together, so delayed answers arrive only while a test calls Pass. The listener turns each
 * callback into a string in one shared list, which makes order and count checkable together. Tests
 * that start from a loaded ad call Ready first, which also empties that list. Touches go straight
 * to the overlay.
 */
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/ads/HouseAdService.h"
#include "platform/engine/Draw2D.h"
#include "platform/time/GameTime.h"
#include "platform/time/TimerQueue.h"
#include "tests/support/BlankDraw2D.h"

namespace tf {
namespace {

// Serves all three listener roles, so callbacks of different kinds land in one list in the order
// they came.
struct Listener : AdInitializationListener, AdLoadListener, AdShowListener {
  // The service gets a weak pointer through which it can tell whether the listener still exists.
  // It expires when the token is reset or the listener is destroyed.
  std::weak_ptr<int> ListenerLifetime() const override { return token; }
  void OnInitializationComplete() override { events.push_back("init"); }
  void OnInitializationFailed(int error, const std::string&) override {
    events.push_back("init failed " + std::to_string(error));
  }
  void OnAdLoaded(const std::string& unit) override { events.push_back("loaded " + unit); }
  void OnAdFailedToLoad(const std::string& unit, int error, const std::string&) override {
    events.push_back("load failed " + unit + " " + std::to_string(error));
  }
  void OnShowFailure(const std::string& unit, int error, const std::string&) override {
    events.push_back("show failed " + unit + " " + std::to_string(error));
  }
  void OnShowStart(const std::string& unit) override { events.push_back("start " + unit); }
  void OnShowClick(const std::string& unit) override { events.push_back("click " + unit); }
  void OnShowComplete(const std::string& unit, AdCompletionState state) override {
    events.push_back("complete " + unit +
                     (state == AdCompletionState::Completed ? " completed" : " other"));
  }
  // Only the token's lifetime matters, not the number in it.
  std::shared_ptr<int> token = std::make_shared<int>(0);
  std::vector<std::string> events;
};

// Keeps the texts the overlay draws.
class TextDraw final : public test::BlankDraw2D {
 public:
  TextDraw() : BlankDraw2D({540, 1080}) {}
  void FillCircle(Vec2, float, Color) override { ++circles; }
  void DrawText(const std::string& text, Rect, float, Color, TextAlign, bool) override {
    texts.push_back(text);
  }
  bool Has(const std::string& text) const {
    for (auto& t : texts)
      if (t == text) return true;
    return false;
  }
  std::vector<std::string> texts;
  int circles = 0;
};

// The service's screen and TextDraw's surface have the same size, so positions of controls and
// drawn content share one coordinate space.
constexpr Vec2 kScreen{540, 1080};

class HouseAdServiceTest : public testing::Test {
 protected:
  // Frames of 1/60 s for `seconds` of real time.
  void Pass(double seconds) {
    for (int i = 0; i < static_cast<int>(seconds * 60 + 0.5); ++i) {
      // Time moves first, so a timer that falls due in this frame runs in this frame.
      time_.Advance(1.0 / 60);
      timers_.RunDue();
    }
  }
  // A press and a release by the same finger at one point. The frame afterwards gives an answer
  // waiting in the timer queue the chance to arrive before the test looks.
  void Tap(Vec2 p) {
    ads_->AdOverlay().HandleTouch(3, p, true, false);
    ads_->AdOverlay().HandleTouch(3, p, false, true);
    Pass(1.0 / 60);
  }
  // Loading needs a finished initialisation, so each step gets its own second. Clearing the list
  // leaves only what the test itself causes.
  void Ready(const std::string& unit) {
    ads_->Initialize("5230917", false, &l_);
    Pass(1);
    ads_->Load(unit, &l_);
    Pass(1);
    l_.events.clear();
  }
  // A new recorder for every call, so the texts are those of this moment only.
  TextDraw Drawn() {
    TextDraw d;
    ads_->AdOverlay().Draw(d);
    return d;
  }

  GameTime time_;
  TimerQueue timers_{time_};
  // Held by pointer so that a test can destroy the service while the timers live on.
  std::unique_ptr<HouseAdService> ads_ =
      std::make_unique<HouseAdService>(timers_, time_, [] { return kScreen; });
  Listener l_;
};

TEST_F(HouseAdServiceTest, InitialisesAndLoadsAfterADelay) {
  ads_->Initialize("5230917", true, &l_);
  // Even a successful call answers later, not from inside Initialize.
  EXPECT_TRUE(l_.events.empty());
  EXPECT_FALSE(ads_->IsInitialized());
  Pass(1);
  EXPECT_TRUE(ads_->IsInitialized());
  ads_->Load("Rewarded_Android", &l_);
  EXPECT_FALSE(ads_->IsLoaded("Rewarded_Android"));
  Pass(1);
  EXPECT_EQ(l_.events, (std::vector<std::string>{"init", "loaded Rewarded_Android"}));
  EXPECT_TRUE(ads_->IsLoaded("Rewarded_Android"));
}

TEST_F(HouseAdServiceTest, RefusesWhatCannotBeDone) {
  ads_->Initialize("", false, &l_);
  ads_->Load("Rewarded_Android", &l_);      // not initialised
  ads_->Show("Interstitial_Android", &l_);  // not loaded
  EXPECT_TRUE(l_.events.empty());
  Pass(1);
  // Refusals are delayed like successes and arrive in the order of the calls.
  EXPECT_EQ(l_.events,
            (std::vector<std::string>{
                "init failed " + std::to_string(HouseAdService::kInvalidArgument),
                "load failed Rewarded_Android " + std::to_string(HouseAdService::kNotInitialized),
                "show failed Interstitial_Android " + std::to_string(HouseAdService::kNotReady)}));
  EXPECT_FALSE(ads_->IsShowing());
  EXPECT_FALSE(ads_->AdOverlay().Active());
}

struct CountdownCase {
  const char* unit;
  double seconds;
  const char* firstText;
};

// GoogleTest finds this by its name and prints the unit; without it a failure would show the raw
// bytes of the struct.
void PrintTo(const CountdownCase& c, std::ostream* out) {
  *out << c.unit;
}

class HouseAdCountdown : public HouseAdServiceTest,
                         public testing::WithParamInterface<CountdownCase> {};

TEST_P(HouseAdCountdown, ClosesOnlyByTheCloseControlOnceTheCountdownEnds) {
  const std::string unit = GetParam().unit;
  Ready(unit);
  ads_->Show(unit, &l_);
  EXPECT_TRUE(ads_->IsShowing());
  EXPECT_TRUE(ads_->AdOverlay().Active());
  EXPECT_TRUE(Drawn().Has(GetParam().firstText));
  Pass(0.1);
  EXPECT_EQ(l_.events, (std::vector<std::string>{"start " + unit}));

  // Not yet: the close control is not there.
  Pass(GetParam().seconds - 0.4);
  // For the 5 second unit 0.1 + 4.6 = 4.7 seconds have passed, for the 3 second one 2.7: just
  // short of the end in both cases.
  EXPECT_FALSE(ads_->Closable());
  Tap(ads_->CloseControl());
  EXPECT_TRUE(ads_->IsShowing());

  Pass(0.4);
  // The tap's frame and these 0.4 seconds bring the total to about 5.1 or 3.1 seconds, just past
  // the countdown.
  ASSERT_TRUE(ads_->Closable());
  // Both countdown texts contain " in ", as in "Reward in 5", so no drawn text may contain it now.
  for (auto& t : Drawn().texts) EXPECT_EQ(t.find(" in "), std::string::npos) << t;
  // Touches elsewhere, and a press on the close control released elsewhere, do not close it.
  Tap({kScreen.x / 2, kScreen.y / 2});
  ads_->AdOverlay().HandleTouch(4, ads_->CloseControl(), true, false);
  ads_->AdOverlay().HandleTouch(4, {10, 10}, false, true);
  Pass(0.1);
  EXPECT_TRUE(ads_->IsShowing());
  EXPECT_EQ(l_.events.size(), 1u);

  Tap(ads_->CloseControl());
  EXPECT_EQ(l_.events,
            (std::vector<std::string>{"start " + unit, "complete " + unit + " completed"}));
  EXPECT_FALSE(ads_->IsShowing());
  EXPECT_FALSE(ads_->AdOverlay().Active());
  // Shown once per load.
  EXPECT_FALSE(ads_->IsLoaded(unit));
  // The first show used up the load, so a second one without a new Load has to fail.
  ads_->Show(unit, &l_);
  Pass(0.2);
  EXPECT_EQ(l_.events.back(),
            "show failed " + unit + " " + std::to_string(HouseAdService::kNotReady));
}

INSTANTIATE_TEST_SUITE_P(Units, HouseAdCountdown,
                         testing::Values(CountdownCase{"Rewarded_Android", 5, "Reward in 5"},
                                         CountdownCase{"Interstitial_Android", 3, "Close in 3"}),
                         [](const auto& info) {
                           // Gives the test names "Rewar" and "Inter". Names must be unique within
                           // the suite, so a second unit starting with "Rewarded" would need a
                           // longer cut.
                           return std::string(info.param.unit).substr(0, 5);
                         });

TEST_F(HouseAdServiceTest, TheCallToActionCountsAsAClick) {
  Ready("Rewarded_iOS");
  ads_->Show("Rewarded_iOS", &l_);
  Pass(1.5);
  // 3.5 seconds are left, and the text rounds them up to 4.
  EXPECT_TRUE(Drawn().Has("Reward in 4"));
  Tap(ads_->ActionControl());
  EXPECT_EQ(l_.events, (std::vector<std::string>{"start Rewarded_iOS", "click Rewarded_iOS"}));
  EXPECT_TRUE(ads_->IsShowing());
}

TEST_F(HouseAdServiceTest, AnotherShowWhileOneIsUpFails) {
  Ready("Rewarded_Android");
  // The second unit is loaded as well, so its show can fail only because another ad is up.
  ads_->Load("Interstitial_Android", &l_);
  Pass(1);
  ads_->Show("Rewarded_Android", &l_);
  ads_->Show("Interstitial_Android", &l_);
  Pass(0.2);
  EXPECT_EQ(l_.events.back(),
            "show failed Interstitial_Android " + std::to_string(HouseAdService::kAlreadyShowing));
  // A refused show does not use up the load.
  EXPECT_TRUE(ads_->IsLoaded("Interstitial_Android"));
}

TEST_F(HouseAdServiceTest, ListenersThatAreGoneHearNothing) {
  auto gone = std::make_unique<Listener>();
  ads_->Initialize("5230917", false, gone.get());
  // Only the token goes; the object stays, so its list can be checked for calls that should not
  // have come.
  gone->token.reset();
  Pass(1);
  EXPECT_TRUE(ads_->IsInitialized());
  EXPECT_TRUE(gone->events.empty());

  gone = std::make_unique<Listener>();
  ads_->Load("Rewarded_Android", gone.get());
  gone.reset();  // the listener's scene ended: the service must not touch it
  Pass(1);
  EXPECT_TRUE(ads_->IsLoaded("Rewarded_Android"));

  auto shower = std::make_unique<Listener>();
  ads_->Show("Rewarded_Android", shower.get());
  shower.reset();
  // Just over the five second countdown. The ad runs on and can be closed although nobody is left
  // to hear of it.
  Pass(5.1);
  Tap(ads_->CloseControl());
  EXPECT_FALSE(ads_->IsShowing());
}

TEST_F(HouseAdServiceTest, AnswersDueAfterTheServiceIsGoneAreDropped) {
  ads_->Initialize("5230917", false, &l_);
  // The timer queue outlives the service and still runs below. The listener is alive too, so a
  // late answer would show up in its list.
  ads_.reset();
  Pass(1);
  EXPECT_TRUE(l_.events.empty());
}

}  // namespace
}  // namespace tf
