/*
 * Holds the house advertisements and answers requests about them: which units a game has, which
 * creative to show, what happened to it and where its picture lies. A catalogue comes either from
 * BuiltIn, with fixed content, or from Load, which reads and checks a folder. Load fails on the
 * first problem it finds, so the query methods can rely on what it checked, such as each unit
 * having a creative. The queries go from game to unit to creative and throw a 404 ApiError where a
 * step finds nothing; ImageFile returns an empty optional instead.
 */
#include "cloud/ads/AdCatalog.h"

#include <sodium.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>

#include "cloud/http/ApiError.h"

namespace tf::cloud {

namespace {

// Names are joined to folder paths in Load and ImageFile, so they may hold no slash, no leading
// dot and no "..": "house-songs.png" passes, "a..b" and ".png" do not.
bool IsSafeName(const std::string& n) {
  if (n.empty() || n.size() > 100) return false;
  for (char c : n)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.'))
      return false;
  return n.front() != '.' && n.find("..") == std::string::npos;
}

bool IsGameId(const std::string& id) {
  if (id.size() != 7) return false;
  for (char c : id)
    if (c < '0' || c > '9') return false;
  return true;
}

Json ReadJson(const std::filesystem::path& file) {
  std::ifstream in(file);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  try {
    return Json::parse(in);
  } catch (const std::exception& e) {
    // Parse errors do not say which file they came from, so the path is put in front.
    throw std::runtime_error(file.string() + ": " + e.what());
  }
}

const char* const kEvents[] = {"start", "click", "complete", "skip"};

}  // namespace

AdCatalog AdCatalog::BuiltIn(const std::filesystem::path& imageDir) {
  AdCatalog c;
  // Lets FindGame answer for ids that are not in games_, with the units set up here.
  c.anyGameId_ = true;
  c.defaultGame_.units["Interstitial_Android"] = {"interstitial", {"house-songs"}};
  c.defaultGame_.units["Rewarded_Android"] = {"rewarded", {"house-songs"}};
  c.creatives_["house-songs"] = {{"title", "New songs every week"},
                                 {"text", "Play every song on Easy, Medium and Hard."},
                                 {"seconds", 5},
                                 {"skippableAfterSeconds", 5}};
  // Without the picture the creative stays text only: it gets no "image" key, so LoadAd adds no
  // imageUrl and ImageFile finds no match.
  if (!imageDir.empty() && std::filesystem::is_regular_file(imageDir / "house-songs.png")) {
    c.imageDir_ = imageDir;
    c.creatives_["house-songs"]["image"] = "house-songs.png";
  }
  return c;
}

AdCatalog AdCatalog::Load(const std::filesystem::path& dir) {
  AdCatalog c;
  c.dir_ = dir;
  c.imageDir_ = dir / "creatives";
  Json doc = ReadJson(dir / "ads.json");
  if (!doc.is_object() || !doc.contains("games") || !doc["games"].is_object())
    throw std::runtime_error("ads.json needs an object \"games\"");
  for (auto& [gameId, g] : doc["games"].items()) {
    Game game;
    if (!g.is_object() || !g.contains("units") || !g["units"].is_object())
      throw std::runtime_error("game " + gameId + " needs an object \"units\"");
    for (auto& [unitId, u] : g["units"].items()) {
      Unit unit;
      unit.format = u.value("format", "interstitial");
      if (unit.format != "interstitial" && unit.format != "rewarded")
        throw std::runtime_error("ad unit " + unitId + ": unknown format " + unit.format);
      if (!u.contains("creatives") || !u["creatives"].is_array())
        throw std::runtime_error("ad unit " + unitId + " needs an array \"creatives\"");
      for (auto& id : u["creatives"]) {
        auto name = id.get<std::string>();
        if (!IsSafeName(name)) throw std::runtime_error("bad creative name " + name);
        // Units may share a creative; its file is read and checked only the first time its name
        // comes up.
        if (!c.creatives_.count(name)) {
          Json cr = ReadJson(dir / "creatives" / (name + ".json"));
          if (!cr.is_object()) throw std::runtime_error("creative " + name + " is not an object");
          if (cr.contains("image")) {
            auto img = cr["image"].get<std::string>();
            // The name is checked before it becomes part of a path, and the picture must exist
            // already at load time.
            if (!IsSafeName(img) || !std::filesystem::is_regular_file(dir / "creatives" / img))
              throw std::runtime_error("creative " + name + ": image " + img + " not found");
          }
          c.creatives_[name] = cr;
        }
        unit.creatives.push_back(name);
      }
      // LoadAd picks by a random index below the list's size; with an empty list it would read
      // element 0 of nothing.
      if (unit.creatives.empty())
        throw std::runtime_error("ad unit " + unitId + " has no creative");
      game.units[unitId] = std::move(unit);
    }
    c.games_[gameId] = std::move(game);
  }
  return c;
}

// Configured games come first. The built-in catalogue then accepts an id of exactly seven digits,
// so "1234567" gets the default game and "123456" a 404. The reference points into the catalogue
// and must not outlive it.
const AdCatalog::Game& AdCatalog::FindGame(const std::string& gameId) const {
  if (auto it = games_.find(gameId); it != games_.end()) return it->second;
  if (anyGameId_ && IsGameId(gameId)) return defaultGame_;
  throw ApiError(404, Code::AdUnavailable, "Unknown game id");
}

const AdCatalog::Unit& AdCatalog::FindUnit(const Game& game, const std::string& adUnitId) const {
  if (auto it = game.units.find(adUnitId); it != game.units.end()) return it->second;
  throw ApiError(404, Code::AdUnavailable, "Unknown ad unit");
}

Json AdCatalog::Initialize(const std::string& gameId, bool testMode) const {
  const Game& g = FindGame(gameId);
  Json units = Json::array();
  for (auto& [id, u] : g.units) units.push_back({{"adUnitId", id}, {"format", u.format}});
  return {{"gameId", gameId}, {"testMode", testMode}, {"adUnits", units}};
}

Json AdCatalog::LoadAd(const std::string& gameId, const std::string& adUnitId,
                       bool testMode) const {
  const Unit& u = FindUnit(FindGame(gameId), adUnitId);
  // Each call draws anew, with equal chances for every entry; a name listed twice in the unit
  // comes up twice as often.
  const auto& id = u.creatives[randombytes_uniform(static_cast<uint32_t>(u.creatives.size()))];
  // A copy, so the id, test mark and changed title added below stay out of the shared catalogue.
  Json creative = creatives_.at(id);
  creative["id"] = id;
  if (creative.contains("image"))
    creative["imageUrl"] = "/v1/ads/images/" + creative["image"].get<std::string>();
  // Test creatives are marked, so that nobody counts or pays for them as real ones.
  creative["test"] = testMode;
  if (testMode) creative["title"] = "Test ad: " + creative.value("title", std::string());
  return {{"gameId", gameId}, {"adUnitId", adUnitId}, {"format", u.format}, {"creative", creative}};
}

// Checks the game, unit, creative and event against the catalogue before anything is counted, so
// made-up names add no counts. A missing event reads as an empty string, matches none of kEvents
// and gives a 400.
void AdCatalog::Record(Storage& storage, const Json& e) const {
  auto gameId = e.value("gameId", std::string());
  auto adUnitId = e.value("adUnitId", std::string());
  auto creativeId = e.value("creativeId", std::string());
  auto event = e.value("event", std::string());
  bool test = e.value("testMode", false);
  const Unit& u = FindUnit(FindGame(gameId), adUnitId);
  if (std::find(u.creatives.begin(), u.creatives.end(), creativeId) == u.creatives.end())
    throw ApiError(404, Code::AdUnavailable, "Unknown creative");
  if (std::find(std::begin(kEvents), std::end(kEvents), event) == std::end(kEvents))
    throw ApiError(400, Code::InvalidValue, "Unknown event");
  storage.CountImpression(gameId, adUnitId, creativeId, event, test);
}

std::optional<std::filesystem::path> AdCatalog::ImageFile(const std::string& name) const {
  if (imageDir_.empty() || !IsSafeName(name)) return std::nullopt;
  // Only the creatives' own pictures, not whatever else their folder holds.
  if (std::none_of(creatives_.begin(), creatives_.end(),
                   [&](const auto& c) { return c.second.value("image", std::string()) == name; }))
    return std::nullopt;
  auto ext = std::filesystem::path(name).extension();
  // The comparison is exact, so ".PNG" is turned down.
  if (ext != ".png") return std::nullopt;
  auto p = imageDir_ / name;
  // Checked at each request, because the file may have been removed since the catalogue was made.
  if (!std::filesystem::is_regular_file(p)) return std::nullopt;
  return p;
}

}  // namespace tf::cloud
