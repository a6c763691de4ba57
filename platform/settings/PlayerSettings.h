#pragma once
#include <array>
#include <functional>
#include <string>

namespace tf {

class PlatformLog;

// The player's settings of this device, kept apart from the progress record: the audio offset
// (how much later than the device says the sound reaches the player: Bluetooth headphones),
// the music and effects volumes, and the keyboard's lane keys.
struct PlayerSettings {
  int audioOffsetMs = 0;
  float musicVolume = 1;
  float effectsVolume = 1;
  std::array<std::string, 4> laneKeys{"D", "F", "J", "K"};

  static constexpr int kMaxOffsetMs = 300;
  bool operator==(const PlayerSettings&) const = default;
};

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
