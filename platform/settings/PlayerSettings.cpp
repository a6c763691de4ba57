/*
 * Turns the player's settings into JSON and back, and keeps them in memory and in one file. Load
 * parses the file's text and hands it to SettingsFromJson, which judges each value on its own.
 * Change clamps the numbers, then writes what SettingsToJson gives to a side file that takes the
 * old one's place. Both set the copy in memory before anything can fail on disk, so there are
 * usable settings either way.
 */
#include "platform/settings/PlayerSettings.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/core/Json.h"
#include "platform/log/PlatformLog.h"

namespace tf {

PlayerSettingsFile::PlayerSettingsFile(std::string path, PlatformLog* log,
                                       std::function<bool(const std::string&)> isKey)
    : path_(std::move(path)), log_(log), isKey_(std::move(isKey)) {}

// Starts from the defaults and overwrites a field only once its value has passed, so one bad value
// does not cost the others. A name missing from the object keeps its default and is not reported.
PlayerSettings SettingsFromJson(const Json& doc, std::string& problems,
                                const std::function<bool(const std::string&)>& isKey) {
  auto problem = [&](const std::string& what) {
    problems += (problems.empty() ? "" : "; ") + what;
  };
  PlayerSettings s;
  if (!doc.is_object()) {
    problem("not a JSON object");
    return s;
  }
  if (auto it = doc.find("audioOffsetMs"); it != doc.end()) {
    if (!it->is_number() || !std::isfinite(it->get<double>())) {
      problem("audioOffsetMs is not a number");
    } else {
      double ms = it->get<double>();
      // Unlike the other settings, an offset out of range is reported but still used, at the
      // limit: 450 becomes 300. A fraction within the range is rounded without a report, 12.5 to
      // 13.
      double clamped =
          std::clamp(ms, -1.0 * PlayerSettings::kMaxOffsetMs, 1.0 * PlayerSettings::kMaxOffsetMs);
      if (clamped != ms)
        problem("audioOffsetMs " + it->dump() + " is beyond ±" +
                std::to_string(PlayerSettings::kMaxOffsetMs) + " ms, taken as " +
                std::to_string(static_cast<int>(clamped)));
      s.audioOffsetMs = static_cast<int>(std::lround(clamped));
    }
  }
  for (auto [name, field] :
       {std::pair{"musicVolume", &s.musicVolume}, std::pair{"effectsVolume", &s.effectsVolume}}) {
    auto it = doc.find(name);
    if (it == doc.end()) continue;
    // The range is tested in the negative so that a NaN, which fails both comparisons, is refused
    // too.
    if (!it->is_number() || !(it->get<double>() >= 0 && it->get<double>() <= 1))
      problem(std::string(name) + " " + it->dump() + " is not a volume from 0 to 1");
    else
      *field = it->get<float>();
  }
  if (auto it = doc.find("laneKeys"); it != doc.end()) {
    bool ok = it->is_array() && it->size() == 4;
    std::set<std::string> seen;
    if (ok)
      for (auto& k : *it) {
        // The kind is tested first because get<std::string>() throws on anything but a text. A
        // repeat shows when insert() adds nothing: D, F, D, K fails at the third key, and the
        // whole list is then refused.
        if (!k.is_string() || k.get<std::string>().empty() ||
            (isKey && !isKey(k.get<std::string>())) || !seen.insert(k.get<std::string>()).second)
          ok = false;
      }
    if (!ok)
      problem("laneKeys " + it->dump() + " is not a list of four different key names");
    else
      for (size_t i = 0; i < 4; ++i) s.laneKeys[i] = (*it)[i].get<std::string>();
  }
  if (auto it = doc.find("showHitErrors"); it != doc.end()) {
    if (!it->is_boolean())
      problem("showHitErrors " + it->dump() + " is not true or false");
    else
      s.showHitErrors = it->get<bool>();
  }
  return s;
}

Json SettingsToJson(const PlayerSettings& s) {
  return {{"audioOffsetMs", s.audioOffsetMs},
          {"musicVolume", s.musicVolume},
          {"effectsVolume", s.effectsVolume},
          {"laneKeys", s.laneKeys},
          {"showHitErrors", s.showHitErrors}};
}

void PlayerSettingsFile::Load() {
  settings_ = PlayerSettings{};
  if (path_.empty()) return;
  std::ifstream in(path_);
  if (!in) return;  // none yet: the defaults
  std::stringstream text;
  text << in.rdbuf();
  // With exceptions turned off, text that is not JSON, an empty file included, comes back as a
  // discarded value.
  Json doc = Json::parse(text.str(), nullptr, false);
  std::string problems;
  // A file that does not parse gives every default; otherwise only the bad values do.
  if (doc.is_discarded())
    problems = "not a JSON object";
  else
    settings_ = SettingsFromJson(doc, problems, isKey_);
  if (!problems.empty() && log_)
    log_->Error("settings: " + path_ + ": " + problems + "; the defaults are used for these" +
                " and the file is kept until a setting is changed");
}

bool PlayerSettingsFile::Change(const PlayerSettings& settings, std::string* why) {
  settings_ = settings;
  settings_.audioOffsetMs = std::clamp(settings_.audioOffsetMs, -PlayerSettings::kMaxOffsetMs,
                                       PlayerSettings::kMaxOffsetMs);
  settings_.musicVolume = std::clamp(settings_.musicVolume, 0.0f, 1.0f);
  settings_.effectsVolume = std::clamp(settings_.effectsVolume, 0.0f, 1.0f);
  if (path_.empty()) return true;
  Json doc = SettingsToJson(settings_);
  std::string temp = path_ + ".new";
  {
    // The block closes the stream before the rename, which Windows can refuse while the file is
    // open.
    std::ofstream out(temp, std::ios::trunc);
    out << doc.dump(1) << "\n";
    // A full disk may show only when the buffer is written out, so this comes before the test.
    out.flush();
    if (!out) {
      if (why) *why = "cannot write " + temp;
      return false;
    }
  }
  std::error_code ec;
  std::filesystem::rename(temp, path_, ec);
  if (ec) {
    if (why) *why = "cannot replace " + path_ + ": " + ec.message();
    std::filesystem::remove(temp, ec);
    return false;
  }
  return true;
}

}  // namespace tf
