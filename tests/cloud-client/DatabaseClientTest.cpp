/*
 * Drives the client's database references against the service and checks that writes, reads, odd
 * keys, refusals and the ordered read come back with the expected values and codes. Most tests
 * sign in as a guest first, because a write needs a session and a guest may write the node of its
 * own device. Every call returns a future that Await turns into a result, so one request has
 * finished before the next is sent.
 */
#include "ClientHarness.h"

namespace tf::test {
namespace {

class DatabaseClientTest : public ClientTest {
 protected:
  // A guest's node is keyed by the device id, so this path is writable once Guest() has signed in.
  DatabaseReference Own() { return db_->RootReference().Child("Users").Child(kDevice); }
};

TEST_F(DatabaseClientTest, WritesAndReadsTheOwnNode) {
  Guest();
  ASSERT_TRUE(Await(Own().SetValueAsync({{"UserName", "Pat"}, {"Level", 3}})));
  auto r = Await(Own().GetValueAsync());
  ASSERT_TRUE(r) << r.Error().message;
  EXPECT_EQ(r.Value().Key(), kDevice);
  EXPECT_EQ(r.Value().Value(), (Json{{"UserName", "Pat"}, {"Level", 3}}));

  // Update writes the named children and leaves the others; null removes one.
  ASSERT_TRUE(
      Await(Own().UpdateChildrenAsync({{"Level", 4}, {"Streak", 2}, {"UserName", nullptr}})));
  r = Await(Own().GetValueAsync());
  EXPECT_EQ(r.Value().Value(), (Json{{"Level", 4}, {"Streak", 2}}));
  EXPECT_EQ(r.Value().Child("Level").ValueText(), "4");

  ASSERT_TRUE(Await(Own().Child("Streak").RemoveValueAsync()));
  r = Await(Own().Child("Streak").GetValueAsync());
  // Reading a removed node succeeds with nothing in it, and the snapshot still carries the key
  // that was asked for.
  ASSERT_TRUE(r);
  EXPECT_FALSE(r.Value().Exists());
  EXPECT_EQ(r.Value().Key(), "Streak");

  ASSERT_TRUE(Await(Own().SetValueAsync(nullptr)));
  EXPECT_FALSE(Await(Own().GetValueAsync()).Value().Exists());
}

TEST_F(DatabaseClientTest, KeysArePercentEncoded) {
  Guest();
  const std::string keys[] = {"with space", "per%cent", "qu?ery", "amp&er=", "ünï", "a+b"};
  for (const auto& k : keys) {
    SCOPED_TRACE(k);
    ASSERT_TRUE(Await(Own().Child(k).SetValueAsync(k)));
    auto r = Await(Own().Child(k).GetValueAsync());
    ASSERT_TRUE(r) << r.Error().message;
    EXPECT_EQ(r.Value().ValueText(), k);
  }
  // Six children show that no two keys collapsed into one, which reading each key back right after
  // its write could not reveal.
  auto all = Await(Own().GetValueAsync());
  EXPECT_EQ(all.Value().Value().size(), std::size(keys));
  // The slash stays a separator while the space inside a segment becomes %20; an empty path gives
  // the root without a trailing slash.
  EXPECT_EQ(HttpCloudDatabase::TreeTarget("Users/a b/c"), "/v1/tree/Users/a%20b/c");
  EXPECT_EQ(HttpCloudDatabase::TreeTarget(""), "/v1/tree");
}

TEST_F(DatabaseClientTest, RefusalsCarryTheServiceCodes) {
  Guest();
  struct Case {
    const char* what;
    // Kept as a function so that the request is sent inside the loop, under its own trace.
    std::function<Future<void>()> op;
    int code;
  } cases[] = {
      {"another player's node",
       [&] { return db_->RootReference().Child("Users/other").SetValueAsync(1); }, 5},
      {"a top-level node", [&] { return db_->RootReference().Child("Other").SetValueAsync(1); }, 5},
      {"a key with a dot", [&] { return Own().Child("a.b").SetValueAsync(1); }, 9},
      {"a number past 32 bits", [&] { return Own().Child("Coins").SetValueAsync(1LL << 40); }, 10},
      {"a fraction",
       [&] {
         return Own().UpdateChildrenAsync({{"Coins", 1.5}});
       },
       10},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = Await(c.op());
    ASSERT_TRUE(r.Failed());
    EXPECT_EQ(r.Error().code, c.code);
  }
  // Reads are refused as well, although this test stored nothing at that place.
  auto r = Await(db_->RootReference().Child("Users/other/TotalCoins").GetValueAsync());
  ASSERT_TRUE(r.Failed());
  EXPECT_EQ(r.Error().code, 5);
}

TEST_F(DatabaseClientTest, WithoutASessionTheServiceRefuses) {
  auto r = Await(Own().GetValueAsync());
  ASSERT_TRUE(r.Failed());
  EXPECT_EQ(r.Error().code, 3);
}

TEST_F(DatabaseClientTest, TheLeaderboardComesInTheServicesOrder) {
  // Players on their own devices, each writing the own node.
  struct Player {
    std::string device, name;
    int score;
  } players[] = {
      {"00000000000000000000000000000001", "Low", 10},
      {"00000000000000000000000000000002", "High", 900},
      {"00000000000000000000000000000003", "Mid", 300},
      {"00000000000000000000000000000004", "Tie", 300},
  };
  for (auto& p : players) {
    // The client is started for one device, so each player needs a stop and a new start; the
    // server stays untouched and gathers the four records.
    StopClient();
    std::filesystem::create_directories(dir_ / p.device);
    StartClient((dir_ / p.device).string(), p.device);
    Guest();
    auto node = db_->RootReference().Child("Users").Child(p.device);
    ASSERT_TRUE(Await(node.UpdateChildrenAsync(
        {{"UserName", p.name}, {"TotalScoreEasy", p.score}, {"TotalCoins", 5}})));
  }
  auto r =
      Await(db_->RootReference().Child("Users").OrderByChild("TotalScoreEasy").GetValueAsync());
  ASSERT_TRUE(r) << r.Error().message;
  std::vector<std::string> names;
  // The last player is still signed in here, and even that player's own record comes without
  // TotalCoins.
  for (auto& child : r.Value().Children()) {
    names.push_back(child.Child("UserName").ValueText());
    // Reduced to what a leaderboard needs.
    EXPECT_FALSE(child.HasChild("TotalCoins"));
  }
  // Ascending, so the best score is last. Mid and Tie both have 300 and follow their keys, ...03
  // before ...04.
  EXPECT_EQ(names, (std::vector<std::string>{"Low", "Mid", "Tie", "High"}));
  EXPECT_EQ(r.Value().Key(), "Users");
}

}  // namespace
}  // namespace tf::test
