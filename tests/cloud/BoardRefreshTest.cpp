#include "CloudHarness.h"

namespace tf::cloud::test {
namespace {

// The leaderboard page follows every kind of write of a player's node: those of its name or
// score (or below them, or of the whole node) change the entry, the others leave it alone.
class BoardRefreshTest : public CloudTest {
 protected:
  void SetUp() override {
    CloudTest::SetUp();
    me_ = Guest("board-me");
    other_ = Guest("board-other");
    ASSERT_EQ(Send("PATCH", "/v1/tree/Users/board-other", R"({"UserName":"O","TotalScoreEasy":6})",
                   other_.access)
                  .status,
              200);
  }
  // The own entry of the page as {name, score}, null when the node is not listed.
  Json Own() {
    auto r = Send("GET", "/v1/tree/Users?orderBy=TotalScoreEasy&limitToLast=10&rankOf=board-me", "",
                  me_.access);
    EXPECT_EQ(r.status, 200) << r.body;
    if (!r.json.contains("own")) return nullptr;
    auto& v = r.json["own"]["value"];
    return Json::array(
        {v.value("UserName", Json()), v.value("TotalScoreEasy", Json()), r.json["own"]["rank"]});
  }
  Account me_, other_;
};

TEST_F(BoardRefreshTest, ThePageFollowsEachWriteOfTheNode) {
  struct Case {
    std::string method, path, body;
    Json own;  // [name, score, rank] or null
  };
  const std::string n = "/v1/tree/Users/board-me";
  const Case cases[] = {
      {"PATCH", n, R"({"UserName":"G","TotalScoreEasy":5,"Level":1})", {"G", 5, 2}},
      {"PATCH", n, R"({"Level":2,"TotalCoins":7})", {"G", 5, 2}},
      {"PUT", n + "/UserName", R"("H")", {"H", 5, 2}},
      {"PATCH", n, R"({"TotalScoreEasy":9,"Level":3})", {"H", 9, 1}},
      {"PUT", n + "/TotalScoreEasy/x", "1", nullptr},
      {"PUT", n + "/TotalScoreEasy", "7", {"H", 7, 1}},
      // A child of that name deeper in the node is no leaderboard child.
      {"PUT", n + "/Stats", R"({"UserName":"no","TotalScoreEasy":1})", {"H", 7, 1}},
      {"DELETE", n + "/UserName", "", nullptr},
      {"PATCH", n, R"({"UserName":"G"})", {"G", 7, 1}},
      {"PUT", n + "/UserName/deep", R"("x")", nullptr},
      {"PUT", n, R"({"UserName":"Z","TotalScoreEasy":3})", {"Z", 3, 2}},
      {"PATCH", n, R"({"TotalScoreMedium":4})", {"Z", 3, 2}},
      {"DELETE", n, "", nullptr},
      {"PUT", n + "/Level", "1", nullptr},
  };
  for (auto& c : cases) {
    auto r = Send(c.method, c.path, c.body, me_.access);
    ASSERT_EQ(r.status, 200) << c.method << " " << c.path << ": " << r.body;
    EXPECT_EQ(Own(), c.own) << c.method << " " << c.path << " " << c.body;
  }
}

}  // namespace
}  // namespace tf::cloud::test
