// Scene objects: destruction at the end of the frame, and the lookups by name, path and type that
// see active objects only.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "EngineHarness.h"

namespace tf {
namespace {

using test::EngineHarness;
using test::ObjectJson;
using test::SceneJson;

// Shared by the markers of a test, so it records their updates in the order in which they ran.
std::vector<std::string> updates;

// Notes its updates; destroys an object from its Update when told to.
class Marker : public Component {
 public:
  static void Reflect(TypeBuilder<Marker>& t) { t.Field("label", &Marker::label); }
  void Update() override {
    updates.push_back(label);
    // The pointer is cleared after use, so the destroy is requested once and later updates don't
    // touch an object that may be gone.
    if (destroyInUpdate) {
      Destroy(destroyInUpdate, destroyDelay);
      destroyInUpdate = nullptr;
    }
  }
  void Tick() { ++ticks; }
  // Never ends by itself; it stops only when its component goes. The wait comes before the call,
  // so the first tick is due after one second and not at once.
  Routine TickEverySecond() {
    while (true) {
      co_await WaitForSeconds{1};
      Tick();
    }
  }
  std::string label;
  GameObject* destroyInUpdate = nullptr;
  double destroyDelay = 0;
  int ticks = 0;
};

// A second type for the type lookups.
class Beacon : public Component {
 public:
  static void Reflect(TypeBuilder<Beacon>&) {}
};

Json MarkerJson(const std::string& label) {
  return {{"type", "Marker"}, {"label", label}};
}

class SceneFixture : public ::testing::Test {
 protected:
  // The list outlives each fixture, so entries of an earlier test must be cleared. Both types are
  // registered before a scene can name them.
  void SetUp() override {
    updates.clear();
    h.registry.Register<Marker>("Marker");
    h.registry.Register<Beacon>("Beacon");
  }
  EngineHarness h;
};

// ---- destruction ----

TEST_F(SceneFixture, AnObjectDestroyedInAnUpdateLastsUntilTheEndOfThatFrame) {
  h.Load("Destroy.json",
         SceneJson({ObjectJson("Killer", {MarkerJson("killer")}),
                    ObjectJson("Victim", {MarkerJson("victim")},
                               {{"children", {ObjectJson("Child", {MarkerJson("child")})}}}),
                    ObjectJson("Bystander", {MarkerJson("bystander")})}));
  GameObject& victim = h.Object("Victim");
  // Ids are kept because pointers dangle once the objects are freed. Resolve turns an id into the
  // object, or null when it is gone.
  const ObjectId victimId = h.scene().IdOf(&victim);
  const ObjectId childId = h.scene().IdOf(&h.Object("Victim/Child"));
  Marker* victimMarker = victim.GetComponent<Marker>();
  bool checkedDuringFrame = false;
  // Runs after every Update of the frame, before the end of the frame.
  h.engine().SetRenderer([&](Scene& s) {
    // The checks suit only the frame of the destruction. In the next one the victim is freed and
    // `victim` may no longer be used.
    if (checkedDuringFrame) return;
    checkedDuringFrame = true;
    EXPECT_EQ(s.Resolve(victimId), &victim) << "gone before the end of the frame";
    EXPECT_EQ(victim.GetComponent<Marker>(), victimMarker);
    EXPECT_TRUE(victim.PendingDestroy());
    EXPECT_TRUE(s.Resolve(childId)->PendingDestroy()) << "children go with their parent";
  });
  h.Get<Marker>("Killer").destroyInUpdate = &victim;
  const size_t objectsBefore = h.scene().Objects().size();

  h.Frames(1);
  // Without this, a renderer that was never called would let the checks inside it pass unseen.
  EXPECT_TRUE(checkedDuringFrame);
  EXPECT_EQ(h.scene().Resolve(victimId), nullptr);
  EXPECT_EQ(h.scene().Resolve(childId), nullptr);
  // Two fewer: the victim and its child, which was never destroyed by name.
  EXPECT_EQ(h.scene().Objects().size(), objectsBefore - 2);

  // Drops the entries of the frame just checked, so the list below holds one full frame without
  // the victim and its child.
  updates.clear();
  h.Frames(1);
  EXPECT_EQ(updates, (std::vector<std::string>{"killer", "bystander"}));
}

struct DelayedDestroyCase {
  const char* name;
  float scale;
  double delaySeconds;
  int framesBeforeGone;  // -1: never within 5 s
};
void PrintTo(const DelayedDestroyCase& c, std::ostream* os) {
  *os << c.name;
}

class DelayedDestroy : public SceneFixture,
                       public ::testing::WithParamInterface<DelayedDestroyCase> {};

// The loop counts the frames until the id no longer resolves. It gives up after 300, which is 5
// seconds at 60 frames a second, so the stopped-time case ends too.
TEST_P(DelayedDestroy, TheObjectGoesAtTheEndOfTheFrameInWhichTheDelayOfGameTimeEnds) {
  const DelayedDestroyCase& c = GetParam();
  h.Load("Delayed.json", SceneJson({ObjectJson("Victim", {MarkerJson("victim")})}));
  const ObjectId id = h.scene().IdOf(&h.Object("Victim"));
  h.time.SetTimeScale(c.scale);
  h.scene().Destroy(&h.Object("Victim"), c.delaySeconds);

  int frames = 0;
  while (h.scene().Resolve(id) && frames < 300) {
    // With a real delay the object must not be marked as going before its time, though its
    // destruction is already requested. A delay of 0 has no such waiting period.
    if (c.delaySeconds > 0) {
      EXPECT_FALSE(h.scene().Resolve(id)->PendingDestroy());
    }
    h.Frames(1);
    ++frames;
  }
  if (c.framesBeforeGone < 0) {
    EXPECT_NE(h.scene().Resolve(id), nullptr);
  } else {
    EXPECT_EQ(frames, c.framesBeforeGone);
  }
}

// The delay counts in scaled time. At scale 1, 0.5 s is 30 frames of 1/60 s. At 1.3 each frame
// brings about 0.0217 s, so 23 frames fall just short at 0.498 and the 24th completes the delay.
// At scale 0 no game time passes and the object stays.
INSTANTIATE_TEST_SUITE_P(Delays, DelayedDestroy,
                         ::testing::Values(DelayedDestroyCase{"Immediate", 1, 0, 1},
                                           DelayedDestroyCase{"HalfASecond", 1, 0.5, 30},
                                           DelayedDestroyCase{"HalfASecondSpedUp", 1.3f, 0.5, 24},
                                           DelayedDestroyCase{"StoppedTime", 0, 0.5, -1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SceneFixture, ADestroyedComponentsCallsAndRoutinesNeverRun) {
  h.Load("Calls.json", SceneJson({ObjectJson("Victim", {MarkerJson("victim")})}));
  Marker& marker = h.Get<Marker>("Victim");
  // Due after 0.5 s and, for the routine below, after 1 s. The object is destroyed in the first
  // frame, before either falls due.
  marker.Invoke(&Marker::Tick, 0.5);
  marker.StartRoutine(marker.TickEverySecond());
  h.scene().Destroy(marker.gameObject, 0);
  // `marker` refers to freed memory after this frame, so the checks below go through the scene
  // instead.
  h.Frames(1);
  ASSERT_EQ(h.scene().FindAny("Victim"), nullptr);
  EXPECT_EQ(h.scene().scheduler.PendingCount(), 0u);
  // 180 frames are 3 seconds, well past the times at which both the call and the routine would
  // have run.
  h.Frames(180);  // a use after free here shows under the address sanitizer
}

// ---- lookups ----

Json LookupScene() {
  // Two objects are named "Shared" under different parents, so a lookup by bare name must choose
  // by scene order. Changes to "Root" or "Panel" then show whether a child follows its parent's
  // state.
  return SceneJson({
      ObjectJson("Root", {{{"type", "Beacon"}}},
                 {{"children", {ObjectJson("Shared", {MarkerJson("root-shared")})}}}),
      ObjectJson("Panel", {}, {{"children", {ObjectJson("Shared", {MarkerJson("panel-shared")})}}}),
      ObjectJson("Hidden", {MarkerJson("hidden")}, {{"active", false}}),
      ObjectJson("Box", {MarkerJson("box")}),
      ObjectJson("Lid"),
  });
}

// `change` works on the loaded scene between two lookups of the same `path`. `expected` is a full
// path, which tells the two "Shared" objects apart where a name couldn't.
struct LookupCase {
  const char* name;
  std::function<void(Scene&)> change;  // between frames
  std::string path;
  std::string expected;  // the path of the object found, empty for none
};
void PrintTo(const LookupCase& c, std::ostream* os) {
  *os << c.name;
}

class Lookup : public SceneFixture, public ::testing::WithParamInterface<LookupCase> {};

TEST_P(Lookup, FindSeesActiveObjectsAfterEveryChange) {
  const LookupCase& c = GetParam();
  Scene& scene = h.Load("Lookup.json", LookupScene());
  // Looked up once before the change, as a component's Start would.
  (void)scene.Find(c.path);
  // Since the path was already looked up, an answer remembered from before the change would come
  // back stale and fail here.
  c.change(scene);
  // A destroyed object goes only at the end of a frame, so one has to pass before the second
  // lookup.
  h.Frames(1);
  GameObject* found = scene.Find(c.path);
  EXPECT_EQ(found ? found->Path() : "", c.expected);
}

void NoChange(Scene&) {}

INSTANTIATE_TEST_SUITE_P(
    Cases, Lookup,
    ::testing::Values(
        LookupCase{"ByName", NoChange, "Box", "Box"},
        LookupCase{"ByNameFirstInSceneOrder", NoChange, "Shared", "Root/Shared"},
        LookupCase{"ByPath", NoChange, "Panel/Shared", "Panel/Shared"},
        LookupCase{"ByPathOfAnotherParent", NoChange, "Box/Shared", ""},
        LookupCase{"InactiveObject", NoChange, "Hidden", ""},
        LookupCase{"Deactivated", [](Scene& s) { s.FindAny("Box")->SetActive(false); }, "Box", ""},
        LookupCase{"Reactivated", [](Scene& s) { s.FindAny("Hidden")->SetActive(true); }, "Hidden",
                   "Hidden"},
        LookupCase{"ParentDeactivated", [](Scene& s) { s.FindAny("Root")->SetActive(false); },
                   "Shared", "Panel/Shared"},
        LookupCase{"Destroyed", [](Scene& s) { s.Destroy(s.FindAny("Box"), 0); }, "Box", ""},
        LookupCase{"ParentDestroyed", [](Scene& s) { s.Destroy(s.FindAny("Panel"), 0); },
                   "Panel/Shared", ""},
        LookupCase{"MovedUnderAnotherParentOldPath",
                   [](Scene& s) {
                     // The move takes the object out of "Panel", so its old path must stop working
                     // even though the object is alive and active.
                     s.FindAny("Panel/Shared")->transform.SetParent(&s.FindAny("Lid")->transform);
                   },
                   "Panel/Shared", ""},
        LookupCase{"MovedUnderAnotherParentNewPath",
                   [](Scene& s) {
                     // The same move seen from the other side: the path under the new parent
                     // didn't exist at the first lookup, so a remembered miss must not last.
                     s.FindAny("Panel/Shared")->transform.SetParent(&s.FindAny("Lid")->transform);
                   },
                   "Lid/Shared", "Lid/Shared"},
        LookupCase{"MovedUnderAnInactiveParent",
                   [](Scene& s) {
                     // "Box" isn't switched off itself; it drops out because its new parent is
                     // inactive.
                     s.FindAny("Box")->transform.SetParent(&s.FindAny("Hidden")->transform);
                   },
                   "Box", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SceneFixture, FindObjectOfTypeSkipsInactiveObjectsAndFollowsChanges) {
  Scene& scene = h.Load("Lookup.json", LookupScene());
  // Gives the label of the first marker found, or an empty text if there is none.
  auto found = [&] {
    Marker* m = scene.FindObjectOfType<Marker>();
    return m ? m->label : "";
  };
  EXPECT_EQ(found(), "root-shared");
  ASSERT_NE(scene.FindObjectOfType<Beacon>(), nullptr);

  // No frame runs before the next lookups, so a change of the active state must count at once. It
  // also hides the only Beacon, which sits on "Root" itself.
  scene.FindAny("Root")->SetActive(false);
  EXPECT_EQ(found(), "panel-shared");
  EXPECT_EQ(scene.FindObjectOfType<Beacon>(), nullptr);

  scene.Destroy(scene.FindAny("Panel"), 0);
  // Unlike SetActive, destroying needs the end of a frame to take effect for certain.
  h.Frames(1);
  EXPECT_EQ(found(), "box");

  // "Hidden" comes before "Box" in the scene, so once active it becomes the first match in place
  // of "box".
  scene.FindAny("Hidden")->SetActive(true);
  EXPECT_EQ(found(), "hidden");

  std::vector<std::string> all;
  for (Marker* m : scene.FindObjectsOfType<Marker>()) all.push_back(m->label);
  // Of the four markers, "root-shared" is under an inactive parent and "panel-shared" was
  // destroyed with its own, which leaves these two in scene order.
  EXPECT_EQ(all, (std::vector<std::string>{"hidden", "box"}));
}

}  // namespace
}  // namespace tf
