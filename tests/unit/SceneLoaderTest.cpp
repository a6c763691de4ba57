// Scene files that cannot be used are refused with one message naming the file, the object and
// the field, and a refused load leaves the running scene alone.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "EngineHarness.h"
#include "platform/scene/SceneLoader.h"

namespace tf {
namespace {

using test::EngineHarness;

// It offers one field for each kind of value the fixtures try: a number, an object, a component
// and a list of objects. `updates` is not reflected, so a scene file cannot set it and it counts
// frames alone.
class Probe : public Component {
 public:
  static void Reflect(TypeBuilder<Probe>& t) {
    // These names are what scene files use and what error messages repeat, as in 'Probe.count'.
    // Renaming one breaks the fixtures.
    t.Field("count", &Probe::count);
    t.Field("target", &Probe::target);
    t.Field("partner", &Probe::partner);
    t.Field("targets", &Probe::targets);
  }
  void Update() override { ++updates; }
  int count = 0;
  GameObject* target = nullptr;
  Probe* partner = nullptr;
  std::vector<GameObject*> targets;
  int updates = 0;
};

std::string Fixture(const std::string& name) {
  return std::string(TILEFALL_TEST_DATA) + "/scenes/" + name;
}

// A null faultyFile means that the fault is in `file` itself. Each text in `mentions` must appear
// somewhere in the message, in any order.
struct BadSceneCase {
  const char* file;
  const char* faultyFile;  // where the fault is, when another file includes it
  std::vector<std::string> mentions;
};
void PrintTo(const BadSceneCase& c, std::ostream* os) {
  *os << c.file;
}

class BadScene : public ::testing::TestWithParam<BadSceneCase> {
 protected:
  // The type has to be registered before a load, or scenes using Probe would be refused for an
  // unknown component type instead of the fault under test.
  void SetUp() override { h.registry.Register<Probe>("Probe"); }
  EngineHarness h;
};

TEST_P(BadScene, IsRefusedWithOneMessageThatSaysWhereAndWhat) {
  const BadSceneCase& c = GetParam();
  const std::string faulty = Fixture(c.faultyFile ? c.faultyFile : c.file);
  try {
    SceneLoader::LoadFile(h.engine(), h.registry, 1, Fixture(c.file));
    FAIL() << "loaded";
  } catch (const SceneError& e) {
    const std::string message = e.what();
    // rfind with position 0 looks at the start alone, so this asks that the message begin with the
    // faulty file's full path. For "WithBrokenPart.json" that is the included file and not the one
    // being loaded.
    EXPECT_EQ(message.rfind(faulty + ": ", 0), 0u) << message;
    for (auto& m : c.mentions)
      EXPECT_NE(message.find(m), std::string::npos) << "'" << m << "' missing from: " << message;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, BadScene,
    ::testing::Values(
        BadSceneCase{"NotJson.json", nullptr, {"not valid JSON", "line 3"}},
        BadSceneCase{"Absent.json", nullptr, {"cannot be read"}},
        BadSceneCase{"UnknownComponent.json",
                     nullptr,
                     {"object 'Player'", "unknown component type 'Jetpack'"}},
        BadSceneCase{"UnknownField.json",
                     nullptr,
                     {"object 'Board/Tile'", "field 'BoxCollider2D.sise'", "unknown field"}},
        BadSceneCase{
            "UnknownObjectKey.json", nullptr, {"object 'Crate'", "field 'positon'", "unknown key"}},
        BadSceneCase{
            "WrongValue.json",
            nullptr,
            {"object 'Counter'", "field 'Probe.count'", "expected a whole number", "\"three\""}},
        BadSceneCase{"MissingReference.json",
                     nullptr,
                     {"object 'Holder'", "field 'Probe.target'", "missing object 'Nowhere'"}},
        BadSceneCase{"MissingInList.json",
                     nullptr,
                     {"object 'Shelf/Holder'", "field 'Probe.targets'", "missing object 'Ghost'"}},
        BadSceneCase{"WrongComponentReference.json",
                     nullptr,
                     {"object 'Holder'", "field 'Probe.partner'", "'Crate'",
                      "no component of the required type"}},
        // Found by the scene loader fuzzer: a name of another type threw out of the loader.
        BadSceneCase{"NameNotText.json", nullptr, {"\"name\" must be a text"}},
        BadSceneCase{"WithBrokenPart.json",
                     "BrokenPart.json",
                     {"object 'Part'", "field 'Probe.count'", "expected a whole number"}}),
    [](const auto& info) {
      // gtest allows just letters, digits and underscores in a test name, so the extension is cut
      // off: "NotJson.json" becomes "NotJson".
      std::string name = info.param.file;
      return name.substr(0, name.find('.'));
    });

TEST(SceneLoad, ResolvesReferencesBetweenObjects) {
  EngineHarness h;
  h.registry.Register<Probe>("Probe");
  h.engine().LoadSceneFileNow(Fixture("Valid.json"), 1);
  Scene& scene = *h.engine().ActiveScene();
  auto* holder = scene.FindAny("Holder")->GetComponent<Probe>();
  GameObject* crate = scene.FindAny("Crate");
  EXPECT_EQ(holder->count, 3);
  // Pointers are compared, so a copy of the crate with equal values would not do.
  EXPECT_EQ(holder->target, crate);
  EXPECT_EQ(holder->partner, crate->GetComponent<Probe>());
  EXPECT_EQ(holder->targets, std::vector<GameObject*>{crate});
}

TEST(SceneLoad, ARefusedSceneLeavesTheRunningSceneAsItWas) {
  EngineHarness h;
  h.registry.Register<Probe>("Probe");
  h.engine().LoadSceneFileNow(Fixture("Valid.json"), 1);
  // The address is kept so that the check after the refusal can tell the same scene from a new one
  // loaded in its place.
  Scene* running = h.engine().ActiveScene();
  h.Frames(2);
  // The refused load asks for index 2, so an active index still at 1 shows that not even the
  // number was taken over.
  EXPECT_THROW(h.engine().LoadSceneFileNow(Fixture("MissingReference.json"), 2), SceneError);
  ASSERT_EQ(h.engine().ActiveScene(), running);
  EXPECT_EQ(h.engine().Scenes().ActiveSceneIndex(), 1);
  h.Frames(3);
  // Two frames before the refusal and three after it make 5. A restarted scene would show 3, and
  // one that had stopped running 2.
  EXPECT_EQ(running->FindAny("Crate")->GetComponent<Probe>()->updates, 5);
}

}  // namespace
}  // namespace tf
