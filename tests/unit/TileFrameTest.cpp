// The tiles' falling frame (tiles stand still in it, the physics world keeps its bodies in its
// coordinates) against tiles that move themselves in a world of world coordinates: played
// through the same touches, both give the same collision starts in the same order, the same
// point-query answers in the same order, the same tile positions and the same game.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "EngineHarness.h"
#include "Scripts/GameComponents.h"
#include "Scripts/GameController.h"
#include "Scripts/TilesScripts/OverlapDetector.h"
#include "platform/physics/BoxCollider2D.h"
#include "platform/physics/Physics2D.h"
#include "platform/ui/Widgets.h"
#include "tools/chart/SongSceneBuilder.h"

namespace tf {
namespace {

using test::kFrame;

// Writes every collision start its object hears into the run's transcript.
class StartProbe : public Component {
 public:
  static void Reflect(TypeBuilder<StartProbe>&) {}
  void OnCollisionStart(GameObject& other) override {
    transcript->push_back("start " + gameObject->Path() + " <- " + other.Path());
  }
  std::vector<std::string>* transcript = nullptr;
};

// One song scene on the headless engine, over the built assets, framed or not.
struct PlayedScene {
  PlayedScene(const std::string& file, bool framed) {
    RegisterGameComponents(harness.registry);
    harness.registry.Register<StartProbe>("StartProbe");
    engine = &harness.engine();
    engine->Physics().UseFrames(framed);
    engine->LoadSceneFileNow(file, 1);
    Scene& scene = *engine->ActiveScene();
    controller = scene.FindObjectOfType<GameController>();
    for (BoxCollider2D* c : scene.FindObjectsOfType<BoxCollider2D>()) {
      auto probe = std::make_unique<StartProbe>();
      probe->transcript = &transcript;
      c->gameObject->AddComponent(std::move(probe));
    }
    tiles = scene.FindObjectsOfType<OverlapDetector>();
    for (OverlapDetector* t : tiles) ids.push_back(scene.IdOf(t->gameObject));
  }

  void Frame(double dt, const std::vector<Touch>& touches) {
    engine->Frame(dt, touches);
    ++frames;
    // The point query over the play field: lane middles, lane edges, between the lanes.
    for (float x : {-3.0f, -2.0f, -1.95f, -1.0f, 0.0f, 1.0f, 2.0f, 3.0f})
      for (float y : {-7.5f, -5.0f, -3.2f, -2.45f, -1.0f, 0.5f, 3.0f, 6.0f}) {
        std::string answer = "query " + std::to_string(x) + " " + std::to_string(y) + ":";
        for (BoxCollider2D* c : engine->Physics().OverlapPointAll({x, y}))
          answer += " " + c->gameObject->Path();
        transcript.push_back(answer);
      }
    for (const char* name : {"ScoreText", "PerfectText", "GameOverReasonText"})
      if (GameObject* o = engine->ActiveScene()->FindAny(name))
        transcript.push_back(std::string(name) + " " + o->GetComponent<Text>()->text);
    transcript.push_back("frame " + std::to_string(frames) +
                         (controller->gameOver ? " stopped" : " running"));
  }

  // The largest distance between a tile on or near the play field here and the same tile in
  // the other run. Far above it positions of hundreds of units round to thousandths; the
  // tiles that come down from there bring some of that along.
  float Distance(const PlayedScene& other) const {
    float most = 0;
    for (size_t i = 0; i < ids.size() && i < other.ids.size(); ++i) {
      GameObject* mine = engine->ActiveScene()->Resolve(ids[i]);
      GameObject* theirs = other.engine->ActiveScene()->Resolve(other.ids[i]);
      if (!mine != !theirs) return 1e9f;
      if (!mine) continue;
      Vec3 a = mine->transform.Position(), b = theirs->transform.Position();
      if (std::abs(a.y) > 12 && std::abs(b.y) > 12) continue;
      most = std::max({most, std::abs(a.x - b.x), std::abs(a.y - b.y)});
    }
    return most;
  }

  test::EngineHarness harness{TILEFALL_BUILT_ASSETS};
  Engine* engine = nullptr;
  GameController* controller = nullptr;
  std::vector<OverlapDetector*> tiles;  // at the start
  std::vector<ObjectId> ids;            // of the tiles' objects
  std::vector<std::string> transcript;
  int frames = 0;
};

// Screen pixels of a world point (camera of size 8 on a 1080 x 2160 screen).
Vec2 Screen(float x, float y) {
  return {540 + 135 * x, 1080 + 135 * y};
}

// Fingers 0-3 tap their lanes at the judgement line now and then, finger 1 sometimes holds
// for a second, finger 4 swipes up and down in lane 2, finger 5 lands on the edge between
// lanes 0 and 1; a failed game is continued. Every touch begins and ends on frames of its own.
std::vector<Touch> TouchesOf(int frame) {
  std::vector<Touch> touches;
  const int periods[4] = {23, 37, 29, 31};
  for (int lane = 0; lane < 4; ++lane) {
    int length = lane == 1 && (frame / periods[lane]) % 3 == 0 ? 60 : 2;
    int phase = frame % periods[lane];
    if (phase > length) continue;
    Vec2 p = Screen(-3.0f + 2.0f * static_cast<float>(lane), -2.45f);
    touches.push_back({lane, p,
                       phase == 0        ? TouchPhase::Began
                       : phase == length ? TouchPhase::Ended
                                         : TouchPhase::Stationary});
  }
  int swipe = frame % 41;
  if (swipe <= 3) {
    Vec2 p = Screen(1, -2.0f);
    p.y += static_cast<float>(swipe) * ((frame / 41) % 2 ? 12.0f : -12.0f);
    touches.push_back({4, p,
                       swipe == 0   ? TouchPhase::Began
                       : swipe == 3 ? TouchPhase::Ended
                                    : TouchPhase::Moved});
  }
  int edge = frame % 53;
  if (edge <= 1)
    touches.push_back({5, Screen(-2, -1), edge == 0 ? TouchPhase::Began : TouchPhase::Ended});
  return touches;
}

// Two answers of one point query that differ only by colliders whose edge is within rounding of
// the point: the two ways add up a tile's fall in other steps (the tile's own position, or its
// place in the frame plus the frame's), so a point on an edge may fall on either side.
bool OnAnEdge(const PlayedScene& a, const PlayedScene& b, const std::string& lineA,
              const std::string& lineB) {
  if (!lineA.starts_with("query ") || !lineB.starts_with("query ")) return false;
  std::istringstream inA(lineA.substr(6)), inB(lineB.substr(6));
  float x = 0, y = 0;
  std::string colon;
  inA >> x >> y >> colon;
  inB >> colon >> colon >> colon;
  std::vector<std::string> namesA, namesB;
  for (std::string n; inA >> n;) namesA.push_back(n);
  for (std::string n; inB >> n;) namesB.push_back(n);
  auto nearEdge = [&](const PlayedScene& run, const std::string& path) {
    GameObject* o = run.engine->ActiveScene()->FindAny(path);
    auto* c = o ? o->GetComponent<BoxCollider2D>() : nullptr;
    if (!c) return false;
    Vec3 p = o->transform.Position(), s = o->transform.LossyScale();
    float cx = p.x + c->offset.x * s.x, cy = p.y + c->offset.y * s.y;
    float hx = std::abs(c->size.x * s.x) / 2, hy = std::abs(c->size.y * s.y) / 2;
    float edge = std::min({std::abs(x - (cx - hx)), std::abs(x - (cx + hx)),
                           std::abs(y - (cy - hy)), std::abs(y - (cy + hy))});
    return edge < 5e-3f;
  };
  std::vector<std::string> keptA, keptB;
  for (auto& n : namesA)
    if (!nearEdge(a, n)) keptA.push_back(n);
  for (auto& n : namesB)
    if (!nearEdge(b, n)) keptB.push_back(n);
  return keptA == keptB;
}

// Plays both runs side by side and compares them after every frame. Returns the number of
// collision starts seen.
int PlayBoth(const std::string& file, int frames, double dt = kFrame) {
  PlayedScene world(file, false), framed(file, true);
  EXPECT_FALSE(framed.tiles.empty()) << file;
  EXPECT_EQ(world.engine->Physics().Frame(), nullptr);
  EXPECT_NE(framed.engine->Physics().Frame(), nullptr);
  for (PlayedScene* r : {&world, &framed}) r->controller->StartGame();
  int starts = 0;
  for (int f = 0; f < frames; ++f) {
    for (PlayedScene* r : {&world, &framed}) {
      if (r->controller->AdPannel && r->controller->AdPannel->activeSelf())
        r->controller->ResumeGame();
      r->Frame(dt, TouchesOf(f));
    }
    size_t i = 0;
    while (i < world.transcript.size() && i < framed.transcript.size() &&
           (world.transcript[i] == framed.transcript[i] ||
            OnAnEdge(world, framed, world.transcript[i], framed.transcript[i])))
      ++i;
    if (i < world.transcript.size() || i < framed.transcript.size())
      ADD_FAILURE() << file << " frame " << f << ": moving themselves "
                    << (i < world.transcript.size() ? world.transcript[i] : "(end)") << ", framed "
                    << (i < framed.transcript.size() ? framed.transcript[i] : "(end)");
    bool same = i == world.transcript.size() && i == framed.transcript.size();
    for (const auto& line : world.transcript) starts += line.starts_with("start ");
    world.transcript.clear();
    framed.transcript.clear();
    float apart = world.Distance(framed);
    EXPECT_LT(apart, 5e-3f) << file << " frame " << f;
    if (!same || apart >= 5e-3f || world.engine->Scenes().HasPending()) break;
  }
  return starts;
}

TEST(TileFrame, PlaysTheTestScenesAsTilesThatMoveThemselves) {
  int starts = 0;
  for (const char* name : {"bands", "continue", "hold", "routing", "swipe", "lasttile", "pause",
                           "keyswipe", "stars-hard.3"})
    starts += PlayBoth(std::string(TILEFALL_FIXTURES_DIR) + "/" + name + ".json", 900);
  // Tiles failed at the bottom, and flying swipe tiles crossed their neighbours.
  EXPECT_GT(starts, 5);
}

TEST(TileFrame, PlaysSongsAsTilesThatMoveThemselves) {
  int starts = 0;
  for (int song : {1, 9, 17, 24})
    starts += PlayBoth(
        std::string(TILEFALL_BUILT_ASSETS) + "/scenes/Song" + std::to_string(song) + ".json", 1800);
  EXPECT_GT(starts, 5);
}

TEST(TileFrame, PlaysAtOtherFrameRatesAsTilesThatMoveThemselves) {
  // Falls of less than Box2D's margin a frame (a body is not moved in its tree every frame),
  // and long frames.
  PlayBoth(std::string(TILEFALL_BUILT_ASSETS) + "/scenes/Song1.json", 2400, 1.0 / 144);
  PlayBoth(std::string(TILEFALL_FIXTURES_DIR) + "/continue.json", 300, 1.0 / 24);
}

// A chart whose chords reach the bottom unplayed: several tiles start touching the boundary
// in one step, and the failure banner shows the reason of the last one told.
Json ChordsChart() {
  Json notes = Json::array();
  auto add = [&](double time, int lane, const char* kind) {
    Json n = {{"time", time}, {"lane", lane}};
    if (std::string(kind) == "hold") {
      n["kind"] = "hold";
      n["upScore"] = 2;
    } else if (std::string(kind) == "swipe") {
      n["kind"] = "swipe";
      n["directions"] = Json::array({"up"});
    }
    notes.push_back(n);
  };
  add(1.0, 0, "tap");
  add(1.0, 1, "hold");
  add(1.0, 2, "swipe");
  add(1.0, 3, "tap");
  add(2.5, 3, "hold");
  add(2.5, 0, "tap");
  add(2.52, 1, "tap");
  Json last = {{"time", 5.0}, {"lane", 2}, {"last", true}};
  Json final = {{"time", 5.5}, {"lane", 1}, {"final", true}};
  notes.push_back(last);
  notes.push_back(final);
  return {{"title", "Chords"}, {"notes", notes}};
}

TEST(TileFrame, DeliversTheStartsOfOneStepInTheOrderOfTilesThatMoveThemselves) {
  test::TempDir dir;
  std::ifstream in(std::string(TILEFALL_BUILT_ASSETS) + "/templates/SongScene.json");
  Json scene = chart::BuildSongScene(chart::ParseChart(ChordsChart(), true), Json::parse(in),
                                     "songs/song1.ogg", 1);
  std::string file = dir.Write("Chords.json", scene.dump());
  for (bool framed : {false, true}) {
    PlayedScene run(file, framed);
    run.controller->StartGame();
    std::vector<std::string> starts;
    for (int f = 0; f < 600 && starts.size() < 8; ++f) {
      if (run.controller->AdPannel && run.controller->AdPannel->activeSelf())
        run.controller->ResumeGame();
      run.Frame(kFrame, {});
      for (auto& line : run.transcript)
        if (line.starts_with("start Enemy")) starts.push_back(line);
      run.transcript.clear();
    }
    // The contacts of one step from the later tile down, so the first tile's reason is told
    // last; again after the continue.
    std::vector<std::string> chord = {"start Enemy <- Tiles/Tile4",
                                      "start Enemy <- Tiles/Tile3/Swipe",
                                      "start Enemy <- Tiles/Tile2", "start Enemy <- Tiles/Tile1"};
    std::vector<std::string> twice = chord;
    twice.insert(twice.end(), chord.begin(), chord.end());
    EXPECT_EQ(starts, twice) << (framed ? "framed" : "world");
  }
}

TEST(TileFrame, KeepsTheQueryOrderOfOverlappingTilesWhileTheyFall) {
  // The overlap fixture's stacks: the order at the scene's start (which a world of world
  // coordinates also gives while nothing moves) stays while the tiles fall in their frame.
  PlayedScene run(std::string(TILEFALL_FIXTURES_DIR) + "/overlap.json", true);
  struct Probe {
    float x, y;  // relative to Tile1's start at (-3, -2.45)
    std::vector<std::string> order;
  };
  std::vector<Probe> probes = {{0, 1.45f, {}}, {2, 0.95f, {}}, {4, 0.95f, {}}, {6, 0.95f, {}}};
  GameObject& tile1 = *run.engine->ActiveScene()->FindAny("Tiles/Tile1");
  auto order = [&](const Probe& p) {
    Vec3 at = tile1.transform.Position();
    std::vector<std::string> names;
    for (BoxCollider2D* c : run.engine->Physics().OverlapPointAll({at.x + p.x, at.y + p.y}))
      names.push_back(c->gameObject->Path());
    return names;
  };
  run.Frame(0, {});
  for (auto& p : probes) p.order = order(p);
  EXPECT_EQ(probes[0].order,
            (std::vector<std::string>{"Tiles/Tile7", "Tiles/Tile4", "Tiles/Tile1"}));
  EXPECT_EQ(probes[1].order, (std::vector<std::string>{"Tiles/Tile8", "Tiles/Tile2"}));
  EXPECT_EQ(probes[3].order, (std::vector<std::string>{"Tiles/Tile3", "Tiles/Tile9"}));
  run.controller->StartGame();
  for (int f = 0; f < 20; ++f) {
    run.Frame(kFrame, {});
    for (auto& p : probes) EXPECT_EQ(order(p), p.order) << "frame " << f;
  }
  EXPECT_LT(tile1.transform.Position().y, -4.5f);
}

TEST(TileFrame, ATileThatDoesNotFallInAFrameKeepsItsPlace) {
  PlayedScene run(std::string(TILEFALL_FIXTURES_DIR) + "/continue.json", true);
  run.controller->StartGame();
  OverlapDetector* held = run.tiles[1];
  Vec3 before = held->transform().Position();
  Vec3 other = run.tiles[0]->transform().Position();
  held->enabled = false;
  run.Frame(0.25, {});
  EXPECT_NEAR(held->transform().Position().y, before.y, 1e-5);
  EXPECT_NEAR(run.tiles[0]->transform().Position().y, other.y - 2, 1e-5);
  held->enabled = true;
  run.Frame(0.25, {});
  EXPECT_NEAR(held->transform().Position().y, before.y - 2, 1e-5);
  EXPECT_NEAR(run.tiles[0]->transform().Position().y, other.y - 4, 1e-5);
}

TEST(TileFrame, AFrameDestroyedDuringTheGameIsLetGo) {
  PlayedScene run(std::string(TILEFALL_FIXTURES_DIR) + "/continue.json", true);
  run.controller->StartGame();
  run.Frame(kFrame, {});
  Scene& scene = *run.engine->ActiveScene();
  scene.Destroy(scene.FindAny("Tiles"), 0);
  run.Frame(kFrame, {});
  run.Frame(kFrame, {});
  EXPECT_EQ(run.engine->Physics().Frame(), nullptr);
  EXPECT_TRUE(run.engine->Physics().OverlapPointAll({-3, -2.45f}).empty());
}

}  // namespace
}  // namespace tf
