#include "ClientHarness.h"
#include "platform/cloud/HttpAdService.h"
#include "platform/engine/Draw2D.h"

namespace tf::test {
namespace {

struct Listener : AdInitializationListener, AdLoadListener, AdShowListener {
  std::weak_ptr<int> ListenerLifetime() const override { return alive; }
  void OnInitializationComplete() override { events.push_back("init"); }
  void OnInitializationFailed(int error, const std::string&) override {
    events.push_back("init-failed " + std::to_string(error));
  }
  void OnAdLoaded(const std::string& unit) override { events.push_back("loaded " + unit); }
  void OnAdFailedToLoad(const std::string& unit, int error, const std::string&) override {
    events.push_back("load-failed " + unit + " " + std::to_string(error));
  }
  void OnShowFailure(const std::string& unit, int error, const std::string&) override {
    events.push_back("show-failed " + unit + " " + std::to_string(error));
  }
  void OnShowStart(const std::string& unit) override { events.push_back("start " + unit); }
  void OnShowClick(const std::string& unit) override { events.push_back("click " + unit); }
  void OnShowComplete(const std::string& unit, AdCompletionState state) override {
    events.push_back("complete " + unit +
                     (state == AdCompletionState::Completed ? " completed" : " other"));
  }
  std::shared_ptr<int> alive = std::make_shared<int>(0);
  std::vector<std::string> events;
};

class AdClientTest : public ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    ads_ = std::make_unique<HttpAdService>(*http_, BaseUrl(), timers_, time_, [] {
      return Vec2{1080, 2160};
    });
  }
  void TearDown() override {
    ads_.reset();
    ClientTest::TearDown();
  }
  // Runs the main thread until the listener has heard `n` events.
  bool Hear(size_t n) {
    return PumpUntil([&] { return listener_.events.size() >= n; });
  }
  void Tap(Vec2 at) {
    ads_->AdOverlay().HandleTouch(3, at, true, false);
    ads_->AdOverlay().HandleTouch(3, at, false, true);
  }
  std::unique_ptr<HttpAdService> ads_;
  Listener listener_;
  static constexpr const char* kGame = "1234567";
};

TEST_F(AdClientTest, InitialiseLoadShowAndClose) {
  ads_->Initialize(kGame, true, &listener_);
  EXPECT_FALSE(ads_->IsInitialized());
  ASSERT_TRUE(Hear(1));
  EXPECT_EQ(listener_.events.back(), "init");
  EXPECT_TRUE(ads_->IsInitialized());

  ads_->Load("Rewarded_Android", &listener_);
  ASSERT_TRUE(Hear(2));
  EXPECT_EQ(listener_.events.back(), "loaded Rewarded_Android");
  EXPECT_TRUE(ads_->IsLoaded("Rewarded_Android"));

  ads_->Show("Rewarded_Android", &listener_);
  EXPECT_TRUE(ads_->IsShowing());
  EXPECT_TRUE(ads_->AdOverlay().Active());
  ASSERT_TRUE(Hear(3));
  EXPECT_EQ(listener_.events.back(), "start Rewarded_Android");
  EXPECT_FALSE(ads_->IsLoaded("Rewarded_Android"));

  // The close control does nothing before the countdown has run out.
  EXPECT_FALSE(ads_->Closable());
  Tap(ads_->CloseControl());
  for (int i = 0; i < 5; ++i) Pump();
  EXPECT_TRUE(ads_->IsShowing());
  Tap(ads_->ActionControl());
  ASSERT_TRUE(Hear(4));
  EXPECT_EQ(listener_.events.back(), "click Rewarded_Android");

  time_.Advance(ads_->SecondsLeft() + 0.1);
  EXPECT_TRUE(ads_->Closable());
  Tap(ads_->CloseControl());
  EXPECT_FALSE(ads_->AdOverlay().Active());
  ASSERT_TRUE(Hear(5));
  EXPECT_EQ(listener_.events.back(), "complete Rewarded_Android completed");
  EXPECT_FALSE(ads_->IsShowing());
}

TEST_F(AdClientTest, FailuresReachTheFailureCallbacks) {
  // Before initialising, and for a unit that is not loaded.
  ads_->Load("Interstitial_Android", &listener_);
  ads_->Show("Interstitial_Android", &listener_);
  ASSERT_TRUE(Hear(2));
  EXPECT_EQ(listener_.events[0], "load-failed Interstitial_Android 1");
  EXPECT_EQ(listener_.events[1], "show-failed Interstitial_Android 3");

  // The service's refusals: a malformed game id, an unknown unit.
  ads_->Initialize("12", false, &listener_);
  ASSERT_TRUE(Hear(3));
  EXPECT_EQ(listener_.events[2].rfind("init-failed", 0), 0u) << listener_.events[2];
  EXPECT_FALSE(ads_->IsInitialized());
  ads_->Initialize(kGame, false, &listener_);
  ASSERT_TRUE(Hear(4));
  ads_->Load("Banner_Android", &listener_);
  ASSERT_TRUE(Hear(5));
  EXPECT_EQ(listener_.events[4], "load-failed Banner_Android 18");

  // No service: a network failure.
  server_.reset();
  ads_->Load("Interstitial_Android", &listener_);
  ASSERT_TRUE(Hear(6));
  EXPECT_EQ(listener_.events[5],
            "load-failed Interstitial_Android " + std::to_string(HttpAdService::kNetworkError));
}

TEST_F(AdClientTest, AShowWhileAnotherIsUpFails) {
  ads_->Initialize(kGame, false, &listener_);
  ASSERT_TRUE(Hear(1));
  ads_->Load("Interstitial_Android", &listener_);
  ads_->Load("Rewarded_Android", &listener_);
  ASSERT_TRUE(Hear(3));
  ads_->Show("Interstitial_Android", &listener_);
  ads_->Show("Rewarded_Android", &listener_);
  ASSERT_TRUE(Hear(5));
  // Both answers come after the calls, in the order of the calls.
  EXPECT_EQ(listener_.events[3], "start Interstitial_Android");
  EXPECT_EQ(listener_.events[4], "show-failed Rewarded_Android 4");
  EXPECT_TRUE(ads_->IsShowing());
}

TEST_F(AdClientTest, GoneListenersHearNothing) {
  auto gone = std::make_unique<Listener>();
  ads_->Initialize(kGame, false, gone.get());
  gone.reset();
  ads_->Initialize(kGame, false, &listener_);
  ASSERT_TRUE(Hear(1));
  EXPECT_EQ(listener_.events, std::vector<std::string>{"init"});
}

}  // namespace
}  // namespace tf::test
