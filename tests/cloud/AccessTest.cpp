/*
 * Checks who may read and write what in the service's tree, using two signed-up accounts and a
 * guest. The second account and the guest own full records, while the first starts without one and
 * does most of the asking. The first tests settle the refusals, with and without a session. The
 * others cover the ordered read of Users, whose answer holds the reduced records under "value" and
 * their keys, in sorted order, under "order".
 */
#include "CloudHarness.h"

namespace tf::cloud::test {
namespace {

// Two players with records; the rules seen from the first.
class AccessTest : public CloudTest {
 protected:
  void SetUp() override {
    CloudTest::SetUp();
    me_ = SignUp("me@example.com");
    other_ = SignUp("other@example.com");
    guest_ = Guest("device-g");
    // Has children that others may read as well as private ones, so a refusal below cannot be put
    // down to missing data.
    auto record = R"({"UserName":"N","TotalScoreEasy":1,"TotalScoreMedium":2,"TotalScoreHard":3,
                      "TotalCoins":99,"LastLoginDate":"d"})";
    ASSERT_EQ(Send("PATCH", "/v1/tree/Users/" + other_.userId, record, other_.access).status, 200);
    // A guest's node is named by the device id, an account's by its userId; each owner writes with
    // the own token.
    ASSERT_EQ(Send("PATCH", "/v1/tree/Users/device-g", record, guest_.access).status, 200);
  }
  Account me_, other_, guest_;
};

TEST_F(AccessTest, OfOtherPlayersOnlyTheLeaderboardChildrenCanBeRead) {
  struct Case {
    std::string method, path, body;
    int status;
  };
  const std::string o = "/v1/tree/Users/" + other_.userId;
  // The permitted reads are narrow: the name or a score child itself, or Users ordered by a score.
  // Adding orderBy to a child, going one level deeper or ordering by another child turns the read
  // into a 403.
  const Case cases[] = {
      {"GET", o + "/UserName", "", 200},
      {"GET", o + "/TotalScoreEasy", "", 200},
      {"GET", o + "/TotalScoreHard", "", 200},
      {"GET", "/v1/tree/Users/device-g/TotalScoreMedium", "", 200},
      {"GET", "/v1/tree/Users?orderBy=TotalScoreEasy", "", 200},
      {"GET", o, "", 403},
      {"GET", o + "/TotalCoins", "", 403},
      {"GET", o + "/LastLoginDate", "", 403},
      {"GET", o + "/UserName?orderBy=x", "", 403},
      {"GET", o + "/UserName/x", "", 403},
      {"GET", "/v1/tree/Users", "", 403},
      {"GET", "/v1/tree/Users?orderBy=TotalCoins", "", 403},
      {"GET", "/v1/tree/Users?orderBy=UserName", "", 403},
      {"GET", "/v1/tree", "", 403},
      {"GET", "/v1/tree/Other", "", 403},
      {"PUT", o + "/UserName", "\"x\"", 403},
      {"PATCH", o, R"({"TotalScoreEasy":5})", 403},
      {"DELETE", o, "", 403},
      {"PATCH", "/v1/tree/Users", "{\"" + me_.userId + "\":{\"a\":1}}", 403},
      {"PUT", "/v1/tree", "{}", 403},
      {"DELETE", "/v1/tree/Users", "", 403},
      {"PUT", "/v1/tree/Users/device-g/UserName", "\"x\"", 403},
  };
  for (auto& c : cases) {
    auto r = Send(c.method, c.path, c.body, me_.access);
    EXPECT_EQ(r.status, c.status) << c.method << " " << c.path << ": " << r.body;
    if (c.status == 403) {
      EXPECT_EQ(r.Code(), 5) << c.path;
    }
  }
  // The refused writes changed nothing.
  auto mine = Send("GET", o, "", other_.access);
  EXPECT_EQ(mine.json["value"]["UserName"], "N");
  EXPECT_EQ(mine.json["value"]["TotalScoreEasy"], 1);
  // The refused PATCH on Users named only the caller's own node. Writing it through the parent is
  // still not allowed, so the node stays empty and reads as null.
  EXPECT_EQ(Send("GET", "/v1/tree/Users/" + me_.userId, "", me_.access).json["value"], nullptr);
}

TEST_F(AccessTest, WithoutASessionNothingCanBeReadOrWritten) {
  const std::string o = "/v1/tree/Users/" + other_.userId;
  for (const char* method : {"GET", "PUT", "PATCH", "DELETE"}) {
    // A signed-in player may read this child, as the test above shows, so the 401 to GET comes
    // from the missing session and not from the path.
    auto r = Send(method, o + "/UserName", "\"x\"");
    EXPECT_EQ(r.status, 401) << method;
    EXPECT_EQ(r.Code(), 3) << method;
  }
  EXPECT_EQ(Send("GET", "/v1/tree/Users?orderBy=TotalScoreEasy").status, 401);
}

TEST_F(AccessTest, TheLeaderboardReadGivesNamesAndScoresInScoreOrder) {
  Send("PATCH", "/v1/tree/Users/" + me_.userId,
       R"({"UserName":"Me","TotalScoreEasy":7,"TotalCoins":3})", me_.access);
  auto g2 = Guest("device-h");
  Send("PATCH", "/v1/tree/Users/device-h", R"({"UserName":"NoScore"})", g2.access);
  auto r = Send("GET", "/v1/tree/Users?orderBy=TotalScoreEasy", "", me_.access);
  ASSERT_EQ(r.status, 200) << r.body;
  std::vector<std::string> order = r.json["order"];
  // Both records score 1. The service chooses the userId, so which of the two keys sorts first has
  // to be worked out here.
  std::vector<std::string> firstTwo = {other_.userId, "device-g"};
  std::sort(firstTwo.begin(), firstTwo.end());
  ASSERT_EQ(order.size(), 4u);
  EXPECT_EQ(order[0], "device-h");  // lacking the score comes first
  EXPECT_EQ(std::vector<std::string>(order.begin() + 1, order.begin() + 3),
            firstTwo);  // both 1, by key
  EXPECT_EQ(order[3], me_.userId);
  // TotalCoins is dropped even from the caller's own record, and a missing score is left out
  // instead of being given as null.
  EXPECT_EQ(r.json["value"][me_.userId], Json::parse(R"({"UserName":"Me","TotalScoreEasy":7})"));
  EXPECT_EQ(r.json["value"]["device-g"], Json::parse(R"({"UserName":"N","TotalScoreEasy":1})"));
  EXPECT_EQ(r.json["value"]["device-h"], Json::parse(R"({"UserName":"NoScore"})"));
}

TEST_F(AccessTest, TheLeaderboardAnswerIsValidJsonWhateverTheKeysAndWhicheverChildIsMissing) {
  const std::string odd = "o\"dd\\key \xc3\xa9";  // a quote, a backslash, a non-ASCII letter
  auto g = Guest(odd);
  // The same key percent-encoded: %22 is the quote, %5C the backslash and %C3%A9 the two bytes of
  // the letter.
  ASSERT_EQ(Send("PATCH", "/v1/tree/Users/o%22dd%5Ckey%20%C3%A9",
                 R"({"UserName":"Q\"uote","TotalScoreMedium":5})", g.access)
                .status,
            200);
  auto scoreOnly = Guest("score-only");
  Send("PATCH", "/v1/tree/Users/score-only", R"({"TotalScoreMedium":9})", scoreOnly.access);
  auto neither = Guest("neither");
  Send("PATCH", "/v1/tree/Users/neither", R"({"TotalCoins":9})", neither.access);
  auto r = Send("GET", "/v1/tree/Users?orderBy=TotalScoreMedium", "", me_.access);
  ASSERT_EQ(r.status, 200) << r.body;
  ASSERT_TRUE(r.json.is_object()) << r.body;
  EXPECT_EQ(r.json["value"][odd], Json::parse(R"({"UserName":"Q\"uote","TotalScoreMedium":5})"));
  EXPECT_EQ(r.json["value"]["score-only"], Json::parse(R"({"TotalScoreMedium":9})"));
  // A record with neither a name nor the requested score is omitted, while one that has either of
  // them is listed.
  EXPECT_FALSE(r.json["value"].contains("neither"));
  std::vector<std::string> order = r.json["order"];
  ASSERT_EQ(order.size(), 4u);  // the two records of the fixture score 2
  // After the two scores of 2 come 5 and then 9.
  EXPECT_EQ(order[2], odd);
  EXPECT_EQ(order[3], "score-only");
}

TEST_F(AccessTest, TheLeaderboardOrdersNumericallyAcrossManyPlayers) {
  // Scores that sort differently as text and as numbers.
  const int scores[] = {100, 9, -3, 25, 1000, 0};
  std::vector<std::pair<int, std::string>> expected = {{1, "device-g"}, {1, other_.userId}};
  for (int i = 0; i < 6; ++i) {
    std::string dev = "dev-" + std::to_string(i);
    auto g = Guest(dev);
    Send("PATCH", "/v1/tree/Users/" + dev,
         Json({{"UserName", dev}, {"TotalScoreHard", scores[i]}}).dump(), g.access);
    expected.push_back({scores[i], dev});
  }
  expected[0].first = expected[1].first = 3;  // their Hard score
  // Pairs sort by score and then by key, the order expected of the service: -3, 0, 3, 3, 9, 25,
  // 100, 1000. Sorted as text, 100 and 1000 would come before 25 and 9.
  std::sort(expected.begin(), expected.end());
  auto r = Send("GET", "/v1/tree/Users?orderBy=TotalScoreHard", "", me_.access);
  std::vector<std::string> keys;
  for (auto& e : expected) keys.push_back(e.second);
  EXPECT_EQ(r.json["order"].get<std::vector<std::string>>(), keys);
}

}  // namespace
}  // namespace tf::cloud::test
