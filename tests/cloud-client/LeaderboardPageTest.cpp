// The leaderboard page the service answers (the best players and the own rank) against the page
// taken from the whole ordered node, on players that tie, lack their name or score, or hold
// scores the game cannot read.
#include <libpq-fe.h>

#include <cstdlib>

#include "ClientHarness.h"
#include "cloud/storage/Storage.h"

namespace tf::test {
namespace {

// On SQLite, and with TILEFALL_CLOUD_TEST_PG (a libpq URI without a database) on a fresh
// PostgreSQL database of that cluster as well.
class LeaderboardPageTest : public ClientTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    if (GetParam()) {
      const char* base = std::getenv("TILEFALL_CLOUD_TEST_PG");
      if (!base || !*base) GTEST_SKIP() << "TILEFALL_CLOUD_TEST_PG is not set";
      pgBase_ = base;
      pgName_ = "tf_leaderboard_page_" + std::to_string(::getpid());
      AdminSql("DROP DATABASE IF EXISTS " + pgName_);
      AdminSql("CREATE DATABASE " + pgName_);
    }
    ClientTest::SetUp();
  }
  void TearDown() override {
    ClientTest::TearDown();
    if (!pgName_.empty()) AdminSql("DROP DATABASE IF EXISTS " + pgName_);
  }
  std::string DbUrl() const override {
    return pgName_.empty() ? ClientTest::DbUrl() : pgBase_ + "/" + pgName_;
  }
  void AdminSql(const std::string& sql) {
    PGconn* c = PQconnectdb((pgBase_ + "/postgres").c_str());
    PQsetNoticeProcessor(
        c, [](void*, const char*) {}, nullptr);
    PQclear(PQexec(c, sql.c_str()));
    PQfinish(c);
  }
  std::string pgBase_, pgName_;

  // Written straight into the service's database: most of these nodes are ones the service's
  // own rules would refuse today, as if left by older versions.
  void Seed(const std::vector<std::pair<std::string, Json>>& nodes) {
    auto storage = cloud::OpenStorage(DbUrl());
    cloud::TreeWrite w;
    for (auto& [key, value] : nodes) w.sets.emplace_back("Users/" + key, value);
    storage->ApplyWrite(w);
  }

  struct Page {
    std::vector<std::string> rows;  // "key name score", best first
    std::string own;                // "rank key name score"
    bool operator==(const Page&) const = default;
  };
  static Page Describe(const LeaderboardRead& r, const std::string& score) {
    Page p;
    auto children = r.top.Children();
    for (auto it = children.rbegin(); it != children.rend(); ++it)
      p.rows.push_back(it->Key() + " " + it->Child("UserName").ValueText() + " " +
                       it->Child(score).ValueText());
    if (r.own)
      p.own = std::to_string(r.ownRank) + " " + r.own->Key() + " " +
              r.own->Child("UserName").ValueText() + " " + r.own->Child(score).ValueText();
    return p;
  }

  static std::vector<std::string> KeysOf(const std::vector<std::pair<std::string, Json>>& nodes) {
    std::vector<std::string> keys{"absent", kDevice};
    for (auto& [k, v] : nodes) keys.push_back(k);
    return keys;
  }

  // Every own key and page size: the service's page equals the one of the whole node.
  void ExpectSamePages(const std::vector<std::string>& keys) {
    Guest();
    for (const char* score : {"TotalScoreEasy", "TotalScoreHard"}) {
      auto whole = Await(db_->RootReference().Child("Users").OrderByChild(score).GetValueAsync());
      ASSERT_TRUE(whole) << whole.Error().message;
      for (std::size_t limit : {1, 3, 10, 100})
        for (auto& own : keys) {
          auto page = Await(db_->GetLeaderboard("Users", score, limit, own));
          ASSERT_TRUE(page) << page.Error().message;
          EXPECT_EQ(Describe(page.Value(), score),
                    Describe(LeaderboardOf(whole.Value(), score, limit, own), score))
              << score << " limit " << limit << " own " << own;
        }
    }
  }
};

std::vector<std::pair<std::string, Json>> TrickyPlayers() {
  auto p = [](Json name, Json easy, Json hard = 1) {
    Json n = Json::object();
    if (!name.is_null()) n["UserName"] = name;
    if (!easy.is_null()) n["TotalScoreEasy"] = easy;
    if (!hard.is_null()) n["TotalScoreHard"] = hard;
    return n;
  };
  std::vector<std::pair<std::string, Json>> v = {
      {"a", p("A", 100)},
      {"b", p("B", 100)},  // a tie, broken by key
      {"10", p("Ten", 100)},
      {"9", p("Nine", 100)},  // integer keys sort first
      {"c", p(nullptr, 500)},
      {"d", p("D", nullptr)},  // no name, no score
      {"e", p("E", "abc")},
      {"f", p("F", "+250")},  // texts sort above numbers
      {"g", p("G", "+-5")},
      {"h", p(true, 50)},
      {"i", p(7, -20)},
      {"j", p("J", true)},
      {"k", p(Json{{"x", 1}}, 999)},
      {"l", p("L", "007")},
      {"m", p("M", "99999999999")},
      {"n", p("N", 2147483647)},
      {"o", p("O", -2147483648LL)},
      {"p", p("P", "-0")},
      {"q", p("Q", " 5")},
      {"s", p("S", 99999999999LL)},
      {"t", p("T", 1.5)},
      {"u", p("U", "")},
      {"v", p("V", "250", "x")},
  };
  for (int i = 0; i < 30; ++i)
    v.emplace_back("r" + std::to_string(i), p("R" + std::to_string(i), i % 7, 30 - i % 4));
  return v;
}

TEST_P(LeaderboardPageTest, TheServicesPageIsThePageOfTheWholeNode) {
  auto players = TrickyPlayers();
  Seed(players);
  ExpectSamePages(KeysOf(players));
}

TEST_P(LeaderboardPageTest, WritesKeepThePageInLineWithTheNodes) {
  auto players = TrickyPlayers();
  Seed(players);
  // A player climbs, one loses the name, one's text score turns readable, one node goes, and a
  // whole node is replaced by a bare value.
  Seed({{"a", {{"UserName", "A"}, {"TotalScoreEasy", 100000}}},
        {"f", {{"TotalScoreEasy", "+250"}}},
        {"e", {{"UserName", "E"}, {"TotalScoreEasy", "12"}}},
        {"r3", nullptr},
        {"r4", 5}});
  ExpectSamePages(KeysOf(players));
  // The own node, written by the game's client.
  auto own = db_->RootReference().Child("Users").Child(kDevice);
  ASSERT_TRUE(Await(own.UpdateChildrenAsync({{"UserName", "Me"}, {"TotalScoreEasy", 100}})));
  auto page = Await(db_->GetLeaderboard("Users", "TotalScoreEasy", 10, kDevice));
  ASSERT_TRUE(page);
  ASSERT_TRUE(page.Value().own);
  EXPECT_EQ(page.Value().own->Child("UserName").ValueText(), "Me");
  ExpectSamePages(KeysOf(players));
}

TEST_P(LeaderboardPageTest, TheServiceRefusesPagesItDoesNotServe) {
  Guest();
  struct Case {
    std::string query;
    int status;
  } cases[] = {
      {"/v1/tree/Users?orderBy=TotalScoreEasy&limitToLast=0", 400},
      {"/v1/tree/Users?orderBy=TotalScoreEasy&limitToLast=101", 400},
      {"/v1/tree/Users?orderBy=TotalScoreEasy&limitToLast=x", 400},
      {"/v1/tree/Users?limitToLast=10", 400},
      {"/v1/tree/Users?orderBy=TotalCoins&limitToLast=10", 403},
      {"/v1/tree/Users/x?orderBy=TotalScoreEasy&limitToLast=10", 403},
      {"/v1/tree/Users?orderBy=TotalScoreEasy&limitToLast=10&rankOf=a%2Fb", 400},
      {"/v1/tree/Users?orderBy=TotalScoreEasy&limitToLast=10&rankOf=x", 200},
  };
  for (auto& c : cases)
    EXPECT_EQ(Raw("GET", c.query, auth_->AccessToken()).status, c.status) << c.query;
  EXPECT_EQ(Raw("GET", "/v1/tree/Users?orderBy=TotalScoreEasy&limitToLast=10", "").status, 401);
}

INSTANTIATE_TEST_SUITE_P(Storages, LeaderboardPageTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "PostgreSQL" : "SQLite"; });

}  // namespace
}  // namespace tf::test
