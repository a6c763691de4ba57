/*
 * Turns a chart of timed notes into a scene that holds one tile per note. LoadChart reads the file
 * and hands it to ParseChart, which checks each note by itself, then the notes against each other,
 * and throws at the first problem. BuildSongScene works on a copy of the template: it sets the
 * clip and the labels, then adds the tiles in time order. The overlap check and the tile objects
 * both rely on StartY and TileLength, so they agree on where a tile lies.
 */
#include "tools/chart/SongSceneBuilder.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>

namespace tf::chart {

namespace {

// The index is the note's position in the chart, counted from 0. Tile names count from 1 in time
// order, so note 0 need not be Tile1.
[[noreturn]] void Fail(size_t index, const std::string& message) {
  throw ChartError("note " + std::to_string(index) + ": " + message);
}

// Throws unless the entry is usable, so later code can index kLaneX with the lane and take the
// time as non-negative without checking again.
Note ParseNote(const Json& j, size_t index) {
  if (!j.is_object()) Fail(index, "expected an object");
  Note n;
  if (!j.contains("time") || !j["time"].is_number()) Fail(index, "needs a \"time\" in seconds");
  n.time = j["time"].get<double>();
  if (!(n.time >= 0) || n.time > 3600) Fail(index, "time out of range");
  if (!j.contains("lane") || !j["lane"].is_number_integer()) Fail(index, "needs a \"lane\" 0 to 3");
  n.lane = j["lane"].get<int>();
  if (n.lane < 0 || n.lane > 3) Fail(index, "lane must be 0 to 3");
  std::string kind = j.value("kind", std::string("tap"));
  if (kind == "tap") {
    n.kind = NoteKind::Tap;
  } else if (kind == "hold") {
    n.kind = NoteKind::Hold;
    if (!j.contains("upScore") || !j["upScore"].is_number_integer())
      Fail(index, "a hold needs a whole \"upScore\"");
    n.upScore = j["upScore"].get<int>();
    // Zero would make a hold of no length whose release cannot be scored.
    if (n.upScore < 1 || n.upScore > 40) Fail(index, "upScore must be 1 to 40");
  } else if (kind == "swipe") {
    n.kind = NoteKind::Swipe;
    if (!j.contains("directions") || !j["directions"].is_array() || j["directions"].empty())
      Fail(index, "a swipe needs \"directions\"");
    // Directions add up: left with right, or up with down, passes the check after the loop, and a
    // repeated direction changes nothing.
    for (auto& d : j["directions"]) {
      std::string s = d.is_string() ? d.get<std::string>() : "";
      if (s == "left")
        n.left = true;
      else if (s == "right")
        n.right = true;
      else if (s == "up")
        n.up = true;
      else if (s == "down")
        n.down = true;
      else
        Fail(index, "unknown direction " + d.dump());
    }
    if ((n.left || n.right) && (n.up || n.down))
      Fail(index, "a swipe flies off either sideways or vertically, not both");
  } else {
    Fail(index, "unknown kind \"" + kind + "\"");
  }
  n.last = j.value("last", false);
  n.final = j.value("final", false);
  // One tap may carry both flags, since ParseChart counts them separately.
  if ((n.last || n.final) && n.kind != NoteKind::Tap) Fail(index, "only a tap tile can be last");
  return n;
}

Json Vec(float x, float y) {
  return Json::array({x, y});
}
Json Rgba(float r, float g, float b, float a = 1) {
  return Json::array({r, g, b, a});
}

// Rounds to what a scene file needs, so the files stay readable and diff well.
float Round3(double v) {
  return static_cast<float>(std::round(v * 1000) / 1000);
}

// Music and TapSound refer to scene objects by name, which is why BuildSongScene insists that the
// template has both. Flags are written only when set.
Json TileDetector(const Note& n) {
  Json d = {{"type", "OverlapDetector"}, {"Music", "GameMusic"}, {"TapSound", "TapSound"}};
  if (n.kind == NoteKind::Hold) d["UpScore"] = n.upScore;
  if (n.left) d["IsLeftSwipe"] = true;
  if (n.right) d["IsRightSwipe"] = true;
  if (n.up) d["IsUpSwipe"] = true;
  if (n.down) d["IsDownSwipe"] = true;
  if (n.last) d["IsLastTile"] = true;
  if (n.final) d["IsLastestTile"] = true;
  return d;
}

Json TileObject(const Note& n, size_t number) {
  const float x = kLaneX[n.lane];
  const float y = Round3(StartY(n));
  const std::string name = "Tile" + std::to_string(number);
  if (n.kind == NoteKind::Swipe) {
    // The parent falls with the face; the child takes the touch and flies off. Its own -x
    // (sideways) or +y (vertical) is the fly-off direction, so right and down swipes turn it round.
    const bool turned = n.right || n.down;
    // The arrow's own angle adds to the child's turn: 90 for left, 90 + 180 = 270 for right, 0 for
    // up and 180 for down.
    const bool sideways = n.left || n.right;
    return {
        {"name", name},
        {"position", Vec(x, y)},
        {"components", Json::array({{{"type", "SpriteRenderer"},
                                     {"size", Vec(kTileWidth, kTileHeight)},
                                     {"shape", "rounded"},
                                     {"style", "swipe"},
                                     {"color", Rgba(0.16f, 0.12f, 0.32f)}}})},
        {"children",
         Json::array({{{"name", "Swipe"},
                       {"tag", "SwipeTile"},
                       {"rotation", turned ? 180 : 0},
                       {"components", Json::array({{{"type", "BoxCollider2D"},
                                                    {"size", Vec(kTileWidth, kTileHeight)}},
                                                   TileDetector(n)})},
                       {"children",
                        Json::array({{{"name", "Arrow"},
                                      {"rotation", sideways ? 90 : 0},
                                      {"components",
                                       Json::array({{{"type", "SpriteRenderer"},
                                                     {"size", Vec(1.1f, 1.6f)},
                                                     {"shape", "arrow"},
                                                     {"sortingOrder", 2},
                                                     {"color", Rgba(1, 1, 1, 0.95f)}}})}}})}}})}};
  }
  Json sprite = {{"type", "SpriteRenderer"}, {"shape", "rounded"}, {"sortingOrder", 1}};
  Json collider = {{"type", "BoxCollider2D"}};
  const float length = TileLength(n);
  // The origin sits where a tap tile's centre would: the judged point is where the finger lands.
  const float offset = Round3(length / 2 - kTileHeight / 2);
  // Sprite and collider share size and offset, so the touch area matches the drawn tile. A hold
  // with upScore 4 has length 11 and offset 5.5 - 1.5 = 4, which puts its lower edge 1.5 below the
  // origin, just as for a tap. A tap's offset is 0 and is left out.
  sprite["size"] = collider["size"] = Vec(kTileWidth, length);
  if (offset != 0) sprite["offset"] = collider["offset"] = Vec(0, offset);
  if (n.kind == NoteKind::Hold) {
    sprite["style"] = "hold";
    sprite["color"] = Rgba(0.05f, 0.18f, 0.3f);
  } else if (n.last || n.final) {
    sprite["style"] = "last";
    sprite["color"] = Rgba(0.1f, 0.2f, 0.75f);
  } else {
    sprite["style"] = "tap";
    sprite["color"] = Rgba(0.07f, 0.07f, 0.12f);
  }
  return {{"name", name},
          {"tag", n.kind == NoteKind::Hold ? "HoldTile" : "TapTile"},
          {"position", Vec(x, y)},
          {"components", Json::array({sprite, collider, TileDetector(n)})}};
}

// Searches depth first, testing an object before its children, and the first match wins. The
// result points into the array, so it must not be used after the array grows.
Json* FindObject(Json& objects, const std::string& name) {
  for (auto& o : objects) {
    if (o.value("name", std::string()) == name) return &o;
    if (o.contains("children"))
      if (Json* found = FindObject(o["children"], name)) return found;
  }
  return nullptr;
}

Json* FindComponent(Json& object, const std::string& type) {
  if (!object.contains("components")) return nullptr;
  for (auto& c : object["components"])
    if (c.value("type", std::string()) == type) return &c;
  return nullptr;
}

}  // namespace

float TileLength(const Note& note) {
  if (note.kind != NoteKind::Hold) return kTileHeight;
  // Held for upScore / 4 s at 8 units per second: the tile's top reaches the finger as it ends.
  return kTileHeight + 2.0f * static_cast<float>(note.upScore);
}

// A note at 2 s starts at -2.45 + 8 * 2 = 13.55 and has fallen to -2.45 two seconds later; a note
// at 0 starts on the line.
float StartY(const Note& note) {
  return kPerfectLine + kFallSpeed * static_cast<float>(note.time);
}

Chart ParseChart(const Json& doc, bool allowOverlap) {
  if (!doc.is_object()) throw ChartError("a chart must be a JSON object");
  Chart c;
  c.title = doc.value("title", std::string());
  c.artist = doc.value("artist", std::string());
  if (c.title.empty()) throw ChartError("a chart needs a \"title\"");
  if (doc.contains("bpm")) {
    if (!doc["bpm"].is_number()) throw ChartError("\"bpm\" must be a number");
    c.bpm = doc["bpm"].get<double>();
  }
  // The range also keeps the beat length in SynthesizeSong, 60 / bpm, between 0.2 s and 2 s.
  if (!(c.bpm >= 30 && c.bpm <= 300)) throw ChartError("\"bpm\" must be 30 to 300");
  if (!doc.contains("notes") || !doc["notes"].is_array() || doc["notes"].empty())
    throw ChartError("a chart needs a list of \"notes\"");
  for (size_t i = 0; i < doc["notes"].size(); ++i) c.notes.push_back(ParseNote(doc["notes"][i], i));

  // finalIndex means something only when finals is 1, so the counts must be checked before the
  // times are compared with it.
  size_t lasts = 0, finals = 0, finalIndex = 0;
  for (size_t i = 0; i < c.notes.size(); ++i) {
    lasts += c.notes[i].last;
    if (c.notes[i].final) ++finals, finalIndex = i;
  }
  if (lasts != 1) throw ChartError("exactly one note must be \"last\"");
  if (finals != 1) throw ChartError("exactly one note must be \"final\"");
  for (size_t i = 0; i < c.notes.size(); ++i)
    if (i != finalIndex && c.notes[i].time >= c.notes[finalIndex].time)
      Fail(i, "comes at or after the final note");

  // Tiles of one lane must not overlap, or one touch would meet two of them.
  std::map<int, std::vector<size_t>> lanes;
  for (size_t i = 0; i < c.notes.size(); ++i) lanes[c.notes[i].lane].push_back(i);
  for (auto& [lane, indices] : lanes) {
    if (allowOverlap) break;
    // StartY grows with time, so this orders the tiles by height, and comparing neighbours is then
    // enough: a tile that ends below the next one also ends below those after it. Only the indices
    // are sorted, so Fail still reports the position in the chart.
    std::sort(indices.begin(), indices.end(),
              [&](size_t a, size_t b) { return c.notes[a].time < c.notes[b].time; });
    for (size_t k = 1; k < indices.size(); ++k) {
      const Note& lower = c.notes[indices[k - 1]];
      const Note& upper = c.notes[indices[k]];
      // An origin lies 1.5 above its tile's lower edge. Two taps therefore need origins 3 + 0.2 =
      // 3.2 units apart, or 0.4 s; after a hold with upScore 4 it takes 11.2 units, or 1.4 s.
      float lowerTop = StartY(lower) - kTileHeight / 2 + TileLength(lower);
      float upperBottom = StartY(upper) - kTileHeight / 2;
      if (upperBottom < lowerTop + 0.2f)
        Fail(indices[k], "overlaps the tile before it in lane " + std::to_string(lane));
    }
  }
  return c;
}

Chart LoadChart(const std::string& path, bool allowOverlap) {
  std::ifstream in(path);
  if (!in) throw ChartError(path + ": cannot be read");
  try {
    return ParseChart(Json::parse(in), allowOverlap);
  } catch (const Json::exception& e) {
    throw ChartError(path + ": not valid JSON: " + e.what());
  } catch (const ChartError& e) {
    throw ChartError(path + ": " + e.what());
  }
}

Json BuildSongScene(const Chart& chart, const Json& sceneTemplate, const std::string& musicPath,
                    int songIndex) {
  Json scene = sceneTemplate;
  if (!scene.is_object() || !scene.contains("objects") || !scene["objects"].is_array())
    throw ChartError("the template needs a list of \"objects\"");
  Json& objects = scene["objects"];

  Json* music = FindObject(objects, "GameMusic");
  Json* source = music ? FindComponent(*music, "AudioSource") : nullptr;
  if (!source) throw ChartError("the template needs an object \"GameMusic\" with an AudioSource");
  (*source)["clip"] = musicPath;
  if (!FindObject(objects, "TapSound"))
    throw ChartError("the template needs an object \"TapSound\"");

  static const char* kDifficulty[] = {"HARD", "EASY", "MEDIUM"};
  // The labels are optional: a missing object or Text component is passed over, whereas a missing
  // GameMusic or TapSound throws.
  auto setText = [&](const std::string& name, const std::string& text) {
    if (Json* o = FindObject(objects, name))
      if (Json* t = FindComponent(*o, "Text")) (*t)["text"] = text;
  };
  setText("SongTitleText", chart.title);
  setText("SongArtistText", chart.artist);
  // Adding 3 before the second remainder keeps the array index in 0 to 2 for negative numbers too:
  // 1 gives EASY, 3 gives HARD, and -1 gives -1 + 3 = 2, MEDIUM.
  setText("SongDifficultyText", kDifficulty[((songIndex % 3) + 3) % 3]);

  // Notes in time order, so tile numbers follow the song.
  std::vector<const Note*> ordered;
  for (auto& n : chart.notes) ordered.push_back(&n);
  // Stable, so notes with the same time keep their chart order and get the same tile numbers on
  // each run.
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const Note* a, const Note* b) { return a->time < b->time; });
  Json tiles = Json::array();
  for (size_t i = 0; i < ordered.size(); ++i) tiles.push_back(TileObject(*ordered[i], i + 1));
  // Added last, because growing the array may move its elements and leave the pointers from
  // FindObject dangling.
  objects.push_back({{"name", "Tiles"}, {"children", tiles}});
  return scene;
}

}  // namespace tf::chart
