/*
 * Turns a song catalogue and a template into the JSON of the home screen's song list. Parsing
 * checks the songs and gives spare placeholders a list entry; building then sorts them, fills one
 * copy of the template row for each, and collects object paths for the manager's components. Three
 * numberings run side by side: song index, list entry and row position. The builder uses index and
 * entry directly as array positions, so it depends on the uniqueness and range checks made while
 * parsing.
 */
#include "tools/chart/SongListBuilder.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>

namespace tf::chart {

namespace {

// Cycles with the index: 1, 4 and 7 are Easy, 2, 5 and 8 Medium, 3, 6 and 9 Hard. The parser calls
// it just for indices from 1 up.
const char* DifficultyOf(int index) {
  switch (index % 3) {
    case 1:
      return "Easy";
    case 2:
      return "Medium";
    default:
      return "Hard";
  }
}

// Searches depth first, an object before its children, and returns the first match, so a name used
// twice hides the later object. The pointer leads into the tree itself and is lost once an array
// holding the object is replaced or grows.
Json* FindNamed(Json& objects, const std::string& name) {
  for (auto& o : objects) {
    if (o.value("name", "") == name) return &o;
    if (o.contains("children"))
      if (Json* found = FindNamed(o["children"], name)) return found;
  }
  return nullptr;
}

Json& Named(Json& objects, const std::string& name) {
  Json* found = FindNamed(objects, name);
  if (!found) throw ChartError("song list template: no object " + name);
  return *found;
}

// Returns a reference for editing in place. When a type occurs twice, the first component wins.
Json& ComponentOf(Json& object, const std::string& type) {
  for (auto& c : object["components"])
    if (c.value("type", "") == type) return c;
  throw ChartError("song list template: " + object.value("name", "?") + " has no " + type);
}

// Rounds before splitting, so 59.6 s becomes 60 and shows as "1:00", not "0:60"; 65 s shows as
// "1:05".
std::string Clock(double seconds) {
  int s = static_cast<int>(std::lround(seconds));
  std::string ss = std::to_string(s % 60);
  return std::to_string(s / 60) + ":" + (ss.size() < 2 ? "0" + ss : ss);
}

// Bold DejaVu Sans averages about 0.62 em a character: the largest size that keeps the title
// on one line of its box, not below a size that still reads well.
float TitleSize(const std::string& title, float boxWidth, float largest) {
  size_t chars = 0;
  for (unsigned char c : title)
    if ((c & 0xC0) != 0x80) ++chars;  // UTF-8: count code points, not bytes
  if (chars == 0) return largest;
  // A box 600 wide and 20 characters give 600 / 12.4 = 48.4, so size 48; 40 characters give 24,
  // which is raised to 30. The template's size is the upper bound and must be at least 30, because
  // std::clamp needs ordered bounds.
  float fit = boxWidth / (0.62f * static_cast<float>(chars));
  return std::clamp(std::floor(fit), 30.0f, largest);
}

}  // namespace

int StarsNeeded(int listEntry) {
  // Integer division makes steps: entries 0 to 2 need 10 stars, 3 to 5 need 20, 6 to 8 need 30. At
  // entry 9 both terms grow, (3 + 1) * 10 + 10, so the price jumps to 50.
  return (listEntry / 3 + listEntry / 9) * 10 + 10;
}

// Checks each song alone first, then duplicates, then gaps, and fills placeholder entries last,
// when the entries claimed by other songs are known.
std::vector<CatalogueSong> ParseCatalogue(const Json& doc, const std::string& name) {
  if (!doc.is_object() || !doc.contains("songs") || !doc["songs"].is_array())
    throw ChartError(name + ": expected {\"songs\": [...]}");
  std::vector<CatalogueSong> songs;
  for (const Json& s : doc["songs"]) {
    // Names the song by its position until its index has been read. `text` captures this string by
    // reference, so its later messages use the index instead.
    std::string where = name + ": song " + std::to_string(songs.size() + 1);
    auto text = [&](const char* key) {
      if (!s.contains(key) || !s[key].is_string() || s[key].get<std::string>().empty())
        throw ChartError(where + ": \"" + key + "\" missing");
      return s[key].get<std::string>();
    };
    if (!s.is_object() || !s.contains("index") || !s["index"].is_number_integer())
      throw ChartError(where + ": \"index\" missing");
    CatalogueSong song;
    song.index = s["index"].get<int>();
    where = name + ": song " + std::to_string(song.index);
    song.title = text("title");
    song.composer = text("composer");
    song.dates = s.value("dates", "");
    song.difficulty = text("difficulty");
    if (!s.contains("duration") || !s["duration"].is_number() || s["duration"].get<double>() <= 0)
      throw ChartError(where + ": \"duration\" missing");
    song.duration = s["duration"].get<double>();
    if (s.contains("listEntry")) {
      if (!s["listEntry"].is_number_integer() || s["listEntry"].get<int>() < 0)
        throw ChartError(where + ": \"listEntry\" is not a list index");
      song.listEntry = s["listEntry"].get<int>();
    }
    song.placeholder = s.value("placeholder", false);
    song.preview = s.contains("preview") ? text("preview")
                                         : "songs/preview" + std::to_string(song.index) + ".ogg";
    // An index below 1 passes here and is caught by the gap check further down.
    if (song.index >= 1 && song.difficulty != DifficultyOf(song.index))
      throw ChartError(where + ": difficulty " + song.difficulty + ", but index " +
                       std::to_string(song.index) + " is " + DifficultyOf(song.index));
    songs.push_back(std::move(song));
  }
  if (songs.empty()) throw ChartError(name + ": no songs");
  // `byIndex` serves as a set. `byEntry` is used again below to find entries nobody holds.
  std::map<int, int> byIndex, byEntry;
  for (const auto& s : songs) {
    if (byIndex.count(s.index))
      throw ChartError(name + ": index " + std::to_string(s.index) + " twice");
    byIndex[s.index] = 1;
    if (s.listEntry >= 0) {
      if (byEntry.count(s.listEntry))
        throw ChartError(name + ": list entry " + std::to_string(s.listEntry) + " twice");
      byEntry[s.listEntry] = s.index;
    }
  }
  // With duplicates already ruled out, N songs that include each of 1..N can hold no other index.
  // Indices 0, 1, 2 fail because 3 is missing.
  for (int i = 1; i <= static_cast<int>(songs.size()); ++i)
    if (!byIndex.count(i))
      throw ChartError(name + ": indices must run 1.." + std::to_string(songs.size()) + "; " +
                       std::to_string(i) + " is missing");
  // Placeholder scenes past the free songs stand in for songs still to come: they take the
  // entries no song holds yet, lowest first, so the list keeps something to unlock.
  int free = 0;
  // `free` only moves up, so placeholders are served in catalogue order. If entries 0 and 2 are
  // taken, the next two placeholders get 1 and 3.
  for (auto& s : songs) {
    if (!s.placeholder || s.listEntry >= 0 || s.index <= kFreeSongs) continue;
    while (byEntry.count(free)) ++free;
    s.listEntry = free;
    byEntry[free] = s.index;
  }
  return songs;
}

std::vector<CatalogueSong> LoadCatalogue(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw ChartError(path + ": cannot be read");
  Json doc;
  try {
    doc = Json::parse(in);
  } catch (const std::exception& e) {
    throw ChartError(path + ": " + e.what());
  }
  // Stands outside the try block because its errors already carry the path and would otherwise
  // show it twice.
  return ParseCatalogue(doc, path);
}

std::vector<CatalogueSong> ListOrder(std::vector<CatalogueSong> songs) {
  std::stable_sort(songs.begin(), songs.end(), [](const auto& a, const auto& b) {
    bool aFree = a.listEntry < 0, bFree = b.listEntry < 0;
    // If just one of the two is free, that one comes first; the line below then compares two songs
    // of the same sort by the number that applies to them.
    if (aFree != bFree) return aFree;
    return aFree ? a.index < b.index : a.listEntry < b.listEntry;
  });
  return songs;
}

Json BuildSongList(const std::vector<CatalogueSong>& catalogue, const Json& listTemplate) {
  if (!listTemplate.contains("objects") || !listTemplate.contains("row"))
    throw ChartError("song list template: needs \"objects\" and \"row\"");
  // Works on a copy, so the template passed in stays unchanged. The references below point into
  // this copy and are used until the end.
  Json scene{{"objects", listTemplate["objects"]}};
  Json& objects = scene["objects"];
  // "Content" must not lie inside "SongListManager": the manager's children are cleared after this
  // reference is taken.
  Json& content = Named(objects, "Content");
  content["children"] = Json::array();
  Json& manager = Named(objects, "SongListManager");
  manager["children"] = Json::array();
  Json& controller = ComponentOf(manager, "Controller");
  Json& selector = ComponentOf(manager, "MusicSelector");
  Json& player = ComponentOf(manager, "SongPlayerScript");

  const float top = listTemplate.value("rowTop", 0.0f);
  const float spacing = listTemplate.value("rowSpacing", 190.0f);
  const Json colours = listTemplate.value("difficultyColors", Json::object());

  std::vector<CatalogueSong> rows = ListOrder(catalogue);
  int entries = 0;
  // One slot for each entry up to the highest in use; free songs add none, as -1 + 1 is 0. Entries
  // 0, 1 and 4 give five slots, and 2 and 3 stay null.
  for (const auto& s : rows) entries = std::max(entries, s.listEntry + 1);
  Json buyAt(entries, nullptr), playAt(entries, nullptr), starsAt(rows.size(), nullptr);
  Json hintAt(entries, nullptr), lockedAt(entries, nullptr), titleAt(entries, nullptr);
  Json previewButtons = Json::array(), previewSources = Json::array();

  for (size_t k = 0; k < rows.size(); ++k) {
    const CatalogueSong& s = rows[k];
    const std::string name = "Song" + std::to_string(s.index);
    Json row = listTemplate["row"];
    row["name"] = name;
    // Rows run downwards: with top 0 and spacing 190 the third row (k = 2) sits at y = -380.
    row["position"] = {0, top - spacing * static_cast<float>(k)};
    // A copy: edits to `kids` reach the row only when it is stored back at the end of the loop
    // body.
    Json kids = row["children"];
    Json colour = colours.value(s.difficulty, Json::array({1, 1, 1}));
    Json& title = ComponentOf(Named(kids, "Title"), "Text");
    title["text"] = s.title;
    title["fontSize"] = TitleSize(s.title, Named(kids, "Title")["size"][0].get<float>(),
                                  title.value("fontSize", 48.0f));
    ComponentOf(Named(kids, "Composer"), "Text")["text"] =
        s.dates == "traditional" ? "Traditional" : s.composer;
    Json& difficulty = ComponentOf(Named(kids, "Difficulty"), "Text");
    difficulty["text"] = s.difficulty + "  " + Clock(s.duration);
    difficulty["color"] = {colour[0], colour[1], colour[2], 1};
    // Relies on the template row having its background as the first component.
    Json& background = row["components"][0];
    background["outlineColor"] = {colour[0], colour[1], colour[2], 0.55};

    Json& playButton = Named(kids, "PlayButton");
    // Load takes the song index, while the buy and lock calls further down take the list entry.
    ComponentOf(playButton, "Button")["onClick"] = {
        {{"target", "SongListManager"}, {"call", "Load"}, {"arg", s.index}}};
    if (s.listEntry < 0) {
      // Free: playable from the start, nothing to buy.
      playButton["active"] = true;
      Json kept = Json::array();
      for (auto& o : kids)
        if (o.value("name", "") != "BuyButton" && o.value("name", "") != "LockHint")
          kept.push_back(o);
      // Replaces the whole array, so `playButton`, `title` and `difficulty` refer to elements that
      // are gone and must not be used after this.
      kids = kept;
    } else {
      playButton["active"] = false;
      Json& buyButton = Named(kids, "BuyButton");
      ComponentOf(buyButton, "Button")["onClick"] = {
          {{"target", "SongListManager"}, {"call", "ShowBuyPannel"}, {"arg", s.listEntry}}};
      ComponentOf(Named(buyButton["children"], "StarsNeededText"), "Text")["text"] =
          std::to_string(StarsNeeded(s.listEntry)) + " stars";
      // Until the stars are there, the row says what opens it and a press says what is missing.
      if (Json* hint = FindNamed(kids, "LockHint")) {
        ComponentOf(*hint, "Text")["text"] =
            "Earn " + std::to_string(StarsNeeded(s.listEntry)) + " \u2605 to open";
        // The hint and the locked button are optional in the template; without them their slots
        // stay null.
        hintAt[s.listEntry] = name + "/LockHint";
      }
      if (Json* locked = FindNamed(buyButton["children"], "LockedButton")) {
        ComponentOf(*locked, "Button")["onClick"] = {
            {{"target", "SongListManager"}, {"call", "ExplainLock"}, {"arg", s.listEntry}}};
        lockedAt[s.listEntry] = name + "/BuyButton/LockedButton";
      }
      titleAt[s.listEntry] = name + "/Title";
      buyAt[s.listEntry] = name + "/BuyButton";
      playAt[s.listEntry] = name + "/PlayButton";
    }
    row["children"] = kids;
    content["children"].push_back(row);

    // Placed by song index, not by row: song 5 fills slot 4 wherever it stands in the list.
    // Indices running 1..N keep this inside the array.
    starsAt[s.index - 1] = name + "/StarText";
    // Buttons and sources are appended together, one each per row, so the same position in both
    // arrays means the same song.
    previewButtons.push_back(name + "/PreviewButton");
    const std::string source = "Preview" + std::to_string(s.index);
    previewSources.push_back("SongListManager/" + source);
    manager["children"].push_back(
        {{"name", source},
         {"position", {0, 0}},
         {"components", {{{"type", "AudioSource"}, {"clip", s.preview}}}}});
  }
  controller["BuyButtons"] = buyAt;
  controller["PlayButtons"] = playAt;
  controller["HighestStarText"] = starsAt;
  controller["LockHints"] = hintAt;
  controller["LockedButtons"] = lockedAt;
  controller["EntryTitles"] = titleAt;
  selector["songButtons"] = previewButtons;
  player["songButtons"] = previewButtons;
  player["audioSource"] = previewSources;
  return scene;
}

}  // namespace tf::chart
