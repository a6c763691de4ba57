#pragma once
#include <array>
#include <functional>
#include <string>

#include "platform/core/Json.h"

namespace tf {

class PlatformLog;

// The player's settings of this device, kept apart from the progress record: the audio offset
// (how much later than the device says the sound reaches the player: Bluetooth headphones),
// the music and effects volumes, the keyboard's lane keys, and whether the song scene shows
// each hit's timing at the judgement line.
struct PlayerSettings {
  int audioOffsetMs = 0;
  float musicVolume = 1;
  float effectsVolume = 1;
  std::array<std::string, 4> laneKeys{"D", "F", "J", "K"};
  bool showHitErrors = true;

  static constexpr int kMaxOffsetMs = 300;
  bool operator==(const PlayerSettings&) const = default;
};

// The settings as the file holds them, and back: values of the wrong kind or out of range are
// named in `problems` ("; " between them) and left at their defaults; `isKey` (optional) tells
// a key name the keyboard knows.
Json SettingsToJson(const PlayerSettings& settings);
PlayerSettings SettingsFromJson(const Json& doc, std::string& problems,
                                const std::function<bool(const std::string&)>& isKey = nullptr);

// The settings file (JSON) beside the store. A file that does not parse, or a value of the
// wrong kind or out of range, is reported once in the log and that value (or, for a file that
// does not parse, every value) is the default in memory; the file is left as it is until the
// player changes a setting. An offset beyond the range is clamped to it.
class PlayerSettingsFile {
 public:
  // `path` empty: settings in memory only (the headless runner). `isKey` tells a key name the
  // keyboard knows.
  PlayerSettingsFile(std::string path, PlatformLog* log,
                     std::function<bool(const std::string&)> isKey = nullptr);

  const PlayerSettings& Get() const { return settings_; }
  // Reads the file (a missing one gives the defaults, silently).
  void Load();
  // A change by the player: kept, and written (a new file moved over the old one). False with
  // the reason in `why` when the file cannot be written; the settings apply in memory anyway.
  bool Change(const PlayerSettings& settings, std::string* why = nullptr);
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  PlatformLog* log_;
  std::function<bool(const std::string&)> isKey_;
  PlayerSettings settings_;
};

}  // namespace tf
