#pragma once
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cloud/storage/Storage.h"
#include "common/Json.h"

namespace tf::cloud {

// House advertisements: games by game id, their ad units, and the creatives each unit shows.
// From DIR/ads.json and DIR/creatives/*.json (+ PNG images) or, without a folder, a built-in
// set that accepts any 7-digit game id with the units "Interstitial_Android" and
// "Rewarded_Android".
class AdCatalog {
 public:
  struct Unit {
    std::string format;  // "interstitial" or "rewarded"
    std::vector<std::string> creatives;
  };
  struct Game {
    std::map<std::string, Unit> units;
  };

  // The built-in creative shows imageDir/house-songs.png when there is one (the game's assets).
  static AdCatalog BuiltIn(const std::filesystem::path& imageDir = {});
  // Throws std::runtime_error with the reason when the folder's files are unusable.
  static AdCatalog Load(const std::filesystem::path& dir);

  // Every call throws ApiError for an unknown game, unit or creative.
  Json Initialize(const std::string& gameId, bool testMode) const;
  Json LoadAd(const std::string& gameId, const std::string& adUnitId, bool testMode) const;
  void Record(Storage& storage, const Json& event) const;
  // The image file for a name from a creative, or none.
  std::optional<std::filesystem::path> ImageFile(const std::string& name) const;

 private:
  const Game& FindGame(const std::string& gameId) const;
  const Unit& FindUnit(const Game& game, const std::string& adUnitId) const;

  std::map<std::string, Game> games_;
  bool anyGameId_ = false;  // built-in: any 7-digit id uses the default game
  Game defaultGame_;
  std::map<std::string, Json> creatives_;
  std::filesystem::path dir_;
  std::filesystem::path imageDir_;  // where ImageFile finds the creatives' pictures
};

}  // namespace tf::cloud
