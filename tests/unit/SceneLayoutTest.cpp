// The layout of the shipped scenes: icons stand beside the texts they go with, never on them,
// and the score bar's marks stand where the bar has their score.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <ostream>
#include <string>

#include "platform/core/Json.h"

namespace tf {
namespace {

std::string Asset(const std::string& name) {
  // TILEFALL_TEST_DATA is set by the build. The shipped assets are reached from it by going up two
  // directories, so the test reads the real scenes and not copies.
  return std::string(TILEFALL_TEST_DATA) + "/../../assets/" + name;
}

Json Load(const std::string& file) {
  std::ifstream in(Asset(file));
  EXPECT_TRUE(in) << file;
  return Json::parse(in);
}

// The left and right edges are x0 and x1, and y0 is never above y1 in value as long as sizes are
// not negative.
struct Box {
  float x0, y0, x1, y1;
};

// The box of the object at PATH ("A/B/C") under a list of objects, in the frame of that list's
// parent: the positions along the path add up (the panels keep scale 1).
std::optional<Box> BoxOf(const Json& objects, const std::string& path, float dx = 0, float dy = 0) {
  size_t slash = path.find('/');
  // Without a slash the search gives npos, and substr then returns the whole path as the name.
  std::string name = path.substr(0, slash);
  for (const Json& o : objects) {
    if (o.value("name", "") != name) continue;
    // An object without a position counts as standing at its parent's origin. dx and dy carry the
    // sum so far: a parent at 100 with a child at 20 puts the child's centre at 120.
    float x = dx + (o.contains("position") ? o["position"][0].get<float>() : 0);
    float y = dy + (o.contains("position") ? o["position"][1].get<float>() : 0);
    // While path is left, the search goes on among the children, and an object without any ends it
    // with nothing. Just the last object on the path needs a "size".
    if (slash != std::string::npos)
      return o.contains("children") ? BoxOf(o["children"], path.substr(slash + 1), x, y)
                                    : std::nullopt;
    float w = o["size"][0].get<float>(), h = o["size"][1].get<float>();
    // The position is the centre of the object: centre 100 and width 40 give edges at 80 and 120.
    return Box{x - w / 2, y - h / 2, x + w / 2, y + h / 2};
  }
  return std::nullopt;
}

bool Overlap(const Box& a, const Box& b) {
  // The comparisons are strict, so boxes that merely touch do not overlap: one ending at 50 and
  // one starting at 50 are clear of each other.
  return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

struct IconCase {
  const char* file;
  const char* panel;  // path of the panel under the canvas
  const char* icon;   // below the panel
  const char* text;   // below the panel
};
void PrintTo(const IconCase& c, std::ostream* os) {
  *os << c.panel << "/" << c.icon << " and " << c.text;
}

class IconsBesideTexts : public ::testing::TestWithParam<IconCase> {};

TEST_P(IconsBesideTexts, DoNotCoverThem) {
  const IconCase& c = GetParam();
  Json scene = Load(c.file);
  // These pointers lead into `scene`, which therefore has to stay alive and unchanged until the
  // end of the test.
  const Json* canvas = nullptr;
  for (const Json& o : scene["objects"])
    if (o.value("name", "") == "Canvas") canvas = &o;
  ASSERT_NE(canvas, nullptr);
  const Json* panel = nullptr;
  for (const Json& o : (*canvas)["children"])
    if (o.value("name", "") == c.panel) panel = &o;
  ASSERT_NE(panel, nullptr);
  // Both boxes are measured from the panel's children, so they share a frame and the panel's own
  // position can be left out.
  std::optional<Box> icon = BoxOf((*panel)["children"], c.icon);
  std::optional<Box> text = BoxOf((*panel)["children"], c.text);
  // A renamed or removed object must fail here, since without a box there is no overlap to find.
  ASSERT_TRUE(icon && text);
  EXPECT_FALSE(Overlap(*icon, *text));
}

INSTANTIATE_TEST_SUITE_P(SongScene, IconsBesideTexts,
                         ::testing::Values(IconCase{"templates/SongScene.json", "AdPannel",
                                                    "DiamondIcon", "ContinueButton/Label"},
                                           IconCase{"templates/SongScene.json", "AdPannel",
                                                    "DiamondIcon", "PriceText"},
                                           IconCase{"templates/SongScene.json", "GameOverPannel",
                                                    "CoinIcon", "TotalCoinText"}));

// The result points into `scene`, so the caller has to keep that object alive while using it. It
// is null when the canvas has no child of that name.
const Json* CanvasChild(const Json& scene, const std::string& name) {
  for (const Json& o : scene["objects"])
    if (o.value("name", "") == "Canvas")
      for (const Json& p : o["children"])
        if (p.value("name", "") == name) return &p;
  return nullptr;
}

// The timing part added to the results stands clear of what the results showed before it, and
// inside their card.
class TimingPartOfResults : public ::testing::TestWithParam<const char*> {};

TEST_P(TimingPartOfResults, CoversNothingElseAndStaysOnTheCard) {
  Json scene = Load("templates/SongScene.json");
  const Json* results = CanvasChild(scene, "GameOverPannel");
  ASSERT_NE(results, nullptr);
  const Json& parts = (*results)["children"];
  std::optional<Box> part = BoxOf(parts, GetParam());
  std::optional<Box> card = BoxOf(parts, "Card");
  ASSERT_TRUE(part && card);
  // Equal edges are allowed, so a part may reach right up to the border of its card.
  EXPECT_TRUE(part->x0 >= card->x0 && part->x1 <= card->x1 && part->y0 >= card->y0 &&
              part->y1 <= card->y1);
  // "Card" is not in this list because the part has to lie on it, which Overlap would report.
  for (const char* other :
       {"Title", "Star1", "Star2", "Star3", "Star4", "Star5", "FinalScoreText",
        "FinalHighestScoreText", "ScoreSlider", "SliderText", "StarsLabel", "FinalStarText",
        "ExpText", "CoinText", "CoinIcon", "TotalCoinText", "RestartButton", "HomeButton"}) {
    std::optional<Box> box = BoxOf(parts, other);
    ASSERT_TRUE(box) << other;
    EXPECT_FALSE(Overlap(*part, *box)) << other;
  }
}

INSTANTIATE_TEST_SUITE_P(SongScene, TimingPartOfResults,
                         ::testing::Values("TimingMeanText", "TimingSpreadText", "TimingGraph",
                                           "OffsetPromptText", "SetOffsetButton"));

// The meter under the judgement line, its end labels included, keeps clear of the judgement.
TEST(HitErrorMeter, StandsClearOfTheJudgement) {
  Json scene = Load("templates/SongScene.json");
  const Json* canvas = nullptr;
  for (const Json& o : scene["objects"])
    if (o.value("name", "") == "Canvas") canvas = &o;
  ASSERT_NE(canvas, nullptr);
  const Json& parts = (*canvas)["children"];
  std::optional<Box> judgement = BoxOf(parts, "PerfectImage");
  ASSERT_TRUE(judgement);
  // A label's position is relative to the meter, and BoxOf adds the two up, so the labels can be
  // compared with the judgement in the canvas's frame.
  for (const char* part :
       {"HitErrorMeter", "HitErrorMeter/EarlyLabel", "HitErrorMeter/LateLabel"}) {
    std::optional<Box> box = BoxOf(parts, part);
    ASSERT_TRUE(box) << part;
    EXPECT_FALSE(Overlap(*box, *judgement)) << part;
  }
}

TEST(ScoreBarMarks, StandWhereTheBarHasTheirScore) {
  Json scene = Load("templates/SongScene.json");
  const Json* results = nullptr;
  for (const Json& o : scene["objects"])
    if (o.value("name", "") == "Canvas")
      for (const Json& p : o["children"])
        if (p.value("name", "") == "GameOverPannel") results = &p;
  ASSERT_NE(results, nullptr);
  std::optional<Box> bar = BoxOf((*results)["children"], "ScoreSlider");
  ASSERT_TRUE(bar);
  // Six marks divide the bar into five equal parts, the first and last standing at its ends. On a
  // bar from 100 to 600, mark 2 belongs at 100 + 500 * 2 / 5 = 300.
  for (int i = 0; i <= 5; ++i) {
    std::optional<Box> mark = BoxOf((*results)["children"], "SliderText/Mark" + std::to_string(i));
    ASSERT_TRUE(mark) << i;
    // The mark's width does not matter, since its centre is what points at the bar.
    float centre = (mark->x0 + mark->x1) / 2;
    float expected = bar->x0 + (bar->x1 - bar->x0) * static_cast<float>(i) / 5;
    // The tolerance of one scene unit leaves room for positions rounded in the file.
    EXPECT_NEAR(centre, expected, 1.0f) << "mark " << i;
  }
}

}  // namespace
}  // namespace tf
