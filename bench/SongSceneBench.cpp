// A song scene of 1,000 tiles: one engine frame during play, and loading the scene.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Scripts/GameController.h"
#include "Scripts/TilesScripts/OverlapDetector.h"
#include "bench/BenchWorld.h"
#include "platform/engine/Engine.h"
#include "tools/chart/SongSceneBuilder.h"

namespace {

constexpr int kTiles = 1000;
constexpr double kFrame = 1.0 / 60;

// 1,000 notes over the four lanes: mostly taps, every tenth a hold and every tenth a swipe.
// One note every 0.2 s keeps each lane's tiles 6.4 units apart, clear of each other.
tf::Json ChartOf(int notes) {
  tf::Json list = tf::Json::array();
  static const char* kDirections[] = {"left", "right", "up", "down"};
  for (int i = 0; i < notes; ++i) {
    tf::Json n = {{"time", 1.5 + 0.2 * i}, {"lane", i % 4}};
    if (i < notes - 2 && i % 10 == 3) {
      n["kind"] = "hold";
      n["upScore"] = 1;
    } else if (i < notes - 2 && i % 10 == 7) {
      n["kind"] = "swipe";
      n["directions"] = tf::Json::array({kDirections[(i / 10) % 4]});
    }
    if (i == notes - 2) n["last"] = true;
    if (i == notes - 1) n["final"] = true;
    list.push_back(n);
  }
  return {{"title", "Benchmark"}, {"artist", "Tilefall"}, {"bpm", 150}, {"notes", list}};
}

// A file that is removed when the process ends.
struct TempFile {
  std::string path;
  ~TempFile() {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
  }
};

// The song scene file, made once per process with the chart tool.
const std::string& SongScenePath() {
  static const TempFile file = [] {
    std::ifstream in(std::string(TILEFALL_ASSETS_DIR) + "/templates/SongScene.json");
    tf::Json sceneTemplate = tf::Json::parse(in);
    tf::Json scene = tf::chart::BuildSongScene(tf::chart::ParseChart(ChartOf(kTiles)),
                                               sceneTemplate, "songs/song1.wav", 1);
    std::string path = (std::filesystem::temp_directory_path() /
                        ("tilefall-bench-" + std::to_string(getpid()) + ".json"))
                           .string();
    std::ofstream(path) << scene.dump();
    return TempFile{path};
  }();
  return file.path;
}

using World = tf::bench::BenchWorld;

// `framed`: the tiles stand still in their scrolling frame (the game's way); otherwise every
// tile moves itself and the physics world moves every tile's body (for comparison).
void SongSceneFrame(benchmark::State& state, bool framed) {
  World w;
  w.engine.Physics().UseFrames(framed);
  w.engine.LoadSceneFileNow(SongScenePath(), 1);
  tf::Scene& scene = *w.engine.ActiveScene();
  auto* controller = scene.FindObjectOfType<tf::GameController>();
  controller->StartGame();
  if (scene.FindObjectsOfType<tf::OverlapDetector>().size() != kTiles)
    return state.SkipWithError("the scene does not have 1,000 tiles");

  // Tiles fall 8 units a second; putting them (and the frame they fall in) back every second
  // keeps all of them alive and above the bottom edge, so every frame does the same work.
  tf::Transform& field = scene.FindAny("Tiles")->transform;
  std::vector<std::pair<tf::Transform*, tf::Vec3>> start{{&field, field.localPosition}};
  for (auto* t : field.Children()) start.emplace_back(t, t->localPosition);

  // Ten fingers on the lower half of the screen, below the tiles: one begins each frame, the
  // others are held still or move.
  std::vector<tf::Touch> touches(10);
  for (int f = 0; f < 10; ++f)
    touches[f] = {f, {100.0f + 90.0f * f, 300.0f + 20.0f * f}, tf::TouchPhase::Stationary};
  long long frame = 0;
  for (auto _ : state) {
    for (int f = 0; f < 10; ++f)
      touches[f].phase = f == frame % 10 ? tf::TouchPhase::Began
                         : f % 2         ? tf::TouchPhase::Moved
                                         : tf::TouchPhase::Stationary;
    touches[1].position.x = 190.0f + static_cast<float>(frame % 7);
    w.engine.Frame(kFrame, touches);
    if (++frame % 60 == 0) {
      state.PauseTiming();
      for (auto& [t, p] : start) t->localPosition = p;
      state.ResumeTiming();
    }
  }
  if (controller->gameOver) state.SkipWithError("the game ended during the run");
  if (scene.FindObjectsOfType<tf::OverlapDetector>().size() != kTiles)
    state.SkipWithError("tiles were destroyed during the run");
  state.counters["tiles"] = kTiles;
}
void BM_SongSceneFrame(benchmark::State& state) {
  SongSceneFrame(state, true);
}
BENCHMARK(BM_SongSceneFrame)->Unit(benchmark::kMicrosecond);
void BM_SongSceneFrameTilesMovingThemselves(benchmark::State& state) {
  SongSceneFrame(state, false);
}
BENCHMARK(BM_SongSceneFrameTilesMovingThemselves)->Unit(benchmark::kMicrosecond);

// Plays a real song from its scene like a player who hits every tile in the "Perfect!" band: one
// finger per lane taps, holds until the tile is gone, or swipes the way the tile accepts.
class AutoPlayer {
 public:
  explicit AutoPlayer(tf::Scene& scene) : scene_(scene) {
    for (auto* t : scene.FindObjectsOfType<tf::OverlapDetector>())
      tiles_.push_back(scene.IdOf(t->gameObject));
  }
  std::vector<tf::Touch> Touches() {
    std::vector<tf::Touch> out;
    for (int lane = 0; lane < 4; ++lane) {
      Finger& f = fingers_[lane];
      tf::GameObject* tile = f.tile ? scene_.Resolve(*f.tile) : nullptr;
      bool gone = !tile || tile->PendingDestroy();
      if (f.step == 0) {
        if (auto next = TileAtTheLine(lane)) {
          f = {next, 1, {}};
          tile = scene_.Resolve(*next);
          tf::Vec3 p = tile->transform.Position();
          f.at = {540 + 135 * p.x, 1080 + 135 * p.y};
          out.push_back({lane, f.at, tf::TouchPhase::Began});
          done_.push_back(next->value);
        }
        continue;
      }
      auto* detector = tile ? tile->GetComponent<tf::OverlapDetector>() : nullptr;
      if (detector && tile->tag == "SwipeTile" && f.step == 1) {
        float d = 40;
        f.at = f.at + (detector->IsUpSwipe      ? tf::Vec2{0, d}
                       : detector->IsDownSwipe  ? tf::Vec2{0, -d}
                       : detector->IsRightSwipe ? tf::Vec2{d, 0}
                                                : tf::Vec2{-d, 0});
        out.push_back({lane, f.at, tf::TouchPhase::Moved});
        f.step = 2;
      } else if (detector && tile->tag == "HoldTile" && !gone) {
        out.push_back({lane, f.at, tf::TouchPhase::Stationary});
      } else {
        out.push_back({lane, f.at, tf::TouchPhase::Ended});
        f = {};
      }
    }
    return out;
  }

 private:
  struct Finger {
    std::optional<tf::ObjectId> tile;
    int step = 0;
    tf::Vec2 at;
  };
  std::optional<tf::ObjectId> TileAtTheLine(int lane) {
    for (tf::ObjectId id : tiles_) {
      tf::GameObject* o = scene_.Resolve(id);
      if (!o || o->PendingDestroy()) continue;
      tf::Vec3 p = o->transform.Position();
      if (std::abs(p.x - (-3.0f + 2.0f * static_cast<float>(lane))) > 0.5f) continue;
      if (p.y < -3.0f || p.y > -1.9f) continue;
      if (std::find(done_.begin(), done_.end(), id.value) != done_.end()) continue;
      return id;
    }
    return std::nullopt;
  }
  tf::Scene& scene_;
  std::vector<tf::ObjectId> tiles_;
  std::vector<uint64_t> done_;
  Finger fingers_[4];
};

// Every frame of a whole song at 120 frames a second, played to its results (the time of the
// engine's frame only; a song that ends starts again). Arguments: the song, and 1 for tiles in
// their frame or 0 for tiles that move themselves.
void BM_WholeSongFrame(benchmark::State& state) {
  World w;
  w.engine.Physics().UseFrames(state.range(1) != 0);
  std::string file =
      std::string(TILEFALL_ASSETS_DIR) + "/scenes/Song" + std::to_string(state.range(0)) + ".json";
  std::unique_ptr<AutoPlayer> player;
  tf::GameController* controller = nullptr;
  auto begin = [&] {
    w.engine.LoadSceneFileNow(file, static_cast<int>(state.range(0)));
    controller = w.engine.ActiveScene()->FindObjectOfType<tf::GameController>();
    controller->StartGame();
    player = std::make_unique<AutoPlayer>(*w.engine.ActiveScene());
  };
  begin();
  std::vector<double> times;
  long long failures = 0, songs = 0;
  for (auto _ : state) {
    std::vector<tf::Touch> touches = player->Touches();
    auto t0 = std::chrono::steady_clock::now();
    w.engine.Frame(1.0 / 120, std::move(touches));
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.SetIterationTime(seconds);
    times.push_back(seconds);
    if (controller->AdPannel && controller->AdPannel->activeSelf()) {
      ++failures;
      controller->ResumeGame();
    }
    if (controller->GameOverPannel && controller->GameOverPannel->activeSelf()) {
      ++songs;
      begin();
    }
  }
  std::sort(times.begin(), times.end());
  if (!times.empty()) {
    state.counters["p99_us"] = times[times.size() * 99 / 100] * 1e6;
    state.counters["p999_us"] = times[times.size() * 999 / 1000] * 1e6;
    state.counters["longest_us"] = times.back() * 1e6;
  }
  state.counters["songs"] = static_cast<double>(songs);
  state.counters["failures"] = static_cast<double>(failures);
}
BENCHMARK(BM_WholeSongFrame)
    ->Args({1, 1})
    ->Args({18, 1})
    ->Args({18, 0})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

void BM_SongSceneLoad(benchmark::State& state) {
  World w;
  const std::string& path = SongScenePath();
  const std::string empty = path + ".empty.json";
  std::ofstream(empty) << R"({"objects": []})";
  for (auto _ : state) {
    // The previous song ends as it does in the game, after a frame, and is not measured.
    state.PauseTiming();
    w.engine.Frame(kFrame, {});
    w.engine.LoadSceneFileNow(empty, 0);
    state.ResumeTiming();
    // Reading, building and starting the scene.
    w.engine.LoadSceneFileNow(path, 1);
  }
  state.counters["objects"] = static_cast<double>(w.engine.ActiveScene()->Objects().size());
  std::filesystem::remove(empty);
}
BENCHMARK(BM_SongSceneLoad)->Unit(benchmark::kMillisecond);

}  // namespace
