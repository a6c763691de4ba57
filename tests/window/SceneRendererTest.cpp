/*
 * Renders small scenes written as JSON and checks the list of drawing operations that comes out. A
 * test loads its scene through an EngineHarness, lets SceneRenderer draw it into a RecordingDraw,
 * and then looks operations up by colour, kind or text. Colours therefore serve as names: an
 * object under test has one that nothing else in its scene shares. The position of an operation in
 * the list is its place in the drawing order, which the tests on layering rely on.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>

#include "WindowTestSupport.h"
#include "platform/render/SceneRenderer.h"
#include "platform/render/SpriteRenderer.h"
#include "platform/ui/Widgets.h"

namespace tf {
namespace {

using test::DrawOp;
using test::EngineHarness;
using test::RecordingDraw;

// Screen 400 x 800 and orthographic size 8: 50 pixels per world unit, world (0, 0) at the
// screen pixel (200, 400) (y down in Draw2D).
constexpr Vec2 kScreen{400, 800};

// Wraps the given objects, a comma-separated run of JSON objects or nothing, in a scene that
// starts with the camera. Only x and y of the camera position are written. The grey background,
// 0.1 in each channel, must stay different from the colours the tests search for.
std::string SceneOf(const std::string& objects, Vec3 camera = {}) {
  return R"({"objects": [{"name": "Main Camera", "position": [)" + std::to_string(camera.x) + ", " +
         std::to_string(camera.y) +
         R"(], "components": [{"type": "Camera", "orthographicSize": 8,
             "backgroundColor": [0.1, 0.1, 0.1, 1]}]})" +
         (objects.empty() ? "" : ", " + objects) + "]}";
}

// Compares to a hundredth of a pixel, which leaves room for float rounding but not for a shift
// that could be seen.
void ExpectRect(const Rect& r, Rect expected) {
  EXPECT_NEAR(r.x, expected.x, 0.01f);
  EXPECT_NEAR(r.y, expected.y, 0.01f);
  EXPECT_NEAR(r.w, expected.w, 0.01f);
  EXPECT_NEAR(r.h, expected.h, 0.01f);
}

// The mean of the corners, not of the area, so it gives the centre only for shapes whose corners
// lie evenly around it. The list must not be empty, since the sum is divided by its size.
Vec2 MeanOf(const std::vector<Vec2>& points) {
  Vec2 sum;
  for (Vec2 p : points) sum = sum + p;
  return sum * (1.0f / static_cast<float>(points.size()));
}

// The colour by which a test finds its sprite again among the recorded operations; kMarkJson has
// to spell the same values.
const Color kMark{0.3f, 0.6f, 0.9f, 1};

// One scene and the place where its marked sprite must land. The objects go into SceneOf as they
// are, so they must be valid JSON there.
struct PlacementCase {
  const char* name;
  std::string objects;
  Vec3 camera;
  Rect expected;  // of the sprite coloured kMark, screen pixels y down
};

// gtest finds this overload by argument type and prints the case's name in its messages instead of
// the raw bytes of the struct.
void PrintTo(const PlacementCase& c, std::ostream* out) {
  *out << c.name;
}

class SpritePlacement : public testing::TestWithParam<PlacementCase> {};

TEST_P(SpritePlacement, FollowsPositionOffsetScaleAndCamera) {
  EngineHarness h(kScreen);
  auto scene = h.Load(SceneOf(GetParam().objects, GetParam().camera));
  RecordingDraw draw(kScreen);
  SceneRenderer(draw).Render(*scene);
  // Find gives -1 when nothing matches, so the index is checked before it is used. A sprite that
  // is not turned is expected as a "rect", a turned one as a "polygon".
  int i = draw.Find(kMark, "rect");
  ASSERT_GE(i, 0);
  ExpectRect(draw.ops[static_cast<size_t>(i)].rect, GetParam().expected);
}

const std::string kMarkJson = "[0.3, 0.6, 0.9, 1]";
// The component's JSON in the marker colour. The fields follow a comma, so at least one has to be
// passed.
std::string Sprite(const std::string& fields) {
  return R"({"type": "SpriteRenderer", "color": )" + kMarkJson + ", " + fields + "}";
}

// A world point (x, y) lands at pixel (200 + 50x, 400 - 50y), and the expected rectangle is
// centred there. Plain: (2, 1) gives (300, 350), and 2 x 1 units are 100 x 50 pixels, so the
// corner is (250, 325). ScaledOffset: the offset grows to (2, 3), giving the centre (300, 250) and
// a size of 100 x 150. ChildOfScaledParent: the child's x is 1 + 2 * 1 = 3, so its centre is at
// pixel 350. MovedCamera: sprite and camera are both at x = 2, which puts the sprite mid-screen.
INSTANTIATE_TEST_SUITE_P(
    Cases, SpritePlacement,
    testing::Values(PlacementCase{"Plain",
                                  R"({"name": "S", "position": [2, 1], "components": [)" +
                                      Sprite(R"("size": [2, 1])") + "]}",
                                  {},
                                  {250, 325, 100, 50}},
                    PlacementCase{"Offset",
                                  R"({"name": "S", "components": [)" +
                                      Sprite(R"("size": [1, 1], "offset": [1, 2])") + "]}",
                                  {},
                                  {225, 275, 50, 50}},
                    // The offset is in local units: scaled with the object.
                    PlacementCase{"ScaledOffset",
                                  R"({"name": "S", "scale": [2, 3, 1], "components": [)" +
                                      Sprite(R"("size": [1, 1], "offset": [1, 1])") + "]}",
                                  {},
                                  {250, 175, 100, 150}},
                    PlacementCase{"ChildOfScaledParent",
                                  R"({"name": "P", "position": [1, 0], "scale": [2, 2, 1],
                          "children": [{"name": "S", "position": [1, 0], "components": [)" +
                                      Sprite(R"("size": [1, 1])") + "]}]}",
                                  {},
                                  {300, 350, 100, 100}},
                    PlacementCase{"MovedCamera",
                                  R"({"name": "S", "position": [2, 0], "components": [)" +
                                      Sprite(R"("size": [1, 1])") + "]}",
                                  {2, 0, 0},
                                  {175, 375, 50, 50}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SceneRenderer, TurnsSpritesAndTheirOffsetWithTheObject) {
  EngineHarness h(kScreen);
  // Turned a quarter to the left: the offset (0, 1) points to world (-1, 0), and the sprite's
  // 1 x 2 units lie across the screen.
  auto scene = h.Load(SceneOf(R"({"name": "S", "rotation": 90, "components": [)" +
                              Sprite(R"("size": [1, 2], "offset": [0, 1])") + "]}"));
  RecordingDraw draw(kScreen);
  SceneRenderer(draw).Render(*scene);
  int i = draw.Find(kMark, "polygon");
  ASSERT_GE(i, 0);
  const auto& pts = draw.ops[static_cast<size_t>(i)].points;
  // World (-1, 0) is the pixel (150, 400). A renderer that turned the sprite but not its offset
  // would leave the centre at (200, 350).
  Vec2 mean = MeanOf(pts);
  EXPECT_NEAR(mean.x, 150, 0.5f);
  EXPECT_NEAR(mean.y, 400, 0.5f);
  // The extent is taken from the outermost corners, so the test depends neither on their number
  // nor on where the polygon starts.
  auto [minX, maxX] =
      std::minmax_element(pts.begin(), pts.end(), [](Vec2 a, Vec2 b) { return a.x < b.x; });
  auto [minY, maxY] =
      std::minmax_element(pts.begin(), pts.end(), [](Vec2 a, Vec2 b) { return a.y < b.y; });
  // The sizes have changed places: the 2 units of height now span 100 pixels across, and the 1
  // unit of width spans 50 down.
  EXPECT_NEAR(maxX->x - minX->x, 100, 0.5f);
  EXPECT_NEAR(maxY->y - minY->y, 50, 0.5f);
}

// Positive rotations turn to the left: 90 degrees takes the tip from above the centre to its left,
// at pixel (150, 400). All four quarter turns are tried, so a wrong sign shows at 90 and -90,
// where 0 and 180 would look right.
TEST(SceneRenderer, ArrowsPointAlongTheirObjectsUp) {
  struct Case {
    float rotation;
    Vec2 direction;  // on screen, y down
  } cases[] = {{0, {0, -1}}, {90, {-1, 0}}, {180, {0, 1}}, {-90, {1, 0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE("rotation " + std::to_string(c.rotation));
    EngineHarness h(kScreen);
    auto scene = h.Load(SceneOf(R"({"name": "A", "rotation": )" + std::to_string(c.rotation) +
                                R"(, "components": [)" +
                                Sprite(R"("size": [1, 2], "shape": "arrow")") + "]}"));
    RecordingDraw draw(kScreen);
    SceneRenderer(draw).Render(*scene);
    int i = draw.Find(kMark, "polygon");
    ASSERT_GE(i, 0);
    const auto& pts = draw.ops[static_cast<size_t>(i)].points;
    // Farthest along the direction: the tip alone, one unit (50 px) from the centre on the
    // axis. (The other way, the shaft's end is as far but has two corners.)
    auto along = [&](Vec2 p) { return (p.x - 200) * c.direction.x + (p.y - 400) * c.direction.y; };
    // The tip lies 50 pixels along the direction, and the limit of 49 allows for rounding. An
    // arrow drawn backwards would bring the two corners of its shaft's end here and fail the count
    // of one.
    std::vector<Vec2> front;
    for (Vec2 p : pts)
      if (along(p) > 49) front.push_back(p);
    ASSERT_EQ(front.size(), 1u);
    EXPECT_NEAR(front[0].x, 200 + c.direction.x * 50, 0.5f);
    EXPECT_NEAR(front[0].y, 400 + c.direction.y * 50, 0.5f);
  }
}

// Each hidden sprite has one reason of its own not to be drawn, and a red value of its own, so a
// failure message tells which rule broke. The two green ones must appear, which keeps an empty
// picture from passing.
TEST(SceneRenderer, SkipsWhatIsNotShownAndWhatIsOffScreen) {
  EngineHarness h(kScreen);
  // The extra fields are put in right after the name, so a non-empty string has to bring its own
  // leading comma.
  auto sprite = [](const char* name, const char* color, const char* extra) {
    return std::string(R"({"name": ")") + name + R"(")" + extra +
           R"(, "components": [{"type": "SpriteRenderer", "size": [1, 1], "color": )" + color +
           "}]}";
  };
  // UnderFlat and UnderInactive have nothing wrong themselves: a parent with a height of zero, or
  // an inactive one, must hide them. FarAway's centre is at pixel 400 - 50 * 20 = -600. EdgeIn's
  // is at -20 and the sprite reaches from -45 to 5, so five rows show; a test of the centre alone
  // would wrongly drop it.
  auto scene = h.Load(SceneOf(
      sprite("Shown", "[0, 0.5, 0, 1]", "") + "," +
      sprite("Inactive", "[0.5, 0, 0, 1]", R"(, "active": false)") + "," +
      R"({"name": "Flat", "scale": [1, 0, 1], "children": [)" +
      sprite("UnderFlat", "[0.6, 0, 0, 1]", "") + "]}," +
      R"({"name": "Off", "active": false, "children": [)" +
      sprite("UnderInactive", "[0.7, 0, 0, 1]", "") + "]}," +
      sprite("Destroyed", "[0.8, 0, 0, 1]", "") + "," + sprite("Disabled", "[0.9, 0, 0, 1]", "") +
      "," + sprite("FarAway", "[1, 0.1, 0, 1]", R"(, "position": [0, 20])") + "," +
      // Its centre is above the screen, its lower edge reaches into it.
      sprite("EdgeIn", "[0, 0.6, 0, 1]", R"(, "position": [0, 8.4])")));
  // These two are changed after loading, so the renderer has to look at the state at drawing time.
  // Disabled loses only its component's flag; the object itself stays active.
  scene->Destroy(scene->FindAny("Destroyed"), 0);
  scene->FindAny("Disabled")->GetComponent<SpriteRenderer>()->enabled = false;
  RecordingDraw draw(kScreen);
  SceneRenderer(draw).Render(*scene);
  EXPECT_GE(draw.Find({0, 0.5f, 0, 1}), 0);
  EXPECT_GE(draw.Find({0, 0.6f, 0, 1}), 0);
  // No kind is given to Find, so a hidden sprite must not turn up in any form.
  for (Color hidden : {Color{0.5f, 0, 0, 1}, Color{0.6f, 0, 0, 1}, Color{0.7f, 0, 0, 1},
                       Color{0.8f, 0, 0, 1}, Color{0.9f, 0, 0, 1}, Color{1, 0.1f, 0, 1}})
    EXPECT_EQ(draw.Find(hidden), -1) << hidden.r << " " << hidden.g;
}

TEST(SceneRenderer, DrawsBackgroundThenSpritesBySortingOrderThenCanvasesBySortingOrder) {
  EngineHarness h(kScreen);
  auto sprite = [](const char* name, const char* color, int order) {
    return std::string(R"({"name": ")") + name +
           R"(", "components": [{"type": "SpriteRenderer", "size": [1, 1], "color": )" + color +
           R"(, "sortingOrder": )" + std::to_string(order) + "}]}";
  };
  // A canvas paints nothing of its own in this test, so the colour of its one image shows when its
  // turn came.
  auto canvas = [](const char* name, const char* color, int order) {
    return std::string(R"({"name": ")") + name +
           R"(", "components": [{"type": "Canvas", "sortingOrder": )" + std::to_string(order) +
           R"(}], "children": [{"name": "I", "position": [540, 1080], "size": [100, 100],
              "components": [{"type": "Image", "color": )" +
           color + "}]}]}";
  };
  // The objects are listed against the drawing order: canvases before sprites, Top before Under, A
  // before B. Drawing in plain scene order would fail. A and C share the order 1, and between
  // equals the one listed first must be drawn first.
  auto scene = h.Load(
      SceneOf(canvas("Top", "[0, 0, 0.9, 1]", 1) + "," + canvas("Under", "[0, 0, 0.8, 1]", 0) +
              "," + sprite("A", "[0.1, 0, 0, 1]", 1) + "," + sprite("B", "[0.2, 0, 0, 1]", 0) +
              "," + sprite("C", "[0.3, 0, 0, 1]", 1)));
  RecordingDraw draw(kScreen);
  SceneRenderer(draw).Render(*scene);
  int background = draw.Find({0.1f, 0.1f, 0.1f, 1});
  int a = draw.Find({0.1f, 0, 0, 1}), b = draw.Find({0.2f, 0, 0, 1}),
      c = draw.Find({0.3f, 0, 0, 1});
  int under = draw.Find({0, 0, 0.8f, 1}), top = draw.Find({0, 0, 0.9f, 1});
  // Only the background needs this check. A later index of -1 would fail one of the comparisons
  // below, as each must be greater than the one before it.
  ASSERT_GE(background, 0);
  ExpectRect(draw.ops[static_cast<size_t>(background)].rect, {0, 0, 400, 800});
  // The whole chain is background, B, A, C, Under, Top.
  EXPECT_LT(background, b);
  EXPECT_LT(b, a);
  EXPECT_LT(a, c);
  EXPECT_LT(c, under);
  EXPECT_LT(under, top);
}

TEST(SceneRenderer, FitsCanvasesAndDrawsTextAsTheSceneSays) {
  EngineHarness h({540, 1080});  // half the reference canvas
  auto scene = h.Load(SceneOf(R"({"name": "Canvas", "components": [{"type": "Canvas"}],
      "children": [
        {"name": "Box", "position": [540, 1080], "size": [200, 100],
         "components": [{"type": "Image", "color": [0.2, 0.4, 0.6, 1]}]},
        {"name": "Label", "position": [300, 2000], "size": [400, 120],
         "components": [{"type": "Text", "text": "Score\nline", "fontSize": 48,
                         "alignment": "right", "bold": true, "shadow": true,
                         "color": [1, 0.9, 0.2, 1]}]}]})"));
  RecordingDraw draw({540, 1080});
  SceneRenderer(draw).Render(*scene);
  int box = draw.Find({0.2f, 0.4f, 0.6f, 1});
  ASSERT_GE(box, 0);
  // Everything halves: the centre (540, 1080) becomes (270, 540) and the size 200 x 100 becomes
  // 100 x 50, so the corner is (220, 515).
  ExpectRect(draw.ops[static_cast<size_t>(box)].rect, {220, 515, 100, 50});

  // Pointers into the recorder's list, which hold only as long as nothing more is drawn into it.
  std::vector<const DrawOp*> texts;
  for (auto& op : draw.ops)
    if (op.kind == "text") texts.push_back(&op);
  ASSERT_EQ(texts.size(), 2u);  // the shadow, then the text
  // The shadow must be the first of the two, or it would cover the text. It is told by its
  // darkness: red and green of the text itself add up to 1.9.
  EXPECT_LT(texts[0]->color.r + texts[0]->color.g, 0.01f);
  const DrawOp& t = *texts[1];
  // In the raw scene string the \n is a JSON escape; here it is a real line break, so this also
  // checks that the text arrives unescaped and in one operation.
  EXPECT_EQ(t.text, "Score\nline");
  EXPECT_FLOAT_EQ(t.size, 24);
  EXPECT_EQ(t.align, TextAlign::Right);
  EXPECT_TRUE(t.bold);
  // Canvas positions count upwards from the bottom: y = 2000 is 160 below the top of the 2160 high
  // canvas, or 80 pixels here. With a height of 60 pixels the box starts at 50.
  ExpectRect(t.rect, {50, 50, 200, 60});
}

TEST(SceneRenderer, InputFieldsShowMaskedPasswordsAndPlaceholders) {
  EngineHarness h({540, 1080});
  auto scene = h.Load(SceneOf(R"({"name": "Canvas", "components": [{"type": "Canvas"}],
      "children": [
        {"name": "Password", "position": [540, 1200], "size": [800, 120],
         "components": [{"type": "InputField", "text": "hunter2", "contentType": "password"}]},
        {"name": "Email", "position": [540, 900], "size": [800, 120],
         "components": [{"type": "InputField", "placeholder": "E-mail"}]}]})"));
  RecordingDraw draw({540, 1080});
  SceneRenderer(draw).Render(*scene);
  // Two flags, so that the test does not depend on which field is drawn first.
  bool masked = false, placeholder = false;
  for (auto& op : draw.ops) {
    if (op.kind != "text") continue;
    // Checked on every text, not just the password's, so a readable copy drawn beside the masked
    // one would fail too.
    EXPECT_EQ(op.text.find("hunter"), std::string::npos);
    if (op.text == "\u2022\u2022\u2022\u2022\u2022\u2022\u2022")
      masked = true;  // one bullet a character
    if (op.text == "E-mail") {
      placeholder = true;
      EXPECT_LT(op.color.a, 0.6f);  // fainter than typed text
      EXPECT_EQ(op.align, TextAlign::Left);
    }
  }
  EXPECT_TRUE(masked);
  EXPECT_TRUE(placeholder);
}

TEST(SceneRenderer, InputFieldsShowTheEndOfATextTooLongForTheirLine) {
  const std::string address = "averyveryverylongaddressforatest.player@subdomain.example.com";
  EngineHarness h({540, 1080});
  auto scene = h.Load(SceneOf(R"({"name": "Canvas", "components": [{"type": "Canvas"}],
      "children": [
        {"name": "Email", "position": [540, 900], "size": [800, 120],
         "components": [{"type": "InputField", "text": ")" +
                              address + R"("}]}]})"));
  RecordingDraw draw({540, 1080});
  // Gives the recorder a character width to measure with. It has to be set before rendering,
  // because the cut depends on the measured widths.
  draw.glyphWidth = 0.5f;
  SceneRenderer(draw).Render(*scene);
  int texts = 0;
  for (auto& op : draw.ops) {
    if (op.kind != "text") continue;
    ++texts;
    // The text must have been cut. Stopping here otherwise also keeps the subtraction below from
    // wrapping round on a longer text.
    ASSERT_LT(op.text.size(), address.size());
    EXPECT_EQ(address.substr(address.size() - op.text.size()), op.text);
    // The two checks together ask for the longest ending that fits: this one is within the line,
    // and one character more would not be. The "x" stands in for the character that was cut off
    // last.
    EXPECT_LE(draw.TextWidth(op.text, op.size, false), op.rect.w);
    EXPECT_GT(draw.TextWidth(op.text + "x", op.size, false), op.rect.w);
  }
  // Without this count a field that drew no text would pass, since the loop would check nothing.
  EXPECT_EQ(texts, 1);
}

TEST(SceneRenderer, DimsButtonsThatTakeNoClicksAndDarkensPressedOnes) {
  EngineHarness h({540, 1080});
  // The label is a child object named and worded after the button, which lets the test tell the
  // labels apart by their text.
  auto button = [](const char* name, int y, bool interactable) {
    return std::string(R"({"name": ")") + name + R"(", "position": [540, )" + std::to_string(y) +
           R"(], "size": [400, 100], "components": [
             {"type": "Image", "color": [0.2, 0.8, 0.4, 1]},
             {"type": "Button", "interactable": )" +
           (interactable ? "true" : "false") + R"(}],
             "children": [{"name": "Label", "size": [400, 100],
               "components": [{"type": "Text", "text": ")" +
           name + R"("}]}]})";
  };
  auto scene = h.Load(SceneOf(R"({"name": "Canvas", "components": [{"type": "Canvas"}],
      "children": [)" + button("Off", 600, false) +
                              "," + button("Held", 1200, true) + "]}"));
  // Set directly on the component, so the look of a held button is tested without any touch
  // handling.
  scene->FindAny("Held")->GetComponent<Button>()->pressed = true;
  RecordingDraw draw({540, 1080});
  SceneRenderer(draw).Render(*scene);
  const DrawOp *offBody = nullptr, *heldBody = nullptr, *offLabel = nullptr;
  for (auto& op : draw.ops) {
    // The red limit picks the light text and passes over a dark one with the same wording.
    if (op.kind == "text" && op.text == "Off" && op.color.r > 0.5f) offLabel = &op;
    // The bodies are 200 pixels wide, or a little less while held, and their green is well above
    // 0.3, so small or dark rectangles are passed over. Held is centred at y = 480 and Off at 780,
    // so the screen's middle at 540 separates them.
    if (op.kind != "rect" || op.rect.w < 150 || op.color.g < 0.3f) continue;
    (op.rect.y < 540 ? heldBody : offBody) = &op;
  }
  ASSERT_TRUE(offBody && heldBody && offLabel);
  // The fading must reach the label as well, although it is a child object with no button of its
  // own.
  EXPECT_LT(offBody->color.a, 0.6f);
  EXPECT_LT(offLabel->color.a, 0.6f);
  // A held button stays opaque and shows the press in its colour: the green must fall below the
  // 0.8 of the scene.
  EXPECT_FLOAT_EQ(heldBody->color.a, 1);
  EXPECT_LT(heldBody->color.g, 0.8f);
  EXPECT_LT(heldBody->rect.w, 200);  // and a little smaller while held
}

// An overlay that can be switched on and leaves two traces: a small brown rectangle at its own
// origin, and the size of the surface it was given. It ignores touches.
class TestOverlay final : public Overlay {
 public:
  bool Active() const override { return active; }
  void HandleTouch(int, Vec2, bool, bool) override {}
  void Draw(Draw2D& draw) override {
    surface = draw.Size();
    draw.FillRect({0, 0, 10, 10}, {0.4f, 0.3f, 0.2f, 1});
  }
  bool active = false;
  Vec2 surface;
};

TEST(SceneRenderer, DrawsTheActiveOverlayOverEverything) {
  EngineHarness h(kScreen);
  TestOverlay overlay;
  // The engine is given the address of a local object, which therefore has to live through both
  // renders.
  h.engine->AddOverlay(&overlay);
  auto scene = h.Load(SceneOf(R"({"name": "Canvas", "components": [{"type": "Canvas"}],
      "children": [{"name": "I", "position": [540, 1080], "size": [100, 100],
                    "components": [{"type": "Image"}]}]})"));
  // The overlay is registered already but not active, so this render must contain nothing of it.
  RecordingDraw idle(kScreen);
  SceneRenderer(idle).Render(*scene);
  EXPECT_EQ(idle.Find({0.4f, 0.3f, 0.2f, 1}), -1);

  overlay.active = true;
  RecordingDraw draw(kScreen);
  SceneRenderer(draw).Render(*scene);
  // Being the last operation in the list means that nothing is painted over it.
  EXPECT_EQ(draw.Find({0.4f, 0.3f, 0.2f, 1}), static_cast<int>(draw.ops.size()) - 1);
  EXPECT_EQ(overlay.surface, kScreen);
}

// The game's screen keeps its 400 x 800 and is centred on the 600 x 800 surface, so everything
// moves right by 100 pixels. The sprite's centre goes from (200, 400) to (300, 400), which puts
// its corner at (275, 375).
TEST(SceneRenderer, LetterboxesASurfaceOfAnotherShape) {
  EngineHarness h(kScreen);
  TestOverlay overlay;
  overlay.active = true;
  h.engine->AddOverlay(&overlay);
  auto scene =
      h.Load(SceneOf(R"({"name": "S", "components": [)" + Sprite(R"("size": [1, 1])") + "]}"));
  RecordingDraw draw({600, 800});  // 100 pixels wider on either side
  SceneRenderer(draw).Render(*scene);
  int sprite = draw.Find(kMark, "rect");
  ASSERT_GE(sprite, 0);
  ExpectRect(draw.ops[static_cast<size_t>(sprite)].rect, {275, 375, 50, 50});
  // Black sides after the scene, and the overlay sees the game's screen, shifted too.
  bool left = false, right = false;
  // The search starts at the sprite, so only black drawn after it counts. Side bars drawn earlier
  // could not cover scene content that sticks out past the game's screen.
  for (size_t i = static_cast<size_t>(sprite); i < draw.ops.size(); ++i) {
    const DrawOp& op = draw.ops[i];
    if (op.kind != "rect" || !RecordingDraw::Same(op.color, Color::Black())) continue;
    left = left || (op.rect.x == 0 && op.rect.w == 100 && op.rect.h == 800);
    right = right || (op.rect.x == 500 && op.rect.w == 100 && op.rect.h == 800);
  }
  EXPECT_TRUE(left && right);
  // The overlay is told 400 x 800, not the surface's 600 x 800, so it can lay itself out without
  // knowing of the bars.
  EXPECT_EQ(overlay.surface, kScreen);
  // Drawn at the overlay's (0, 0) and recorded at (100, 0). As the last operation it also comes
  // after the bars.
  ExpectRect(draw.ops.back().rect, {100, 0, 10, 10});
}

}  // namespace
}  // namespace tf
