// Speed of the cloud service: the leaderboard read and the full record upload over HTTP on
// 127.0.0.1, and the ordered read in storage alone.
#include <benchmark/benchmark.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <filesystem>

#include "cloud/http/Server.h"
#include "cloud/storage/Storage.h"
#include "platform/core/Json.h"

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
using tf::Json;

// A service with `players` records under "Users" and one signed-in e-mail player.
class Fixture {
 public:
  explicit Fixture(int players) {
    // The process id in the folder name keeps two benchmark runs on one machine out of each
    // other's database.
    dir_ =
        std::filesystem::temp_directory_path() / ("tf-cloud-bench-" + std::to_string(::getpid()));
    // Process ids are reused, so a folder left by an earlier run may still be there. Clearing it
    // makes the record count exactly `players`.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    auto db = (dir_ / "cloud.db").string();
    {
      // The records go straight into storage in one write, without HTTP. The inner block ends this
      // storage's life before the server opens the same file.
      auto storage = tf::cloud::OpenSqliteStorage(db);
      tf::cloud::TreeWrite w;
      // The multiplier scatters the scores so that score order differs from key order: player 12
      // gets 95028, player 13 gets 102947 % 100000 = 2947.
      for (int i = 0; i < players; ++i)
        w.sets.emplace_back("Users/device-" + std::to_string(i),
                            Json{{"UserName", "Player " + std::to_string(i)},
                                 {"TotalScoreEasy", (i * 7919) % 100000},
                                 {"TotalCoins", i}});
      storage->ApplyWrite(w);
    }
    tf::cloud::Config c;
    c.port = 0;
    c.db = "sqlite:" + db;
    c.outbox = (dir_ / "outbox").string();
    c.quiet = true;
    c.threads = 2;
    c.passwordCost = tf::cloud::PasswordHashCost::Minimum();
    server_ = std::make_unique<tf::cloud::Server>(c);
    // The configured port is 0, so the real number is known only from what Start returns.
    port_ = server_->Start();
    socket_.connect({boost::asio::ip::make_address("127.0.0.1"), port_});
    // token_ is still empty here, so this one request goes out without an Authorization header.
    // The later ones carry the token taken from its answer.
    auto r = Send(http::verb::post, "/v1/accounts",
                  R"({"email":"b@example.com","password":"benchmark"})");
    token_ = r["session"]["accessToken"];
    userId_ = r["user"]["userId"];
  }
  ~Fixture() {
    beast::error_code ec;
    // The error_code overload keeps a failing close from throwing out of the destructor. The
    // server then goes before the folder that holds its open database.
    socket_.close(ec);
    server_.reset();
    std::filesystem::remove_all(dir_);
  }

  // One blocking round trip on the connection opened in the constructor. Reusing it keeps the cost
  // of connecting out of the timings.
  Json Send(http::verb verb, const std::string& target, const std::string& body = "") {
    http::request<http::string_body> req(verb, target, 11);
    req.set(http::field::host, "127.0.0.1");
    if (!token_.empty()) req.set(http::field::authorization, "Bearer " + token_);
    req.body() = body;
    // Derives Content-Length from the body, so it has to follow the assignment above.
    req.prepare_payload();
    http::write(socket_, req);
    http::response<http::string_body> res;
    // buffer_ is a member because a read may take in more bytes than one response needs, and those
    // belong to the next read on this socket.
    http::read(socket_, buffer_, res);
    return Json::parse(res.body());
  }
  const std::string& UserId() const { return userId_; }
  std::string Db() const { return (dir_ / "cloud.db").string(); }

 private:
  std::filesystem::path dir_;
  std::unique_ptr<tf::cloud::Server> server_;
  unsigned short port_ = 0;
  // Declared before socket_, which is built on it and must be destroyed first.
  boost::asio::io_context ioc_;
  boost::asio::ip::tcp::socket socket_{ioc_};
  beast::flat_buffer buffer_;
  std::string token_, userId_;
};

void BM_LeaderboardRead(benchmark::State& state) {
  Fixture f(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto r = f.Send(http::verb::get, "/v1/tree/Users?orderBy=TotalScoreEasy");
    benchmark::DoNotOptimize(r);
  }
  // Items are records, not requests: 50 iterations over 1000 players count as 50000.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LeaderboardRead)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_OrderedKeysInStorage(benchmark::State& state) {
  Fixture f(static_cast<int>(state.range(0)));
  // A second storage on the fixture's file. The server is running too, but the loop sends it
  // nothing.
  auto storage = tf::cloud::OpenSqliteStorage(f.Db());
  for (auto _ : state)
    benchmark::DoNotOptimize(storage->OrderedChildKeys("Users", "TotalScoreEasy"));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_OrderedKeysInStorage)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The full upload of a record: about 70 children in one update.
void BM_FullUpload(benchmark::State& state) {
  Fixture f(1000);
  // These 3 fields, 30 scores, 30 stars and 4 totals for each of 3 difficulties make 75 children.
  Json record = {{"UserName", "Bench"}, {"LastLoginDate", "2026-01-01"}, {"Level", 3}};
  for (int i = 0; i < 30; ++i) {
    record["HighestScore" + std::to_string(i + 1)] = i * 10;
    record["HighestStar" + std::to_string(i + 1)] = i % 4;
  }
  for (const char* d : {"Easy", "Medium", "Hard"})
    for (const char* k : {"TotalScore", "TotalWins", "TotalGames", "TotalPerfect"})
      record[std::string(k) + d] = 5;
  // Serialised once, outside the loop, so building the record is not timed. Each iteration sends
  // the same values again.
  auto body = record.dump();
  auto target = "/v1/tree/Users/" + f.UserId();
  for (auto _ : state) benchmark::DoNotOptimize(f.Send(http::verb::patch, target, body));
}
BENCHMARK(BM_FullUpload)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
