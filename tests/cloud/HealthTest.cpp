#include <poll.h>
#include <signal.h>

#include <cstdlib>
#include <fstream>
#include <future>

#include "CloudHarness.h"
#include "StoreSql.h"

namespace tf::cloud::test {
namespace {

TEST_F(CloudTest, HealthCheckAnswers) {
  auto r = Send("GET", "/healthz");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.json["ok"], true);
}

// The status of GET /healthz, or 0 when no answer began within `wait`.
int HealthWithin(unsigned short port, std::chrono::milliseconds wait) {
  namespace http = boost::beast::http;
  boost::asio::io_context ioc;
  boost::asio::ip::tcp::socket socket(ioc);
  socket.connect({boost::asio::ip::make_address("127.0.0.1"), port});
  http::request<http::empty_body> req(http::verb::get, "/healthz", 11);
  req.set(http::field::host, "127.0.0.1");
  http::write(socket, req);
  pollfd p{socket.native_handle(), POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) return 0;
  boost::beast::flat_buffer buffer;
  http::response<http::string_body> res;
  http::read(socket, buffer, res);
  return static_cast<int>(res.result_int());
}

class BusyWorkersTest : public CloudTest {
  void Configure(Config& c) override { c.threads = 1; }
};

// The one request worker waits for a database another writer holds: the health check still
// answers at once, and the write is told to come back when the database's lock does not free
// in time.
TEST_F(BusyWorkersTest, TheHealthCheckAnswersWhileTheWorkersWaitAndTheWaitEndsIn503) {
  if (!OnSqlite()) GTEST_SKIP() << "holds the SQLite file";
  auto me = Guest("busy-device");
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((dir_ / "cloud.db").c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  auto write = std::async(std::launch::async, [&] {
    return Send("PUT", "/v1/tree/Users/busy-device/A", "1", me.access);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the write is on the worker
  EXPECT_EQ(HealthWithin(port_, std::chrono::seconds(3)), 200);
  auto w = write.get();
  EXPECT_EQ(w.status, 503) << w.body;
  EXPECT_EQ(w.Code(), 26);
  sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  EXPECT_EQ(Send("PUT", "/v1/tree/Users/busy-device/A", "1", me.access).status, 200);
}

TEST_F(CloudTest, TheHealthCheckAndTheCallsSayWhenTheDatabaseIsGone) {
  auto me = Guest("gone-device");
  if (OnSqlite()) {
    for (auto suffix : {"", "-wal", "-shm"})
      std::filesystem::remove(dir_ / (std::string("cloud.db") + suffix));
  } else {
    AdminSql("ALTER DATABASE " + pgName_ + " ALLOW_CONNECTIONS false");
    StoreSql(pgBase_ + "/postgres",
             "SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity WHERE datname='" +
                 pgName_ + "'");
  }
  auto health = Send("GET", "/healthz");
  EXPECT_EQ(health.status, 503);
  EXPECT_EQ(health.Code(), 26);
  if (!OnSqlite()) {
    // The pooled connections were cut and no new one is let in.
    auto read = Send("GET", "/v1/tree/Users/gone-device", "", me.access);
    EXPECT_EQ(read.status, 503) << read.body;
    EXPECT_EQ(read.Code(), 26);
    AdminSql("ALTER DATABASE " + pgName_ + " ALLOW_CONNECTIONS true");
    EXPECT_EQ(Send("GET", "/healthz").status, 200);
  }
}

// Stops the PostgreSQL server and the test database's backends (frozen, not gone: connections
// stay open, nothing answers) for the life of the object.
// Freezing the server stops every other test's PostgreSQL calls too, so the tests that do it
// run only by themselves: in the ctest entry cloud-postgresql-frozen (RUN_SERIAL), which sets
// TILEFALL_CLOUD_TEST_PG_ALONE.
bool AloneOnTheServer() {
  return std::getenv("TILEFALL_CLOUD_TEST_PG_ALONE") != nullptr;
}

class Freeze {
 public:
  Freeze(const std::string& base, const std::string& database) {
    // The server process is the parent of a backend.
    PGconn* c = PQconnectdb((base + "/postgres").c_str());
    PGresult* r = PQexec(c, "SELECT pg_backend_pid()");
    std::ifstream stat(std::string("/proc/") + PQgetvalue(r, 0, 0) + "/stat");
    PQclear(r);
    std::string field;
    for (int i = 0; i < 4 && stat >> field; ++i) {
    }
    pids_ = {static_cast<pid_t>(std::stoll(field))};
    r = PQexec(c, ("SELECT pid FROM pg_stat_activity WHERE datname='" + database + "'").c_str());
    for (int i = 0; i < PQntuples(r); ++i) pids_.push_back(std::stoi(PQgetvalue(r, i, 0)));
    PQclear(r);
    PQfinish(c);
    for (auto p : pids_) EXPECT_EQ(::kill(p, SIGSTOP), 0) << "cannot stop the server " << p;
  }
  ~Freeze() {
    for (auto p : pids_) ::kill(p, SIGCONT);
  }
  Freeze(const Freeze&) = delete;
  Freeze& operator=(const Freeze&) = delete;

 private:
  std::vector<pid_t> pids_;
};

// A PostgreSQL server that is frozen makes the health check say so within its time, instead of
// hanging.
TEST_F(CloudTest, TheHealthCheckSaysWhenTheDatabaseIsFrozen) {
  if (OnSqlite()) GTEST_SKIP() << "a PostgreSQL server";
  if (!AloneOnTheServer()) GTEST_SKIP() << "runs alone, in cloud-postgresql-frozen";
  ASSERT_EQ(Send("GET", "/healthz").status, 200);
  Freeze frozen(pgBase_, pgName_);
  EXPECT_EQ(HealthWithin(port_, std::chrono::seconds(5)), 503);
}

class StorageTimeoutTest : public CloudTest {
  void Configure(Config& c) override { c.storageTimeoutMs = 1000; }
};

// Ordinary calls on a frozen server end in 503 with Retry-After once the storage's time has
// passed, on pooled connections and on new ones alike; after the thaw the service serves again.
TEST_F(StorageTimeoutTest, CallsOnAFrozenDatabaseEndIn503) {
  if (OnSqlite()) GTEST_SKIP() << "a PostgreSQL server";
  if (!AloneOnTheServer()) GTEST_SKIP() << "runs alone, in cloud-postgresql-frozen";
  auto me = Guest("frozen-device");
  ASSERT_EQ(Send("PUT", "/v1/tree/Users/frozen-device/A", "1", me.access).status, 200);
  {
    Freeze frozen(pgBase_, pgName_);
    // More calls at once than the pool has idle connections: some need a new one.
    std::vector<std::future<Reply>> calls;
    const auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < 4; ++i)
      calls.push_back(std::async(std::launch::async, [&] {
        return Send("GET", "/v1/tree/Users/frozen-device", "", me.access);
      }));
    for (auto& f : calls) {
      auto r = f.get();
      EXPECT_EQ(r.status, 503) << r.body;
      EXPECT_EQ(r.Code(), 26);
      EXPECT_EQ(r.retryAfter, "1");
    }
    // Each waited about the storage's time (twice for one that waited for a connection too),
    // not for good; the bound only catches a hang.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
  }
  auto read = Send("GET", "/v1/tree/Users/frozen-device/A", "", me.access);
  EXPECT_EQ(read.status, 200) << read.body;
}

class QueueLimitTest : public CloudTest {
  void Configure(Config& c) override {
    c.threads = 1;
    c.maxQueuedRequests = 2;
  }
};

// With the worker and the queue taken (writes waiting for the database's lock), the next request
// is told at once to come back later; the health check still answers, and once the lock frees
// the service takes requests again.
TEST_F(QueueLimitTest, AFullQueueAnswers503WithRetryAfter) {
  if (!OnSqlite()) GTEST_SKIP() << "holds the SQLite file";
  auto me = Guest("queue-device");
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((dir_ / "cloud.db").c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  std::vector<std::future<Reply>> waiting;
  for (int i = 0; i < 2; ++i) {
    waiting.push_back(std::async(std::launch::async, [&] {
      return Send("PUT", "/v1/tree/Users/queue-device/A", "1", me.access);
    }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  const auto started = std::chrono::steady_clock::now();
  auto refused = Send("GET", "/v1/tree/Users/queue-device", "", me.access);
  EXPECT_EQ(refused.status, 503) << refused.body;
  EXPECT_EQ(refused.Code(), 26);
  EXPECT_EQ(refused.retryAfter, "1");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
  EXPECT_EQ(HealthWithin(port_, std::chrono::seconds(3)), 200);
  sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  for (auto& w : waiting) EXPECT_EQ(w.get().status, 200);
  EXPECT_EQ(Send("GET", "/v1/tree/Users/queue-device/A", "", me.access).status, 200);
}

}  // namespace
}  // namespace tf::cloud::test
