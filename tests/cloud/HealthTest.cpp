#include <poll.h>
#include <signal.h>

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

// A PostgreSQL server that is frozen (stopped, not gone: connections open, nothing answers)
// makes the health check say so within its time, instead of hanging.
TEST_F(CloudTest, TheHealthCheckSaysWhenTheDatabaseIsFrozen) {
  if (OnSqlite()) GTEST_SKIP() << "a PostgreSQL server";
  ASSERT_EQ(Send("GET", "/healthz").status, 200);
  // The server process is the parent of a backend; the service's own backends are frozen too.
  PGconn* c = PQconnectdb((pgBase_ + "/postgres").c_str());
  PGresult* r = PQexec(c, "SELECT pg_backend_pid()");
  std::ifstream stat(std::string("/proc/") + PQgetvalue(r, 0, 0) + "/stat");
  PQclear(r);
  std::string field;
  for (int i = 0; i < 4 && stat >> field; ++i) {
  }
  std::vector<pid_t> frozen = {static_cast<pid_t>(std::stoll(field))};
  r = PQexec(c, ("SELECT pid FROM pg_stat_activity WHERE datname='" + pgName_ + "'").c_str());
  for (int i = 0; i < PQntuples(r); ++i) frozen.push_back(std::stoi(PQgetvalue(r, i, 0)));
  PQclear(r);
  PQfinish(c);
  struct Thaw {
    std::vector<pid_t>& pids;
    ~Thaw() {
      for (auto p : pids) ::kill(p, SIGCONT);
    }
  } thaw{frozen};
  for (auto p : frozen) ASSERT_EQ(::kill(p, SIGSTOP), 0) << "cannot stop the server " << p;
  EXPECT_EQ(HealthWithin(port_, std::chrono::seconds(5)), 503);
}

}  // namespace
}  // namespace tf::cloud::test
