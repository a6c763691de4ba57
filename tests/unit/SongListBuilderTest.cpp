/*
 * Feeds small JSON catalogues to ParseCatalogue and builds the song list scene from the songs it
 * returns. The faulty catalogues must be refused with a ChartError that tells what is wrong. The
 * valid ones go on to BuildSongList with a cut-down template, and the tests look into the
 * resulting scene JSON by position, so the order of objects, children and components in that
 * template matters to them.
 */
#include <gtest/gtest.h>

#include "tools/chart/SongListBuilder.h"

namespace tf::chart {
namespace {

// A valid song entry, which the refusal cases then spoil in one place. The difficulty has to agree
// with index % 3: 1 gives Easy, 2 Medium, 3 Hard. With listEntry below 0 the key is left out,
// which makes the song a free one.
Json Song(int index, int listEntry = -1) {
  static const char* kDifficulty[] = {"Hard", "Easy", "Medium"};
  Json s{
      {"index", index},       {"title", "Song " + std::to_string(index)}, {"composer", "Someone"},
      {"dates", "1800-1850"}, {"difficulty", kDifficulty[index % 3]},     {"duration", 90.5}};
  if (listEntry >= 0) s["listEntry"] = listEntry;
  return s;
}

Json Catalogue(std::vector<Json> songs) {
  return Json{{"songs", songs}};
}

// `says` is a fragment to be found anywhere in the error text, so the wording around it may
// change.
struct BadCatalogue {
  const char* name;
  Json doc;
  const char* says;
};

class RefusedCatalogue : public testing::TestWithParam<BadCatalogue> {};

// Only ChartError is caught: another exception type fails the test, and so does a catalogue that
// is accepted, through FAIL.
TEST_P(RefusedCatalogue, NamesTheFileAndTheFault) {
  try {
    ParseCatalogue(GetParam().doc, "cat.json");
    FAIL() << "accepted";
  } catch (const ChartError& e) {
    EXPECT_NE(std::string(e.what()).find("cat.json"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find(GetParam().says), std::string::npos) << e.what();
  }
}

// Takes the song by value, so the caller's object stays as it was and calls can be nested.
Json Without(Json song, const char* key) {
  song.erase(key);
  return song;
}
Json With(Json song, const char* key, Json value) {
  song[key] = value;
  return song;
}

// The names become parts of the test names, so they must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    SongList, RefusedCatalogue,
    testing::Values(
        BadCatalogue{"NotACatalogue", Json::array(), "expected {\"songs\""},
        BadCatalogue{"Empty", Catalogue({}), "no songs"},
        BadCatalogue{"NoTitle", Catalogue({Without(Song(1), "title")}), "song 1: \"title\""},
        BadCatalogue{"EmptyComposer", Catalogue({With(Song(1), "composer", "")}), "\"composer\""},
        BadCatalogue{"NoDuration", Catalogue({Without(Song(1), "duration")}), "\"duration\""},
        BadCatalogue{"WrongDifficulty", Catalogue({With(Song(2), "difficulty", "Hard"), Song(1)}),
                     "song 2: difficulty Hard, but index 2 is Medium"},
        BadCatalogue{"GapInIndices", Catalogue({Song(1), Song(3)}), "2 is missing"},
        BadCatalogue{"IndexTwice", Catalogue({Song(1), Song(1)}), "index 1 twice"},
        BadCatalogue{"EntryTwice", Catalogue({Song(1, 0), Song(2, 0)}), "list entry 0 twice"},
        BadCatalogue{"NegativeEntry", Catalogue({With(Song(1), "listEntry", -1)}),
                     "not a list index"}),
    [](const auto& info) { return std::string(info.param.name); });

// The row's children are looked up by number later: Title is 0, PlayButton 3 and BuyButton 4. A
// new child belongs at the end, or those numbers shift.
Json ListTemplate() {
  Json row{
      {"name", "Song"},
      {"components", {{{"type", "Image"}}}},
      {"children",
       {{{"name", "Title"}, {"size", {630, 60}}, {"components", {{{"type", "Text"}}}}},
        {{"name", "Composer"}, {"components", {{{"type", "Text"}}}}},
        {{"name", "Difficulty"}, {"components", {{{"type", "Text"}}}}},
        {{"name", "PlayButton"}, {"components", {{{"type", "Button"}}}}},
        {{"name", "BuyButton"},
         {"components", {{{"type", "Button"}}}},
         {"children", {{{"name", "StarsNeededText"}, {"components", {{{"type", "Text"}}}}}}}}}}};
  Json manager{
      {"name", "SongListManager"},
      {"components",
       {{{"type", "Controller"}}, {{"type", "MusicSelector"}}, {{"type", "SongPlayerScript"}}}}};
  // Content must stay object 0 and the manager object 1, as the tests index them so.
  return Json{{"rowTop", 100},
              {"rowSpacing", 10},
              {"row", row},
              {"objects", {{{"name", "Content"}}, manager}}};
}

TEST(SongList, ArraysFollowSongIndexAndListEntry) {
  // Free songs 1 and 2, then entries 0..2 held by songs 5, 3, 4.
  Json doc = Catalogue({Song(5, 0), Song(1), Song(4, 2), Song(3, 1), Song(2)});
  Json scene = BuildSongList(ParseCatalogue(doc, "cat.json"), ListTemplate());
  const Json& rows = scene["objects"][0]["children"];
  std::vector<std::string> order;
  for (const auto& r : rows) order.push_back(r["name"]);
  EXPECT_EQ(order, (std::vector<std::string>{"Song1", "Song2", "Song5", "Song3", "Song4"}));
  // Rows go down from rowTop by rowSpacing: row 2 is at 100 - 2 * 10 = 80.
  EXPECT_EQ(rows[2]["position"], Json::array({0, 80}));
  const Json& controller = scene["objects"][1]["components"][0];
  // Ordered by list entry, without the free songs: entry 0 is song 5, entry 1 song 3, entry 2 song
  // 4.
  EXPECT_EQ(controller["BuyButtons"],
            Json::array({"Song5/BuyButton", "Song3/BuyButton", "Song4/BuyButton"}));
  EXPECT_EQ(controller["PlayButtons"][1], "Song3/PlayButton");
  // Ordered by song index instead, free songs included.
  EXPECT_EQ(controller["HighestStarText"],
            Json::array({"Song1/StarText", "Song2/StarText", "Song3/StarText", "Song4/StarText",
                         "Song5/StarText"}));
  const Json& player = scene["objects"][1]["components"][2];
  // The previews follow the rows: slot 2 is song 5, where song index order would give song 3 and
  // list entry order song 4.
  EXPECT_EQ(player["audioSource"][2], "SongListManager/Preview5");
  EXPECT_EQ(scene["objects"][1]["children"][2]["components"][0]["clip"], "songs/preview5.ogg");
  // A free song has no buy button; the buy button of entry 2 passes 2 to the panel.
  for (const auto& kid : rows[0]["children"]) EXPECT_NE(kid["name"], "BuyButton");
  // Row 4 is song 4, which holds entry 2: its buy button passes 2, its play button 4.
  const Json& buy = rows[4]["children"][4];
  EXPECT_EQ(buy["components"][0]["onClick"][0]["arg"], 2);
  EXPECT_EQ(rows[4]["children"][3]["components"][0]["onClick"][0]["arg"], 4);
}

TEST(SongList, PlaceholdersTakeTheEntriesNoSongHoldsAndGapsStayEmpty) {
  auto placeholder = [](int index) { return With(Song(index), "placeholder", true); };
  // Song 5 holds entry 1; placeholders 2 (free), 4 and 6 fill entries 0 and 2; song 7's entry 4
  // leaves entry 3 without buttons.
  Json doc = Catalogue(
      {Song(1), placeholder(2), Song(3), placeholder(4), Song(5, 1), placeholder(6), Song(7, 4)});
  auto songs = ParseCatalogue(doc, "cat.json");
  // The catalogue is in index order, so songs[i] is song i + 1; -1 means that placeholder 2 stays
  // free.
  EXPECT_EQ(songs[1].listEntry, -1);
  EXPECT_EQ(songs[3].listEntry, 0);
  EXPECT_EQ(songs[5].listEntry, 2);
  Json scene = BuildSongList(songs, ListTemplate());
  const Json& controller = scene["objects"][1]["components"][0];
  EXPECT_EQ(controller["BuyButtons"], Json::array({"Song4/BuyButton", "Song5/BuyButton",
                                                   "Song6/BuyButton", nullptr, "Song7/BuyButton"}));
  // Entry 3 keeps a null slot, so song 7 stays at position 4.
  EXPECT_EQ(controller["PlayButtons"][3], nullptr);
}

TEST(SongList, LongTitlesGetASmallerFontDownToAFloor) {
  Json doc = Catalogue({With(Song(1), "title", "Ode"),
                        With(Song(2), "title", "In the Hall of the Mountain King"),
                        With(Song(3), "title", std::string(80, 'x'))});
  Json scene = BuildSongList(ParseCatalogue(doc, "cat.json"), ListTemplate());
  auto size = [&](int row) {
    return scene["objects"][0]["children"][row]["children"][0]["components"][0]["fontSize"]
        .get<float>();
  };
  EXPECT_EQ(size(0), 48);
  EXPECT_LT(size(1), 48);
  // The title has 32 characters and its box is 630 wide. At 0.62 of the font size per character,
  // the size may be at most about 31.7.
  EXPECT_LE(size(1) * 0.62f * 32, 630);
  // 80 characters would need a size of about 12.7 to fit, so the floor of 30 applies.
  EXPECT_EQ(size(2), 30);
}

}  // namespace
}  // namespace tf::chart
