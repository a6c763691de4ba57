/*
 * Drives HttpAdService against a real local service and checks what its listener hears and what
 * its overlay shows. The outcome of a call lands in the listener's event list while the test pumps
 * the main thread, so tests wait with Hear for a running total of events and then compare the
 * recorded texts. The second fixture gives the service a folder with one creative and its image,
 * and puts a recording Draw2D in place of a renderer.
 */
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "ClientHarness.h"
#include "platform/cloud/HttpAdService.h"
#include "platform/engine/Draw2D.h"
#include "tests/support/BlankDraw2D.h"

namespace tf::test {
namespace {

// Writes each callback down as one line of text, such as "load-failed Banner_Android 18", so that
// a test can check kind, unit, code and order by comparing strings.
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
    // Any state but Completed becomes "other", so a skipped show can't pass for a completed one.
    events.push_back("complete " + unit +
                     (state == AdCompletionState::Completed ? " completed" : " other"));
  }
  // Only its lifetime counts, not the number in it: it dies with the listener, which makes the
  // weak pointers handed out by ListenerLifetime expire. Another shared owner would make a
  // destroyed listener look alive.
  std::shared_ptr<int> alive = std::make_shared<int>(0);
  std::vector<std::string> events;
};

class AdClientTest : public ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    // Comes after the base SetUp, which creates `http_` and starts the server that gives BaseUrl
    // its port.
    ads_ = std::make_unique<HttpAdService>(*http_, BaseUrl(), timers_, time_, [] {
      return Vec2{1080, 2160};
    });
  }
  void TearDown() override {
    // Goes first because it was built on `*http_`, which the base TearDown destroys.
    ads_.reset();
    ClientTest::TearDown();
  }
  // Runs the main thread until the listener has heard `n` events.
  bool Hear(size_t n) {
    // `n` is the total since the test began, not the number of new events. It returns at once if
    // that many are already there, and false when PumpUntil gives up.
    return PumpUntil([&] { return listener_.events.size() >= n; });
  }
  void Tap(Vec2 at) {
    // Press and release at the same place, with the same first argument so that they belong to one
    // touch.
    ads_->AdOverlay().HandleTouch(3, at, true, false);
    ads_->AdOverlay().HandleTouch(3, at, false, true);
  }
  std::unique_ptr<HttpAdService> ads_;
  Listener listener_;
  static constexpr const char* kGame = "1234567";
};

TEST_F(AdClientTest, InitialiseLoadShowAndClose) {
  ads_->Initialize(kGame, true, &listener_);
  // The answer can't have been delivered yet, as the main thread's queue has not run since the
  // call.
  EXPECT_FALSE(ads_->IsInitialized());
  ASSERT_TRUE(Hear(1));
  EXPECT_EQ(listener_.events.back(), "init");
  EXPECT_TRUE(ads_->IsInitialized());

  ads_->Load("Rewarded_Android", &listener_);
  ASSERT_TRUE(Hear(2));
  EXPECT_EQ(listener_.events.back(), "loaded Rewarded_Android");
  EXPECT_TRUE(ads_->IsLoaded("Rewarded_Android"));

  ads_->Show("Rewarded_Android", &listener_);
  // The overlay is up as soon as Show returns, while the start event needs pumping first.
  EXPECT_TRUE(ads_->IsShowing());
  EXPECT_TRUE(ads_->AdOverlay().Active());
  ASSERT_TRUE(Hear(3));
  EXPECT_EQ(listener_.events.back(), "start Rewarded_Android");
  // Showing uses the loaded ad up; another show of this unit would need a new load.
  EXPECT_FALSE(ads_->IsLoaded("Rewarded_Android"));

  // The close control does nothing before the countdown has run out.
  EXPECT_FALSE(ads_->Closable());
  Tap(ads_->CloseControl());
  // Gives a wrongly sent completion the chance to arrive. Five pumps move the game time by only
  // 5/60 of a second.
  for (int i = 0; i < 5; ++i) Pump();
  EXPECT_TRUE(ads_->IsShowing());
  Tap(ads_->ActionControl());
  ASSERT_TRUE(Hear(4));
  EXPECT_EQ(listener_.events.back(), "click Rewarded_Android");

  // The countdown follows the game time, so the test jumps past its end instead of waiting; the
  // extra 0.1 avoids stopping exactly on the limit.
  time_.Advance(ads_->SecondsLeft() + 0.1);
  EXPECT_TRUE(ads_->Closable());
  Tap(ads_->CloseControl());
  // The card is gone with the tap itself, whereas the completion is heard only after pumping.
  EXPECT_FALSE(ads_->AdOverlay().Active());
  ASSERT_TRUE(Hear(5));
  EXPECT_EQ(listener_.events.back(), "complete Rewarded_Android completed");
  EXPECT_FALSE(ads_->IsShowing());
}

TEST_F(AdClientTest, FailuresReachTheFailureCallbacks) {
  // Before initialising, and for a unit that is not loaded.
  ads_->Load("Interstitial_Android", &listener_);
  // Neither call throws or stays silent: each is answered with a code of its own, 1 for the load
  // and 3 for the show.
  ads_->Show("Interstitial_Android", &listener_);
  ASSERT_TRUE(Hear(2));
  EXPECT_EQ(listener_.events[0], "load-failed Interstitial_Android 1");
  EXPECT_EQ(listener_.events[1], "show-failed Interstitial_Android 3");

  // The service's refusals: a malformed game id, an unknown unit.
  ads_->Initialize("12", false, &listener_);
  ASSERT_TRUE(Hear(3));
  // rfind with position 0 tests for a prefix, so the error code is left open and printed only on a
  // failure.
  EXPECT_EQ(listener_.events[2].rfind("init-failed", 0), 0u) << listener_.events[2];
  EXPECT_FALSE(ads_->IsInitialized());
  // A refused initialisation is not final: the same object can try again with a valid id.
  ads_->Initialize(kGame, false, &listener_);
  ASSERT_TRUE(Hear(4));
  ads_->Load("Banner_Android", &listener_);
  ASSERT_TRUE(Hear(5));
  EXPECT_EQ(listener_.events[4], "load-failed Banner_Android 18");

  // No service: a network failure.
  server_.reset();
  // The client is still initialised, so this load gets past the check that answered 1 above and
  // fails on the connection.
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
  // One initialisation and two loads. Both units must be ready, or the second show would fail for
  // not being loaded (code 3) instead of for the one already up (code 4).
  ASSERT_TRUE(Hear(3));
  ads_->Show("Interstitial_Android", &listener_);
  ads_->Show("Rewarded_Android", &listener_);
  ASSERT_TRUE(Hear(5));
  // Both answers come after the calls, in the order of the calls.
  EXPECT_EQ(listener_.events[3], "start Interstitial_Android");
  EXPECT_EQ(listener_.events[4], "show-failed Rewarded_Android 4");
  // The refused show must not take down the one on screen.
  EXPECT_TRUE(ads_->IsShowing());
}

TEST_F(AdClientTest, GoneListenersHearNothing) {
  auto gone = std::make_unique<Listener>();
  ads_->Initialize(kGame, false, gone.get());
  // Destroyed before the queue has run, so the first answer finds its listener gone. The second
  // call then shows that the service still answers a living one.
  gone.reset();
  ads_->Initialize(kGame, false, &listener_);
  ASSERT_TRUE(Hear(1));
  EXPECT_EQ(listener_.events, std::vector<std::string>{"init"});
}

// A service whose creative has an image (promo.png, written by each test), and a Draw2D that
// keeps what the card draws.
class AdImageTest : public AdClientTest {
 protected:
  // The folder has to be complete before AdClientTest::SetUp, which starts the server with
  // `adsDir_`. `counter_` is only read here and is raised later by ClientTest::SetUp, so the next
  // test in this process gets another folder name.
  void SetUp() override {
    ads_dir_ = std::filesystem::temp_directory_path() /
               ("tf-ads-" + std::to_string(::getpid()) + "-" + std::to_string(counter_));
    std::filesystem::remove_all(ads_dir_);
    std::filesystem::create_directories(ads_dir_ / "creatives");
    std::ofstream(ads_dir_ / "ads.json") << R"({"games": {"1234567": {"units": {
        "Interstitial_Android": {"format": "interstitial", "creatives": ["promo"]},
        "Rewarded_Android": {"format": "rewarded", "creatives": ["promo"]}}}}})";
    std::ofstream(ads_dir_ / "creatives" / "promo.json")
        << R"({"title": "Three bands", "text": "Tap to play.", "image": "promo.png"})";
    Image(Png(600, 320));
    adsDir_ = ads_dir_.string();
    AdClientTest::SetUp();
  }
  void TearDown() override {
    AdClientTest::TearDown();
    // Removed last, when the server that reads from it has stopped.
    std::filesystem::remove_all(ads_dir_);
  }
  // Replaced whole (the service may be reading the old one for a fetch still under way).
  void Image(const std::string& bytes) {
    auto file = ads_dir_ / "creatives" / "promo.png";
    // The temporary stream is closed at the end of this statement, so the rename moves a fully
    // written file into place.
    std::ofstream(file.string() + ".new", std::ios::binary) << bytes;
    std::filesystem::rename(file.string() + ".new", file);
  }
  // The start of a PNG file of w x h pixels (the client looks at no more), then filler.
  static std::string Png(std::uint32_t w, std::uint32_t h, std::size_t rest = 64) {
    std::string b = "\x89PNG\r\n\x1a\n";
    // The length is given because the bytes start with zeros, at which a plain C string would end.
    b += std::string("\0\0\0\x0d", 4) + "IHDR";
    // Width and height as four bytes each, highest first: 600 is 0x258 and becomes 00 00 02 58.
    for (std::uint32_t v : {w, h})
      for (int shift = 24; shift >= 0; shift -= 8) b += static_cast<char>((v >> shift) & 0xFF);
    // The head is 33 bytes long, so the file has 33 + `rest` bytes, 97 by default.
    return b + std::string("\x08\x02\0\0\0", 5) + "crc!" + std::string(rest, 'x');
  }
  // Loads the rewarded unit, then the interstitial one: the client sends in order, so once the
  // second is loaded the first one's image has been fetched or given up.
  void LoadBoth() {
    // Tests call this more than once, so the waits count from the events already heard.
    size_t heard = listener_.events.size();
    ads_->Load("Rewarded_Android", &listener_);
    ASSERT_TRUE(Hear(heard + 1));
    ads_->Load("Interstitial_Android", &listener_);
    ASSERT_TRUE(Hear(heard + 2));
    EXPECT_EQ(listener_.events[heard], "loaded Rewarded_Android");
  }

  class CardDraw final : public test::BlankDraw2D {
   public:
    // Answers with a fixed size instead of decoding, since the test files hold no real picture
    // data. `asked` collects these requests, `drawn` the images that are really drawn.
    Vec2 ImageSize(const EncodedImage& image) override {
      asked.push_back(image.Bytes());
      return {600, 320};
    }
    void DrawEncodedImage(const EncodedImage& image, Rect, Color, float) override {
      drawn.push_back(image.Bytes());
    }
    void DrawText(const std::string& text, Rect, float, Color, TextAlign, bool) override {
      texts.push_back(text);
    }
    std::vector<std::string> asked, drawn, texts;
  };

  std::filesystem::path ads_dir_;
};

TEST_F(AdImageTest, TheCreativesImageIsFetchedPreparedAndDrawnOnTheCard) {
  ads_->Initialize(kGame, false, &listener_);
  ASSERT_TRUE(Hear(1));
  LoadBoth();
  EncodedImage image = ads_->LoadedImage("Rewarded_Android");
  // Compared with == inside ASSERT_TRUE so that a failure prints the length, not the raw bytes.
  ASSERT_TRUE(image.Bytes() == Png(600, 320)) << image.Bytes().size() << " bytes";
  // Both units show the same creative: its image came once and is shared.
  EXPECT_EQ(ads_->LoadedImage("Interstitial_Android").Id(), image.Id());

  // While the ads wait, the renderer is asked to get the image ready.
  CardDraw waiting;
  ads_->AdOverlay().Prepare(waiting);
  // One request for each waiting unit, although both share the same image.
  EXPECT_EQ(waiting.asked, (std::vector<std::string>{Png(600, 320), Png(600, 320)}));

  ads_->Show("Rewarded_Android", &listener_);
  CardDraw card;
  ads_->AdOverlay().Draw(card);
  EXPECT_EQ(card.drawn, std::vector<std::string>{Png(600, 320)});
  EXPECT_NE(std::find(card.texts.begin(), card.texts.end(), "Three bands"), card.texts.end());
}

TEST_F(AdImageTest, AnImageThatCannotBeHadLeavesTheCardWithItsTexts) {
  ads_->Initialize(kGame, false, &listener_);
  ASSERT_TRUE(Hear(1));
  struct Case {
    const char* name;
    std::optional<std::string> file;  // none: removed after the service started
  };
  // The first file passes the limit by its 33 bytes of head. The third is only 97 bytes long but
  // claims 50000 x 50000, or 2.5 billion pixels, so the size in the head has to be checked as well
  // as the file's length.
  const Case cases[] = {
      {"larger than the limit", Png(600, 320, kMaxImageFileBytes)},
      {"no PNG", std::string("GIF89a") + std::string(200, 'x')},
      {"too many pixels", Png(50000, 50000)},
      {"gone from the service", std::nullopt},
  };
  for (const auto& c : cases) {
    if (c.file)
      Image(*c.file);
    else
      std::filesystem::remove(ads_dir_ / "creatives" / "promo.png");
    // Also checks that the loads themselves succeed: a bad image costs the ad its picture, not the
    // ad.
    LoadBoth();
    EXPECT_TRUE(ads_->LoadedImage("Rewarded_Android").Empty())
        << c.name << ": " << ads_->LoadedImage("Rewarded_Android").Bytes().size() << " bytes kept";
  }
  ads_->Show("Rewarded_Android", &listener_);
  ASSERT_TRUE(Hear(listener_.events.size() + 1));  // the start
  CardDraw card;
  ads_->AdOverlay().Draw(card);
  // With no image the card must not even ask for a size.
  EXPECT_TRUE(card.asked.empty());
  EXPECT_TRUE(card.drawn.empty());
  EXPECT_NE(std::find(card.texts.begin(), card.texts.end(), "Three bands"), card.texts.end());
  EXPECT_NE(std::find(card.texts.begin(), card.texts.end(), "Tap to play."), card.texts.end());

  // A failed image is asked for again with the next load.
  Image(Png(600, 320));
  LoadBoth();
  EXPECT_EQ(ads_->LoadedImage("Interstitial_Android").Bytes().size(), Png(600, 320).size());
  EXPECT_TRUE(ads_->LoadedImage("Interstitial_Android").Bytes() == Png(600, 320));
}

TEST_F(AdImageTest, AnAnswerLongerThanTheCapFailsAsNoAnswer) {
  std::string big = Png(600, 320, 5000);
  Image(big);
  // The file has 5033 bytes, so the caps are 5032 and 5033: one byte too few fails, an exact fit
  // passes.
  for (std::size_t cap : {big.size() - 1, big.size()}) {
    std::optional<HttpResponse> answer;
    HttpRequest get;
    get.url = BaseUrl() + "/v1/ads/images/promo.png";
    http_->SendCapped(std::move(get), cap, [&](HttpResponse r) { answer = std::move(r); });
    ASSERT_TRUE(PumpUntil([&] { return answer.has_value(); }));
    if (cap < big.size()) {
      EXPECT_TRUE(answer->transportFailed);
      // What had arrived before the cap was passed is not handed on as a partial body.
      EXPECT_TRUE(answer->body.empty());
    } else {
      EXPECT_FALSE(answer->transportFailed);
      EXPECT_EQ(answer->body, big);
    }
  }
}

}  // namespace
}  // namespace tf::test
