#include <future>

#include "CloudHarness.h"
#include "StoreSql.h"

namespace tf::cloud::test {
namespace {

class HousekeepingTest : public CloudTest {
 protected:
  long long Sql(const std::string& sql) { return StoreSql(dbUrl_, sql); }
  // `n` rows made by the database itself, with i from 1 to n.
  std::string Numbers(int n) {
    return OnSqlite() ? "(WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM s WHERE i<" +
                            std::to_string(n) + ") SELECT i FROM s) AS g"
                      : "generate_series(1," + std::to_string(n) + ") AS g(i)";
  }
};

TEST_F(HousekeepingTest, ExpiredSessionsAndCodesGoInBatchesAndTheLiveOnesStay) {
  auto live = Guest("housekeeping-device");
  Sql("INSERT INTO sessions(token_hash,user_id,family,kind,expires,used) SELECT 'old' || i, "
      "'gone', 'f', 0, 1000, 0 FROM " +
      Numbers(12000));
  Sql("INSERT INTO codes(code_hash,user_id,expires) SELECT 'old' || i, 'gone', 1000 FROM " +
      Numbers(7000));
  ASSERT_EQ(Sql("SELECT count(*) FROM sessions WHERE user_id='gone'"), 12000);
  RestartServer();  // housekeeping runs at start, then every 10 minutes
  for (int i = 0; i < 200 && Sql("SELECT count(*) FROM sessions WHERE user_id='gone'") > 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(Sql("SELECT count(*) FROM sessions WHERE user_id='gone'"), 0);
  EXPECT_EQ(Sql("SELECT count(*) FROM codes WHERE user_id='gone'"), 0);
  EXPECT_EQ(Send("GET", "/v1/account", "", live.access).status, 200);
}

// Housekeeping that waits for the database holds up neither the start nor new connections.
TEST_F(HousekeepingTest, TheServiceServesWhileHousekeepingWaitsForTheDatabase) {
  if (!OnSqlite()) GTEST_SKIP() << "holds the SQLite file";
  server_.reset();
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((dir_ / "cloud.db").c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  auto started = std::async(std::launch::async, [this] { StartServer(); });
  // Well below the 5 s the housekeeping waits for the lock.
  EXPECT_EQ(started.wait_for(std::chrono::seconds(3)), std::future_status::ready);
  started.wait();
  EXPECT_EQ(Send("GET", "/healthz").status, 200);
  sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

}  // namespace
}  // namespace tf::cloud::test
