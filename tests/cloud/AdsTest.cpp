/*
 * Covers the advertisement endpoints with built-in creatives, with a data folder and with a
 * picture for the built-in creative, then the service under wrong routes, broken input and
 * parallel players. A load names a game and a unit and returns a creative; events refer to that
 * creative's id, and its picture is fetched from its imageUrl. The tests call load without
 * initialize, so neither depends on the other. The folder fixtures write their files in Configure,
 * so that they exist when the server starts.
 */
#include <thread>

#include "CloudHarness.h"
#include "cloud/storage/Storage.h"

namespace tf::cloud::test {
namespace {

class BuiltInAdsTest : public CloudTest {};

TEST_F(BuiltInAdsTest, AnyGameIdOfSevenDigitsGetsTheDefaultUnits) {
  auto r = Post("/v1/ads/initialize", {{"gameId", "1234567"}, {"testMode", true}});
  ASSERT_EQ(r.status, 200) << r.body;
  std::set<std::string> units;
  for (auto& u : r.json["adUnits"]) units.insert(u["adUnitId"].get<std::string>());
  EXPECT_EQ(units, (std::set<std::string>{"Interstitial_Android", "Rewarded_Android"}));
  // Six digits, eight digits, letters and nothing at all: without a data folder the form of the id
  // decides.
  for (const char* id : {"123456", "12345678", "abcdefg", ""}) {
    auto bad = Post("/v1/ads/initialize", {{"gameId", id}});
    EXPECT_EQ(bad.status, 404) << id;
    EXPECT_EQ(bad.Code(), 18) << id;
  }
}

TEST_F(BuiltInAdsTest, TestModeMarksTheCreative) {
  for (bool test : {true, false}) {
    auto r = Post("/v1/ads/load",
                  {{"gameId", "1234567"}, {"adUnitId", "Rewarded_Android"}, {"testMode", test}});
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json["format"], "rewarded");
    EXPECT_EQ(r.json["creative"]["test"], test);
    EXPECT_GT(r.json["creative"]["seconds"].get<int>(), 0);
  }
  EXPECT_EQ(Post("/v1/ads/load", {{"gameId", "1234567"}, {"adUnitId", "Banner"}}).Code(), 18);
}

TEST_F(BuiltInAdsTest, ImpressionsAreCounted) {
  auto ad = Post("/v1/ads/load", {{"gameId", "7654321"}, {"adUnitId", "Interstitial_Android"}});
  // Events have to name the creative that load returned; another id is refused further down.
  std::string creative = ad.json["creative"]["id"];
  Json event = {
      {"gameId", "7654321"}, {"adUnitId", "Interstitial_Android"}, {"creativeId", creative}};
  // "start" is sent twice to show that each report adds one to the count, with no merging of
  // repeats.
  for (const char* e : {"start", "start", "complete", "click"}) {
    event["event"] = e;
    EXPECT_EQ(Post("/v1/ads/events", event).status, 200) << e;
  }
  event["event"] = "explode";
  EXPECT_EQ(Post("/v1/ads/events", event).Code(), 10);
  // Restores a valid event name, so that the creative's id is the only fault in the next request.
  event["event"] = "start";
  event["creativeId"] = "other";
  EXPECT_EQ(Post("/v1/ads/events", event).Code(), 18);
  // The server is stopped before the test opens the same database itself.
  server_.reset();
  auto storage = OpenStorage(dbUrl_);
  // Two, not three: the "start" refused for its unknown creative was not counted.
  EXPECT_EQ(storage->ImpressionCount("7654321", "Interstitial_Android", "start"), 2);
  EXPECT_EQ(storage->ImpressionCount("7654321", "Interstitial_Android", "complete"), 1);
  // An event that was not reported counts as 0 and is no error.
  EXPECT_EQ(storage->ImpressionCount("7654321", "Interstitial_Android", "skip"), 0);
}

// A data folder with one game, one unit and a creative with an image.
class FolderAdsTest : public CloudTest {
  void Configure(Config& c) override {
    auto ads = dir_ / "ads";
    std::filesystem::create_directories(ads / "creatives");
    std::ofstream(ads / "ads.json") << R"({"games":{"1111111":{"units":{
        "Interstitial_Android":{"format":"interstitial","creatives":["promo"]}}}}})";
    // The unit lists "promo", which leads to promo.json; its "image" in turn names the file beside
    // it.
    std::ofstream(ads / "creatives" / "promo.json")
        << R"({"title":"Promo","image":"promo.png","seconds":3})";
    std::ofstream(ads / "creatives" / "promo.png", std::ios::binary) << "\x89PNG\r\n\x1a\nfake";
    c.adsDir = ads.string();
  }
};

TEST_F(FolderAdsTest, CreativesAndImagesComeFromTheFolder) {
  // Seven digits would do for the built-in ads, but with a folder the game has to be listed in
  // ads.json.
  EXPECT_EQ(Post("/v1/ads/initialize", {{"gameId", "2222222"}}).Code(), 18);
  auto r = Post("/v1/ads/load", {{"gameId", "1111111"}, {"adUnitId", "Interstitial_Android"}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json["creative"]["title"], "Promo");
  std::string url = r.json["creative"]["imageUrl"];
  auto img = Send("GET", url);
  EXPECT_EQ(img.status, 200);
  EXPECT_EQ(img.contentType, "image/png");
  EXPECT_EQ(img.body.substr(0, 4), "\x89PNG");
  // Only pictures are served: a JSON file that exists, two ways of climbing to ads.json and a
  // missing picture all get the same 404.
  for (const char* bad : {"/v1/ads/images/promo.json", "/v1/ads/images/..%2Fads.json",
                          "/v1/ads/images/../ads.json", "/v1/ads/images/none.png"})
    EXPECT_EQ(Send("GET", bad).status, 404) << bad;
}

// The built-in creative with the game's picture beside it (the embedded service's setting).
class BuiltInAdPictureTest : public CloudTest {
  void Configure(Config& c) override {
    std::filesystem::create_directories(dir_ / "assets-ads");
    std::ofstream(dir_ / "assets-ads" / "house-songs.png", std::ios::binary)
        << "\x89PNG\r\n\x1a\nhouse";
    // A second picture that exists but belongs to no creative, so its 404 below cannot come from a
    // missing file.
    std::ofstream(dir_ / "assets-ads" / "other.png", std::ios::binary) << "\x89PNG\r\n\x1a\n";
    c.builtInAdImages = (dir_ / "assets-ads").string();
  }
};

TEST_F(BuiltInAdPictureTest, TheBuiltInCreativeShowsThePictureAndNothingElseOfTheFolder) {
  auto r = Post("/v1/ads/load", {{"gameId", "1234567"}, {"adUnitId", "Rewarded_Android"}});
  ASSERT_EQ(r.status, 200) << r.body;
  std::string url = r.json["creative"]["imageUrl"];
  auto img = Send("GET", url);
  EXPECT_EQ(img.status, 200);
  EXPECT_EQ(img.body, std::string("\x89PNG\r\n\x1a\nhouse"));
  // The second path leads back to the very picture that is served above, and is refused all the
  // same because of its form.
  for (const char* bad :
       {"/v1/ads/images/other.png", "/v1/ads/images/../assets-ads/house-songs.png"})
    EXPECT_EQ(Send("GET", bad).status, 404) << bad;
}

TEST_F(BuiltInAdsTest, WithoutAPictureFolderTheBuiltInCreativeHasNoImage) {
  auto r = Post("/v1/ads/load", {{"gameId", "1234567"}, {"adUnitId", "Rewarded_Android"}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_FALSE(r.json["creative"].contains("imageUrl"));
  EXPECT_EQ(Send("GET", "/v1/ads/images/house-songs.png").status, 404);
}

class RobustnessTest : public CloudTest {};

TEST_F(RobustnessTest, UnknownRoutesMethodsAndBrokenRequestsGetJsonErrors) {
  struct Case {
    std::string method, target;
    int status, code;
  };
  // A known path with the wrong method gives 405 and an unknown path 404. The request to the tree
  // carries no session and so gets 401.
  const Case cases[] = {
      {"GET", "/nothing", 404, 6},
      {"GET", "/v1/accounts", 405, 13},
      {"PUT", "/healthz", 405, 13},
      {"POST", "/v1/tree/Users", 401, 3},
      {"GET", "/v1/ads/initialize", 405, 13},
  };
  for (auto& c : cases) {
    auto r = Send(c.method, c.target);
    EXPECT_EQ(r.status, c.status) << c.method << " " << c.target;
    EXPECT_EQ(r.Code(), c.code) << c.method << " " << c.target;
    EXPECT_NE(r.contentType.find("application/json"), std::string::npos);
  }
}

TEST_F(RobustnessTest, GarbageOnTheWireDoesNotStopTheService) {
  namespace net = boost::asio;
  // Not a request line, a line of 40000 characters and a length that is no number; each goes over
  // a connection of its own.
  for (const std::string& junk :
       {std::string("HELLO\r\n\r\n"), std::string(40000, 'A') + "\r\n\r\n",
        std::string("GET / HTTP/1.1\r\nContent-Length: zz\r\n\r\n")}) {
    net::io_context ioc;
    net::ip::tcp::socket s(ioc);
    s.connect({net::ip::make_address("127.0.0.1"), port_});
    boost::system::error_code ec;
    // Errors go into ec instead of being thrown, since the server may answer and close before it
    // has taken all the bytes.
    net::write(s, net::buffer(junk), ec);
    char buf[512];
    auto n = s.read_some(net::buffer(buf), ec);
    std::string answer(buf, n);
    // Matches any status from 400 to 499, as the exact one differs with the kind of junk.
    EXPECT_NE(answer.find("HTTP/1.1 4"), std::string::npos) << answer;
  }
  EXPECT_EQ(Send("GET", "/healthz").status, 200);
}

TEST_F(RobustnessTest, ConcurrentPlayersDoNotDisturbEachOther) {
  constexpr int kPlayers = 6, kWrites = 15;
  std::vector<Account> players;
  // Filled before the threads start and left unchanged while they run, so they can read it without
  // a lock.
  for (int p = 0; p < kPlayers; ++p) players.push_back(Guest("par-" + std::to_string(p)));
  std::vector<std::thread> threads;
  // Shared by all threads, hence atomic. They only count failures, and the test checks the sum
  // after joining them.
  std::atomic<int> failures{0};
  for (int p = 0; p < kPlayers; ++p)
    threads.emplace_back([&, p] {
      for (int i = 0; i < kWrites; ++i) {
        // Every round adds a child and raises the same score, so a lost update would show as a
        // missing child or an old score.
        Json update = {{"W" + std::to_string(i), i}, {"TotalScoreEasy", p * 100 + i}};
        if (Send("PATCH", "/v1/tree/Users/par-" + std::to_string(p), update.dump(),
                 players[p].access)
                .status != 200)
          ++failures;
        // Reads the leaderboard while the other players are writing to the nodes it is built from.
        if (Send("GET", "/v1/tree/Users?orderBy=TotalScoreEasy", "", players[p].access).status !=
            200)
          ++failures;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures, 0);
  for (int p = 0; p < kPlayers; ++p) {
    auto v =
        Send("GET", "/v1/tree/Users/par-" + std::to_string(p), "", players[p].access).json["value"];
    // W0 to W14 and TotalScoreEasy make 16 children.
    EXPECT_EQ(v.size(), static_cast<std::size_t>(kWrites + 1));
    // The last round must win: for player 2 that is 2 * 100 + 14 = 214.
    EXPECT_EQ(v["TotalScoreEasy"], p * 100 + kWrites - 1);
  }
}

}  // namespace
}  // namespace tf::cloud::test
