// The 2D physics world under the scene: the point query over sensor boxes and the collision
// starts delivered to the components of both objects.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "EngineHarness.h"
#include "platform/physics/BoxCollider2D.h"
#include "platform/physics/Physics2D.h"

namespace tf {
namespace {

using test::EngineHarness;
using test::ObjectJson;
using test::SceneJson;

// Notes every collision start with the other object's name.
class ContactProbe : public Component {
 public:
  // The probe has no fields to read from a scene, but registering the type still needs this
  // function.
  static void Reflect(TypeBuilder<ContactProbe>&) {}
  // Repeats are kept, so the length of `starts` is the number of starts received and a contact
  // reported twice shows up.
  void OnCollisionStart(GameObject& other) override { starts.push_back(other.name); }
  std::vector<std::string> starts;
};

// `extra` supplies optional keys such as "offset" or "bodyType". Type and size are written last,
// so they win over the same keys in `extra`.
Json Box(Json size, Json extra = Json::object()) {
  Json c = extra;
  c["type"] = "BoxCollider2D";
  c["size"] = std::move(size);
  return c;
}

// Boxes around the origin: two overlapping, one turned by 45 degrees, one with an offset, one
// under a scaled parent, and two that take no part (inactive, disabled by its parent).
Json QueryScene() {
  // "Left" covers x from -1 to 1 and "Right" from 0.5 to 2.5, so they share 0.5 to 1. "Asleep"
  // covers -0.5 to 1.5 and would be found in that strip too if its inactive state were ignored.
  return SceneJson({
      ObjectJson("Left", {Box({2, 2})}, {{"position", {0, 0}}}),
      ObjectJson("Right", {Box({2, 2})}, {{"position", {1.5, 0}}}),
      ObjectJson("Diamond", {Box({2, 2})}, {{"position", {6, 0}}, {"rotation", 45}}),
      ObjectJson("Shifted", {Box({1, 1}, {{"offset", {0, 3}}})}, {{"position", {-5, 0}}}),
      ObjectJson("Big", {},
                 {{"position", {0, 6}},
                  {"scale", {3, 1}},
                  {"children", {ObjectJson("Inner", {Box({1, 1})})}}}),
      ObjectJson("Asleep", {Box({2, 2})}, {{"position", {0.5, 0}}, {"active", false}}),
      ObjectJson("Shelf", {},
                 {{"position", {0, -6}},
                  {"active", false},
                  {"children", {ObjectJson("OnShelf", {Box({2, 2})})}}}),
  });
}

struct PointCase {
  const char* name;
  Vec2 point;
  std::vector<std::string> expected;  // names, in any order
};
void PrintTo(const PointCase& c, std::ostream* os) {
  *os << c.name;
}

class PointQuery : public ::testing::TestWithParam<PointCase> {};

// Keeps the order of the query, which the order test relies on. It gives the object's own name
// without its parents, hence "Inner" and not "Big/Inner".
std::vector<std::string> Names(const std::vector<BoxCollider2D*>& colliders) {
  std::vector<std::string> names;
  for (auto* c : colliders) names.push_back(c->gameObject->name);
  return names;
}

TEST_P(PointQuery, FindsEveryActiveColliderThatContainsThePoint) {
  EngineHarness h;
  h.Load("Query.json", QueryScene());
  // One frame runs between loading and asking, so the query sees the scene after a complete frame.
  h.Frames(1);
  auto found = Names(h.engine().Physics().OverlapPointAll(GetParam().point));
  // Both lists are sorted because these cases are about which colliders are found; their order has
  // its own test.
  std::sort(found.begin(), found.end());
  auto expected = GetParam().expected;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(found, expected);
}

// The turned box has half-width 1, so its tips lie about 1.41 from the centre and a point is
// inside when its x and y distances add up to no more than that. The tip case gives 0 + 1.35,
// inside; the corner case gives 0.9 + 0.9 = 1.8, outside. For the scaled parent, width 1 times 3
// reaches 1.5 either side, so 1.3 hits and 1.7 misses.
INSTANTIATE_TEST_SUITE_P(
    Points, PointQuery,
    ::testing::Values(PointCase{"InsideOne", {-0.5f, 0.5f}, {"Left"}},
                      PointCase{"InsideTwo", {0.75f, -0.5f}, {"Left", "Right"}},
                      PointCase{"OnNone", {0, 3}, {}},
                      PointCase{"TurnedBoxCentre", {6, 0}, {"Diamond"}},
                      // Inside the turned box's bounding box but outside the box itself.
                      PointCase{"TurnedBoxCorner", {6.9f, 0.9f}, {}},
                      PointCase{"TurnedBoxTip", {6, 1.35f}, {"Diamond"}},
                      PointCase{"OffsetBox", {-5, 3}, {"Shifted"}},
                      PointCase{"AtTheObjectOfAnOffsetBox", {-5, 0}, {}},
                      PointCase{"ScaledByItsParent", {1.3f, 6}, {"Inner"}},
                      PointCase{"BeyondTheScaledWidth", {1.7f, 6}, {}},
                      PointCase{"UnderAnInactiveParent", {0, -6}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PointQueryOrder, IsTheSameForTheSameSceneAndWithinAFrame) {
  // Several boxes stacked on one point, built in two separate engines.
  Json objects = Json::array();
  // Each box is shifted and taller than the one before, yet all six contain the point (0.2, 0).
  // The last is centred at (0.5, -1) with size 2 by 4.5 and covers x from -0.5 to 1.5 and y from
  // -3.25 to 1.25.
  for (int i = 0; i < 6; ++i)
    objects.push_back(ObjectJson("Stack" + std::to_string(i), {Box({2, 2 + i * 0.5})},
                                 {{"position", {0.1 * i, -0.2 * i}}}));
  std::vector<std::string> orders[2];
  for (auto& order : orders) {
    EngineHarness h;
    h.Load("Stack.json", SceneJson(objects));
    h.Frames(3);
    Physics2D& physics = h.engine().Physics();
    order = Names(physics.OverlapPointAll({0.2f, 0}));
    EXPECT_EQ(order.size(), 6u);
    // Another point in between does not change the answer for the first one.
    (void)physics.OverlapPointAll({5, 5});
    // Compared unsorted, so a change of order within the same frame fails as well.
    EXPECT_EQ(Names(physics.OverlapPointAll({0.2f, 0})), order);
  }
  // Each order came from its own engine, one destroyed before the other was built, so the result
  // can't depend on where the colliders happen to lie in memory.
  EXPECT_EQ(orders[0], orders[1]);
}

TEST(PointQueryChanges, FollowsObjectsThatMoveOrGoBetweenFrames) {
  EngineHarness h;
  h.Load("Query.json", QueryScene());
  h.Frames(1);
  Physics2D& physics = h.engine().Physics();
  // The starting point for the steps below: "Left" and "Right" overlap here. Each step then
  // changes one object and runs a frame before asking again.
  ASSERT_EQ(Names(physics.OverlapPointAll({0.75f, 0})).size(), 2u);

  // The box moves to x 9 to 11 and no longer covers 0.75, so a query still using its old place
  // would report two names.
  h.Object("Right").transform.localPosition = {10, 0, 0};
  h.Frames(1);
  EXPECT_EQ(Names(physics.OverlapPointAll({0.75f, 0})), std::vector<std::string>{"Left"});

  h.Object("Left").SetActive(false);
  h.Frames(1);
  EXPECT_TRUE(physics.OverlapPointAll({0.75f, 0}).empty());

  h.Object("Asleep").SetActive(true);
  h.Frames(1);
  EXPECT_EQ(Names(physics.OverlapPointAll({0.75f, 0})), std::vector<std::string>{"Asleep"});

  // A delay of 0 removes the object at the end of the next frame, so the collider must be out of
  // the query once that frame has run.
  h.scene().Destroy(&h.Object("Asleep"), 0);
  h.Frames(1);
  EXPECT_TRUE(physics.OverlapPointAll({0.75f, 0}).empty());
}

// ---- collision starts ----

struct ContactCase {
  // `starts` tells whether this pair of body types reports collisions at all; the boxes and the
  // movement are the same in each case.
  const char* name;
  const char* moverBody;
  const char* wallBody;
  bool starts;
};
void PrintTo(const ContactCase& c, std::ostream* os) {
  *os << c.name;
}

class CollisionStart : public ::testing::TestWithParam<ContactCase> {
 protected:
  // The type must be registered before a scene names it, since the loader refuses unknown
  // component types.
  void SetUp() override { h.registry.Register<ContactProbe>("ContactProbe"); }
  EngineHarness h;
};

TEST_P(CollisionStart, ComesOncePerContactBeginToBothObjectsWithTheOther) {
  const ContactCase& c = GetParam();
  h.Load(
      "Contact.json",
      SceneJson({ObjectJson("Mover",
                            {Box({1, 1}, {{"bodyType", c.moverBody}}), {{"type", "ContactProbe"}}},
                            {{"position", {0, 5}}}),
                 ObjectJson("Wall",
                            {Box({20, 1}, {{"bodyType", c.wallBody}}), {{"type", "ContactProbe"}}},
                            {{"position", {0, 0}}})}));
  auto& mover = h.Get<ContactProbe>("Mover");
  auto& wall = h.Get<ContactProbe>("Wall");
  Transform& t = h.Object("Mover").transform;
  // Moves in equal steps with one frame after each, so physics sees the positions in between. The
  // last step has a factor of exactly 1 and lands on `y` when that is 0, which the exact position
  // check at the end needs.
  auto moveTo = [&](float y, int frames) {
    // A step at a time, as a falling tile moves.
    float from = t.localPosition.y;
    for (int i = 1; i <= frames; ++i) {
      t.localPosition.y = from + (y - from) * static_cast<float>(i) / static_cast<float>(frames);
      h.Frames(1);
    }
  };

  // Mover and wall are each 1 high, so they touch when the mover's centre is at y = 1. Stopping at
  // 2 leaves a gap of 1 and no start may have come.
  moveTo(2, 10);
  EXPECT_TRUE(mover.starts.empty()) << "started before the boxes touched";
  moveTo(0, 10);  // into the wall, then staying there
  // The boxes stay overlapped for these frames. A start sent per frame instead of per contact
  // would fill the lists.
  h.Frames(30);
  const std::vector<std::string> once =
      c.starts ? std::vector<std::string>{"Wall"} : std::vector<std::string>{};
  EXPECT_EQ(mover.starts, once);
  // Sizes are compared first and the entry is read only if there is one, so a missing start is a
  // failed check and not an access past the end.
  EXPECT_EQ(wall.starts.size(), once.size());
  if (c.starts && !wall.starts.empty()) {
    EXPECT_EQ(wall.starts[0], "Mover");
  }

  moveTo(5, 10);  // out, and back in: a new contact
  moveTo(0, 10);
  // Leaving ended the first contact, so coming back counts as a second: 2 starts in total, or 0
  // for a pair that reports none.
  EXPECT_EQ(mover.starts.size(), c.starts ? 2u : 0u);
  // Sensors: nothing was pushed apart.
  EXPECT_EQ(t.Position().y, 0);
  EXPECT_EQ(h.Object("Wall").transform.Position().y, 0);
  // The point query doesn't depend on the body types: both boxes are found at the origin even for
  // two static bodies, which get no collision start.
  EXPECT_EQ(Names(h.engine().Physics().OverlapPointAll({0, 0})).size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, CollisionStart,
    ::testing::Values(ContactCase{"DynamicIntoStatic", "dynamic", "static", true},
                      ContactCase{"DynamicIntoDynamic", "dynamic", "dynamic", true},
                      ContactCase{"StaticIntoStatic", "static", "static", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CollisionStartTargets, ReachOnlyEnabledComponentsOfActiveObjects) {
  EngineHarness h;
  h.registry.Register<ContactProbe>("ContactProbe");
  h.Load(
      "Contact.json",
      SceneJson({ObjectJson("Mover",
                            {Box({1, 1}), {{"type", "ContactProbe"}}, {{"type", "ContactProbe"}}},
                            {{"position", {0, 3}}}),
                 ObjectJson("Wall", {Box({20, 1}, {{"bodyType", "static"}})})}));
  // Components are listed in scene order, so index 0 is the box and the two probes follow at 1 and
  // 2. GetComponent isn't used because the probes share a type.
  auto& components = h.Object("Mover").Components();
  auto* first = dynamic_cast<ContactProbe*>(components[1].get());
  auto* second = dynamic_cast<ContactProbe*>(components[2].get());
  // Disabled before the boxes meet, so the one start that follows has an enabled and a disabled
  // receiver on the same object.
  second->enabled = false;
  h.Frames(1);
  // A single jump from y = 3 into the wall is enough for a start after one frame; no gradual
  // approach is needed.
  h.Object("Mover").transform.localPosition.y = 0;
  h.Frames(1);
  EXPECT_EQ(first->starts, std::vector<std::string>{"Wall"});
  EXPECT_TRUE(second->starts.empty());
}

}  // namespace
}  // namespace tf
