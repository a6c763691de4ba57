// The leaderboard with 100,000 players, from the tap on the home scene's leaderboard button to
// the rows being shown: the real home scene, the game's HTTP clients and tilefall-cloud in the
// process, as the game runs it. Frames are paced in wall time as in tilefall-sim.
//
//   ninja -C BUILD tilefall-bench
//   BUILD/bench/tilefall-bench --benchmark_filter=Leaderboard
//
// TILEFALL_BENCH_PLAYERS=N changes the number of players (default 100000). With
// TILEFALL_CLOUD_TEST_PG=postgresql://USER@HOST:PORT (a libpq URI without a database) the same
// benchmarks also run against a service on a fresh database of that cluster, dropped at the end.
// The players are seeded once per storage through the storage layer, before anything is timed
// (about 10 s on SQLite, 75 s on PostgreSQL).
//
// Benchmarks (times in ms):
//   BM_LeaderboardTapToRows   tap to rows shown; longest_frame_ms is the longest frame while
//                             waiting, rows_frame_ms the frame that showed the rows, wait_ms the
//                             time from the tap to the start of that frame
//   BM_LeaderboardPageAnswer  the service's part of the page the game reads (the best ten and
//                             the rank of the lowest player): first_byte_ms, transfer_ms
//   BM_LeaderboardAnswer      the same for the whole ordered node: first_byte_ms (reading and
//                             building the answer), transfer_ms (the rest over 127.0.0.1)
//   BM_LeaderboardParse       parsing the answer's JSON (the client does it on its worker)
//
// Measured with 100,001 players (an 8.2 MB answer), Release build, 15 shared cores at load
// average 3 to 7, two runs on SQLite and one on PostgreSQL 15. "Before": the client of commit
// 01e331f, which parsed and copied the answer and built the rows in the frame the answer came in.
//
//                     tap to rows        longest frame    frame showing the rows
//   SQLite  before    1671, 1311 ms      635, 536 ms      496, 449 ms
//   SQLite  after     1142, 1216 ms       44,  52 ms       34,  45 ms
//   Postgres before   1438 ms            544 ms           445 ms
//   Postgres after    1387 ms             39 ms            36 ms
//
//   SQLite  + text  738 ms (5 rounds)  34 ms            29 ms
//   Postgres + text 1086 ms (5 rounds)  32 ms            29 ms
//   ("+ text": the service writes the leaderboard's JSON text itself and finds the players
//   without the score by a set difference; first byte 391 ms on SQLite, 701 ms on PostgreSQL,
//   load average 5 to 7.)
//
//   The page (latest change: the game reads the best ten and its own rank, answered from the
//   storage's leaderboard entries; RelWithDebInfo build, SQLite, load average 5 to 11, means of
//   5 taps):
//                     tap to rows   longest frame   page answer (rank of the lowest player)
//   100,001 players   33.8 ms       0.3 ms          5.8 ms (947 bytes)
//   1,000,001         58.2 ms       0.2 ms          57.9 ms (971 bytes)
//   The whole node at 10^6 for comparison (what an older service still answers): 7.6 s to the
//   answer (84.6 MB), 3.2 s to parse it; at 10^5 318 ms and 170 ms. Seeding 10^6 players,
//   their entries included, takes about 150 s.
//
//   The service before that: 730 to 950 ms to the first byte, 6 to 8 ms for the rest.
//   Parsing the answer: 140 to 220 ms, now on the HTTP worker. What stays on the main thread is
//   UserDataManager's pass over every player (scores, own row), about 35 to 45 ms.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Scripts/GameComponents.h"
#include "app/embedded/EmbeddedCloud.h"
#include "cloud/http/Server.h"
#include "cloud/storage/Storage.h"
#include "platform/device/DeviceServices.h"
#include "platform/engine/Engine.h"
#include "platform/headless/SilentAudioDevice.h"
#include "platform/log/PlatformLog.h"
#include "platform/store/LocalStore.h"
#include "platform/ui/Widgets.h"
#include "sim/ScriptRunner.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kFrame = 1.0 / 60;
// A read that takes longer is a failure of the run, not a figure.
constexpr double kGiveUpSeconds = 15;

int Players() {
  const char* n = std::getenv("TILEFALL_BENCH_PLAYERS");
  return n && *n ? std::max(1, std::atoi(n)) : 100000;
}

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// The leaderboard's players, written as one tree write: UserName and the three total scores,
// the scores spread so that the order is not the order of the keys.
void Seed(tf::cloud::Storage& storage, int players) {
  tf::cloud::TreeWrite w;
  w.sets.reserve(static_cast<size_t>(players));
  auto score = [](long long i, long long step) { return static_cast<int>(i * step % 1000003); };
  for (int i = 0; i < players; ++i)
    w.sets.emplace_back("Users/player-" + std::to_string(i),
                        tf::Json{{"UserName", "Player " + std::to_string(i)},
                                 {"TotalScoreEasy", score(i, 7919)},
                                 {"TotalScoreMedium", score(i, 104729)},
                                 {"TotalScoreHard", score(i, 1299709)}});
  storage.ApplyWrite(w);
}

// Statements on the PostgreSQL cluster itself (creating and dropping the benchmark's database).
void AdminSql(const std::string& base, const std::string& sql) {
  PGconn* c = PQconnectdb((base + "/postgres").c_str());
  bool ok = PQstatus(c) == CONNECTION_OK;
  std::string error = PQerrorMessage(c);
  if (ok) {
    PQsetNoticeProcessor(
        c, [](void*, const char*) {}, nullptr);
    PGresult* r = PQexec(c, sql.c_str());
    ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    if (!ok) error = PQerrorMessage(c);
    PQclear(r);
  }
  PQfinish(c);
  if (!ok) throw std::runtime_error(sql + ": " + error);
}

// The game as tilefall-sim runs it with --cloud: the engine, the real clients and a service with
// the seeded players, a guest signed in and the home scene loaded. Made once per storage.
class World {
 public:
  enum class Kind { Sqlite, Postgresql };

  explicit World(Kind kind) {
    try {
      Start(kind);
    } catch (...) {
      Stop();  // the folder and the database go even when the world did not come up
      throw;
    }
  }
  ~World() { Stop(); }

 private:
  void Start(Kind kind) {
    namespace fs = std::filesystem;
    const char* names[] = {"sqlite", "postgresql"};
    dir_ = fs::temp_directory_path() / ("tf-leaderboard-bench-" + std::to_string(::getpid()) + "-" +
                                        names[static_cast<int>(kind)]);
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "data" / "cloud");
    const std::string dataDir = (dir_ / "data").string();
    const std::string cloudDir = (dir_ / "data" / "cloud").string();

    std::string dbUrl = "sqlite:" + (fs::path(cloudDir) / "cloud.db").string();
    if (kind == Kind::Postgresql) {
      pgBase_ = std::getenv("TILEFALL_CLOUD_TEST_PG");
      pgName_ = "tf_leaderboard_bench_" + std::to_string(::getpid());
      AdminSql(pgBase_, "DROP DATABASE IF EXISTS " + pgName_);
      AdminSql(pgBase_, "CREATE DATABASE " + pgName_);
      dbUrl = pgBase_ + "/" + pgName_;
    }
    players_ = Players();
    auto t0 = Clock::now();
    Seed(*tf::cloud::OpenStorage(dbUrl), players_);
    if (kind == Kind::Sqlite) {
      // The seed is one write of every player: its log is checkpointed now, not by the first
      // writes of the game (seconds with 10^6 players).
      sqlite3* db = nullptr;
      sqlite3_open((fs::path(cloudDir) / "cloud.db").c_str(), &db);
      sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
      sqlite3_close(db);
    }
    seedSeconds_ = Ms(Clock::now() - t0) / 1000;

    log_.SetEcho(false);
    device_ = std::make_unique<tf::DeviceServices>(dataDir, time_);
    device_->Seed(1);
    tf::CloudServices::Context context{
        &posted_, &timers_, &time_, dataDir, device_->DeviceUniqueIdentifier(), [this] {
          return device_->ScreenSize();
        }};
    if (kind == Kind::Sqlite) {
      // The game's own embedded service, on the folder seeded above.
      cloud_ = tf::StartEmbeddedCloud(context, cloudDir);
    } else {
      tf::cloud::Config c;
      c.listenAddress = "127.0.0.1";
      c.port = 0;
      c.db = dbUrl;
      c.outbox = (fs::path(cloudDir) / "outbox").string();
      c.threads = 2;  // as the embedded one
      c.quiet = true;
      server_ = std::make_unique<tf::cloud::Server>(c);
      server_->Start();
      cloud_ = std::make_unique<tf::CloudServices>(context, server_->BaseUrl());
    }
    tf::RegisterGameComponents(registry_);
    engine_ = std::make_unique<tf::Engine>(
        registry_, TILEFALL_ASSETS_DIR,
        tf::EngineServices{&time_, &timers_, &posted_, &store_, device_.get(), &cloud_->Auth(),
                           &cloud_->Database(), &cloud_->Ads(), &audio_, &log_});
    engine_->AddOverlay(&cloud_->Ads().AdOverlay());
    engine_->LoadBuildList();
    runner_ = std::make_unique<tf::sim::ScriptRunner>(tf::sim::ScriptRunner::Host{
        engine_.get(), &store_, device_.get(), nullptr,
        [this](double dt, std::vector<tf::Touch> t) { Frame(dt, std::move(t)); }});

    // A guest with a record of its own, so that it has a row; the daily reward is taken today.
    Run({"clock 2026-03-10T12:00:00", "store set LastLoginDate text 3/10/2026 9:00:00 AM",
         "store set UserName text Myself", "store set TotalScoreEasy int 500000", "scene 0",
         "frames 2", "click guestLoginButton", "wait 1.5", "expect store IsLoggedIn 1"});
  }

  void Stop() {
    runner_.reset();
    engine_.reset();
    cloud_.reset();
    server_.reset();
    if (!pgName_.empty()) {
      try {
        AdminSql(pgBase_, "DROP DATABASE IF EXISTS " + pgName_ + " WITH (FORCE)");
      } catch (const std::exception&) {
        // A cluster gone meanwhile keeps the database; nothing else to do at exit.
      }
    }
    pgName_.clear();
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
  }

 public:
  // Scenario lines; throws with the runner's message when one fails.
  void Run(std::initializer_list<const char*> lines) {
    for (const char* line : lines)
      if (runner_->RunLine(line) != tf::sim::ScriptRunner::Passed)
        throw std::runtime_error(std::string(line) + ": " + runner_->LastMessage());
  }

  // A fresh home scene (no leaderboard read yet) with the profile page open.
  void OpenProfile() {
    Run({"scene 0", "wait 1.5", "click DataSyncedOKButton", "click ProfileButton"});
  }

  bool Shown(const char* name) const {
    tf::GameObject* o = engine_->ActiveScene()->FindAny(name);
    return o && o->Shown();
  }
  std::string TextOf(const char* name) const {
    tf::GameObject* o = engine_->ActiveScene()->FindAny(name);
    auto* t = o ? o->GetComponent<tf::Text>() : nullptr;
    return t ? t->text : "";
  }

  // One frame of `dt`, then the rest of `dt` in wall time (the frame's own time is not made up
  // by later frames, as in tilefall-sim). Records how long the frame's work took.
  void Frame(double dt, std::vector<tf::Touch> touches) {
    auto start = Clock::now();
    engine_->Frame(dt, std::move(touches));
    auto end = Clock::now();
    lastFrame_ = end - start;
    lastFrameStart_ = start;
    paced_ = std::max(paced_, start) +
             std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(dt));
    std::this_thread::sleep_until(paced_);
  }

  tf::sim::ScriptRunner& Runner() { return *runner_; }
  tf::CloudServices& Cloud() { return *cloud_; }
  Clock::duration LastFrame() const { return lastFrame_; }
  Clock::time_point LastFrameStart() const { return lastFrameStart_; }
  int PlayerCount() const { return players_ + 1; }  // and the guest
  double SeedSeconds() const { return seedSeconds_; }

 private:
  std::filesystem::path dir_;
  std::string pgBase_, pgName_;
  int players_ = 0;
  double seedSeconds_ = 0;
  tf::GameTime time_;
  tf::TimerQueue timers_{time_};
  tf::MainThreadQueue posted_;
  tf::PlatformLog log_;
  std::unique_ptr<tf::DeviceServices> device_;
  tf::MemoryLocalStore store_;
  tf::SilentAudioDevice audio_;
  tf::ComponentRegistry registry_;
  // The service and the clients outlive the engine, whose scenes hold tasks waiting on them.
  std::unique_ptr<tf::cloud::Server> server_;
  std::unique_ptr<tf::CloudServices> cloud_;
  std::unique_ptr<tf::Engine> engine_;
  std::unique_ptr<tf::sim::ScriptRunner> runner_;
  Clock::time_point paced_;
  Clock::duration lastFrame_{};
  Clock::time_point lastFrameStart_;
};

// One world per storage for the whole process: seeding takes seconds. One that failed to start
// is not tried again by the next benchmark.
World& WorldOf(World::Kind kind) {
  static std::unique_ptr<World> worlds[2];
  static std::string failed[2];
  int i = static_cast<int>(kind);
  if (!failed[i].empty()) throw std::runtime_error(failed[i]);
  if (!worlds[i]) {
    try {
      worlds[i] = std::make_unique<World>(kind);
    } catch (const std::exception& e) {
      failed[i] = e.what();
      throw;
    }
  }
  return *worlds[i];
}

void BM_LeaderboardTapToRows(benchmark::State& state, World::Kind kind) {
  double longest = 0, rowsFrame = 0, wait = 0;
  try {
    World& w = WorldOf(kind);
    for (auto _ : state) {
      w.OpenProfile();
      if (w.Shown("LeatherBoardPannel"))
        return state.SkipWithError("the leaderboard is shown before the tap");
      // The tap: a press frame, then the release frame whose click starts the read.
      auto tap = Clock::now();
      w.Run({"click LeatherBoardButton"});
      Clock::duration longestFrame = w.LastFrame();
      while (!w.Shown("LeatherBoardPannel") || w.TextOf("LeatherboardRow1/NameText").empty()) {
        if (w.Shown("errorPannel")) return state.SkipWithError("the leaderboard read failed");
        if (Clock::now() - tap > std::chrono::duration<double>(kGiveUpSeconds))
          return state.SkipWithError("no rows after 15 s");
        w.Run({"frames 1"});
        longestFrame = std::max(longestFrame, w.LastFrame());
      }
      auto shown = w.LastFrameStart() + w.LastFrame();
      state.SetIterationTime(std::chrono::duration<double>(shown - tap).count());
      longest = std::max(longest, Ms(longestFrame));
      rowsFrame += Ms(w.LastFrame());
      wait += Ms(w.LastFrameStart() - tap);
    }
    if (w.TextOf("LeatherboardRankText").empty())
      return state.SkipWithError("the guest's own row is empty");
    state.counters["players"] = w.PlayerCount();
    state.counters["seed_s"] = w.SeedSeconds();
  } catch (const std::exception& e) {
    return state.SkipWithError(e.what());
  }
  double n = static_cast<double>(state.iterations());
  state.counters["longest_frame_ms"] = longest;
  state.counters["rows_frame_ms"] = rowsFrame / n;
  state.counters["wait_ms"] = wait / n;
}

size_t Collect(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// The leaderboard's answer read with libcurl on this thread, as the signed-in guest.
struct Answer {
  std::string body;
  double firstByteMs = 0, totalMs = 0;
};
// The whole ordered node, as an older service answers the game, or the page the game asks for.
constexpr const char* kWholeNode = "";
constexpr const char* kPage = "&limitToLast=10&rankOf=player-0";
Answer ReadAnswer(World& w, const char* page = kWholeNode) {
  Answer a;
  CURL* curl = curl_easy_init();
  std::string url = w.Cloud().BaseUrl() + "/v1/tree/Users?orderBy=TotalScoreEasy" + page;
  std::string authorization = "Authorization: Bearer " + w.Cloud().Auth().AccessToken();
  curl_slist* headers = curl_slist_append(nullptr, authorization.c_str());
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &a.body);
  CURLcode rc = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_off_t firstByte = 0, total = 0;
  curl_easy_getinfo(curl, CURLINFO_STARTTRANSFER_TIME_T, &firstByte);
  curl_easy_getinfo(curl, CURLINFO_TOTAL_TIME_T, &total);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  if (rc != CURLE_OK || status != 200)
    throw std::runtime_error("leaderboard read: curl " + std::to_string(rc) + ", status " +
                             std::to_string(status));
  a.firstByteMs = static_cast<double>(firstByte) / 1000;
  a.totalMs = static_cast<double>(total) / 1000;
  return a;
}

void BM_LeaderboardAnswer(benchmark::State& state, World::Kind kind, const char* page) {
  double firstByte = 0, transfer = 0;
  size_t bytes = 0;
  try {
    World& w = WorldOf(kind);
    for (auto _ : state) {
      Answer a = ReadAnswer(w, page);
      state.SetIterationTime(a.totalMs / 1000);
      firstByte += a.firstByteMs;
      transfer += a.totalMs - a.firstByteMs;
      bytes = a.body.size();
    }
  } catch (const std::exception& e) {
    return state.SkipWithError(e.what());
  }
  double n = static_cast<double>(state.iterations());
  state.counters["first_byte_ms"] = firstByte / n;
  state.counters["transfer_ms"] = transfer / n;
  state.counters["answer_MB"] = static_cast<double>(bytes) / 1e6;
}

void BM_LeaderboardParse(benchmark::State& state, World::Kind kind) {
  std::string body;
  try {
    body = ReadAnswer(WorldOf(kind)).body;
  } catch (const std::exception& e) {
    return state.SkipWithError(e.what());
  }
  for (auto _ : state) {
    tf::Json j = tf::Json::parse(body, nullptr, false);
    if (j.is_discarded()) return state.SkipWithError("the answer is not JSON");
    benchmark::DoNotOptimize(j);
  }
  state.counters["answer_MB"] = static_cast<double>(body.size()) / 1e6;
}

// Registered at start-up: the PostgreSQL ones only when a cluster is named.
[[maybe_unused]] const bool kRegistered = [] {
  std::vector<std::pair<const char*, World::Kind>> kinds = {{"sqlite", World::Kind::Sqlite}};
  if (const char* pg = std::getenv("TILEFALL_CLOUD_TEST_PG"); pg && *pg)
    kinds.emplace_back("postgresql", World::Kind::Postgresql);
  for (auto [name, kind] : kinds) {
    std::string suffix = std::string("/") + name;
    benchmark::RegisterBenchmark(("BM_LeaderboardTapToRows" + suffix).c_str(),
                                 BM_LeaderboardTapToRows, kind)
        ->UseManualTime()
        ->Iterations(5)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_LeaderboardPageAnswer" + suffix).c_str(),
                                 BM_LeaderboardAnswer, kind, kPage)
        ->UseManualTime()
        ->Iterations(5)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_LeaderboardAnswer" + suffix).c_str(), BM_LeaderboardAnswer,
                                 kind, kWholeNode)
        ->UseManualTime()
        ->Iterations(5)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_LeaderboardParse" + suffix).c_str(), BM_LeaderboardParse,
                                 kind)
        ->UseRealTime()
        ->Iterations(5)
        ->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace
