#include "ClientHarness.h"

namespace tf::test {
namespace {

// Two players, each on a device of its own: what the second may do to the first one's node,
// seen through the game's client.
class AccessClientTest : public ClientTest {
 protected:
  static constexpr const char* kOther = "fedcba9876543210fedcba9876543210";
  DatabaseReference NodeOf(const std::string& device) {
    return db_->RootReference().Child("Users").Child(device);
  }
  void SwitchTo(const std::string& device) {
    StopClient();
    std::filesystem::create_directories(dir_ / device);
    StartClient((dir_ / device).string(), device);
    Guest();
  }
};

TEST_F(AccessClientTest, AnotherPlayerReadsOnlyTheLeaderboardChildrenAndWritesNothing) {
  Guest();
  ASSERT_TRUE(Await(NodeOf(kDevice).UpdateChildrenAsync(
      {{"UserName", "Owner01"}, {"TotalScoreEasy", 40}, {"TotalCoins", 7}})));
  SwitchTo(kOther);

  auto name = Await(NodeOf(kDevice).Child("UserName").GetValueAsync());
  ASSERT_TRUE(name) << name.Error().message;
  EXPECT_EQ(name.Value().ValueText(), "Owner01");
  auto score = Await(NodeOf(kDevice).Child("TotalScoreEasy").GetValueAsync());
  ASSERT_TRUE(score) << score.Error().message;
  EXPECT_TRUE(score.Value().Exists());

  for (const char* refused : {"TotalCoins", ""}) {
    SCOPED_TRACE(refused);
    auto ref = *refused ? NodeOf(kDevice).Child(refused) : NodeOf(kDevice);
    auto r = Await(ref.GetValueAsync());
    ASSERT_TRUE(r.Failed());
    EXPECT_EQ(r.Error().code, 5);
  }
  EXPECT_EQ(Await(NodeOf(kDevice).Child("UserName").SetValueAsync("Hijack")).Error().code, 5);
  EXPECT_EQ(Await(NodeOf(kDevice).UpdateChildrenAsync({{"TotalScoreEasy", 1}})).Error().code, 5);
  EXPECT_EQ(Await(NodeOf(kDevice).RemoveValueAsync()).Error().code, 5);
  // The own node stays writable.
  EXPECT_TRUE(Await(NodeOf(kOther).Child("UserName").SetValueAsync("Second01")));

  // The owner, on its own device again, finds the node as it was.
  StopClient();
  StartClient();
  Guest();
  auto node = Await(NodeOf(kDevice).GetValueAsync());
  ASSERT_TRUE(node) << node.Error().message;
  EXPECT_EQ(node.Value().Child("UserName").ValueText(), "Owner01");
  EXPECT_TRUE(node.Value().HasChild("TotalCoins"));
}

}  // namespace
}  // namespace tf::test
