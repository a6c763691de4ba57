/*
 * Drives one guest's node through the HTTP interface to its limits on number of values, length of
 * a text and total size, and checks that a refused write leaves the node unchanged. Further tests
 * cover the size of the leaderboard answer and the number of writes to one node that may wait at
 * once. SetUp signs the guest in, and Write and Read then work on that guest's node with its
 * token. Two tests also open the SQLite file directly, to plant an old value or to hold the write
 * lock.
 */
#include <sqlite3.h>

#include <future>
#include <thread>

#include "CloudHarness.h"

namespace tf::cloud::test {
namespace {

// What one player may keep in the own node, and what one player's writes may hold up.
class NodeLimitsTest : public CloudTest {
 protected:
  // Four writes that wait each hold a worker, so the fifth needs a free one to be refused at once.
  void Configure(Config& c) override { c.threads = 8; }
  void SetUp() override {
    CloudTest::SetUp();
    me_ = Guest("limits-device");
    node_ = "/v1/tree/Users/limits-device";
  }
  // `rel` is appended to the node's path: "" is the node itself, "/a0" one of its children.
  Reply Write(const std::string& method, const std::string& rel, const std::string& body) {
    return Send(method, node_ + rel, body, me_.access);
  }
  Json Read() { return Send("GET", node_, "", me_.access).json["value"]; }
  static std::string Array(std::size_t n) {
    std::string s = "[";
    for (std::size_t i = 0; i < n; ++i) s += i ? ",1" : "1";
    return s + "]";
  }
  // The same prefix yields the same keys again, so a second call can replace children, while
  // another prefix adds new ones.
  static std::string Children(const std::string& prefix, std::size_t n, const std::string& v) {
    Json j = Json::object();
    for (std::size_t i = 0; i < n; ++i) j[prefix + std::to_string(i)] = v;
    return j.dump();
  }
  Account me_;
  std::string node_;
};

TEST_F(NodeLimitsTest, AWritePastTheNodeLimitsIsRefusedAndChangesNothing) {
  const std::string kilo(1000, 't');
  struct Case {
    const char* what;
    std::string method, rel, body;
    int status, code;
  };
  // The node itself counts: 999 children make 1000 nodes.
  const Case cases[] = {
      {"999 values", "PUT", "", Array(999), 200, 0},
      {"1000 values", "PUT", "", Array(1000), 413, 7},
      {"half a million values", "PUT", "/Big", Array(524000), 413, 7},
      {"1000 values by update", "PATCH", "", Children("k", 1000, "v"), 413, 7},
      {"1000 values below a child", "PUT", "/Deep/Er", Array(998), 413, 7},
      {"a text of 1024 bytes", "PUT", "/Name", Json(std::string(1024, 'n')).dump(), 200, 0},
      {"a text of 1025 bytes", "PUT", "/Name", Json(std::string(1025, 'n')).dump(), 400, 10},
      {"a long text inside a value", "PUT", "/Bag", Json{{"a", std::string(1025, 'n')}}.dump(), 400,
       10},
      {"70 KB of short texts", "PATCH", "", Children("t", 70, kilo), 413, 7},
  };
  // Two rows need counting. 998 values below /Deep/Er come to 1002 nodes with Er, Deep, Keep and
  // the node itself. The 70 texts are few nodes and each is short enough, so only their total of
  // 70000 bytes can be what refuses them.
  for (auto& c : cases) {
    // Every case starts from the same small node: an accepted case leaves nothing for the next,
    // and a refused one has known content to compare with.
    Write("PUT", "", R"({"Keep":1})");
    auto r = Write(c.method, c.rel, c.body);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body.substr(0, 200);
    EXPECT_EQ(r.Code(), c.code) << c.what;
    if (c.status != 200) {
      EXPECT_EQ(Read(), Json::parse(R"({"Keep":1})")) << c.what;
    }
  }
}

TEST_F(NodeLimitsTest, TheLimitsHoldForTheNodeAsAWriteLeavesIt) {
  // Writes that each fit, adding up past the limits.
  ASSERT_EQ(Write("PATCH", "", Children("a", 600, "1")).status, 200);
  // Each write alone makes 601 nodes, but together they would make 1201.
  auto r = Write("PATCH", "", Children("b", 600, "1"));
  EXPECT_EQ(r.status, 413);
  EXPECT_EQ(r.Code(), 7);
  EXPECT_EQ(Read().size(), 600u);
  // Replacing children counts them once, removing is always allowed.
  EXPECT_EQ(Write("PATCH", "", Children("a", 600, "2")).status, 200);
  EXPECT_EQ(Write("PUT", "/a0", "null").status, 200);
  EXPECT_EQ(Write("DELETE", "", "").status, 200);
  // The same 600 children refused above fit now, because the limit looks at what is stored and not
  // at what was ever written.
  EXPECT_EQ(Write("PATCH", "", Children("b", 600, "1")).status, 200);

  std::string kilo(1000, 'x');
  ASSERT_EQ(Write("PUT", "", Children("t", 60, kilo)).status, 200);
  // 60000 bytes are stored and these ten texts would make 70000. With only 71 nodes, it is the
  // size that refuses them.
  EXPECT_EQ(Write("PATCH", "", Children("u", 10, kilo)).status, 413);
  EXPECT_EQ(Write("PUT", "/t0", "1").status, 200);  // smaller
  EXPECT_EQ(Read().size(), 60u);
}

TEST_F(NodeLimitsTest, TheLeaderboardGrowsWithThePlayersNotWithTheirTexts) {
  for (int i = 0; i < 5; ++i) {
    auto g = Guest("board-" + std::to_string(i));
    auto w =
        Send("PATCH", "/v1/tree/Users/board-" + std::to_string(i),
             Json{{"UserName", std::string(1024, 'n')}, {"TotalScoreEasy", i}}.dump(), g.access);
    ASSERT_EQ(w.status, 200) << w.body;
    // Half a MiB is refused as a text too long, and the name of 1024 bytes stays; the last check
    // reads it back for board-1.
    auto big = Send("PUT", "/v1/tree/Users/board-" + std::to_string(i) + "/UserName",
                    Json(std::string(1 << 19, 'n')).dump(), g.access);
    EXPECT_EQ(big.Code(), 10);
  }
  if (OnSqlite()) {
    // A name stored before there was a limit is left out of the answer.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dir_ / "cloud.db").c_str(), &db), SQLITE_OK);
    // The running service uses the same file, so wait for its lock instead of failing at once.
    sqlite3_busy_timeout(db, 5000);
    // The update goes past the service and its limit. It changes both columns that hold the text,
    // and the quotes around the json one keep it a valid JSON string.
    std::string sql =
        "UPDATE nodes SET txt=printf('%.*c', 100000, 'o'), json='\"' || "
        "printf('%.*c', 100000, 'o') || '\"' WHERE path='Users/board-0/UserName'";
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }
  auto r = Send("GET", "/v1/tree/Users?orderBy=TotalScoreEasy", "", me_.access);
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.json["order"].size(), 5u);
  // The bound is 6120 bytes, so a single name of 100000 would break it, yet all five players must
  // still be in the order.
  EXPECT_LT(r.body.size(), 5 * (1024 + 200));
  EXPECT_EQ(r.json["value"]["board-1"]["UserName"], std::string(1024, 'n'));
}

// With the database held by another writer, writes of one node wait their turn; a few may wait,
// the next is refused at once instead of taking another worker.
TEST_F(NodeLimitsTest, OnlyAFewWritesOfOneNodeWaitAtOnce) {
  if (!OnSqlite()) GTEST_SKIP() << "holds the SQLite file";
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((dir_ / "cloud.db").c_str(), &db), SQLITE_OK);
  // IMMEDIATE takes the write lock right away; a plain BEGIN would take it only at the first write
  // and hold up nobody.
  ASSERT_EQ(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  std::vector<std::future<Reply>> waiting;
  for (int i = 0; i < 4; ++i)
    waiting.push_back(std::async(
        std::launch::async, [this, i] { return Write("PUT", "/W" + std::to_string(i), "1"); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // until all four are in
  auto refused = Write("PUT", "/W9", "1");
  EXPECT_EQ(refused.status, 429);
  EXPECT_EQ(refused.Code(), 24);
  // The lock must go before the futures are read, since the four writes can finish only once it is
  // released.
  sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  for (auto& w : waiting) EXPECT_EQ(w.get().status, 200);
  // W0 to W3 landed, and the refused W9 left nothing behind.
  EXPECT_EQ(Read().size(), 4u);
}

}  // namespace
}  // namespace tf::cloud::test
